// The program's text output: a formatted line through the services to the console, which
// writes it into the text screen, as the game shows its score.
#include <benchmark/benchmark.h>

#include "bound_machine.h"

#include "machine/services.h"

namespace {

using Bound = BoundMachine;

// The score line at its place: a cursor move, a colour, the two numbers.
void BM_ScoreLine(benchmark::State& state) {
    Bound b;
    int score = 0;
    for (auto _ : state) {
        svc::printf("\x1b[%d;%dH", 1, 3);
        svc::printf("\x1b[m");
        svc::printf("\x1b[3%cm", '6');
        svc::printf("SCORE %05d0    HISCORE %05d0", score, 4321);
        score = (score + 7) % 100000;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScoreLine);

// Sixty characters of plain text at one place (ESC "=" row column), byte by byte.
void BM_ConsoleLine(benchmark::State& state) {
    Bound b;
    const char line[] =
        "\x1b=\x22\x20SCORE 000120    HISCORE 004321    BALLS 3    STAGE 12    TIME";
    for (auto _ : state)
        for (char c : line)
            if (c) b.m.console().write(uint8_t(c));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleLine);

}  // namespace

BENCHMARK_MAIN();
