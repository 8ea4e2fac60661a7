// Pixels per second through the whole graphics call gate (parameter stores, int86x, the ROM
// routine, the planes): a plot, a read, a 32-pixel line as the paddle is drawn, and the
// 201 x 50 filled box of the playfield's left block.
#include <benchmark/benchmark.h>

#include "bound_machine.h"

#include "gfx/draw.h"
#include "gfx/lio_gate.h"
#include "gfx/view.h"

namespace {

// The graphics ROM started and the screen set up, as the game does before it draws.
struct Bound : BoundMachine {
    Bound() {
        prog::lio_init();
        prog::gr_screen(0, 0, 0, 1);
    }
};

void BM_Plot(benchmark::State& state) {
    Bound b;
    int16_t x = 0;
    for (auto _ : state) {
        prog::gr_pset(x, 100, 7);
        x = int16_t((x + 1) % 640);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Plot);

void BM_Read(benchmark::State& state) {
    Bound b;
    int16_t x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(prog::gr_point(x, 100));
        x = int16_t((x + 1) % 640);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Read);

void BM_Line32(benchmark::State& state) {
    Bound b;
    int16_t x = 0;
    for (auto _ : state) {
        prog::gr_line(x, 190, int16_t(x + 31), 190, 7);
        x = int16_t((x + 1) % 608);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_Line32);

void BM_BoxFill201x50(benchmark::State& state) {
    Bound b;
    for (auto _ : state) prog::gr_boxfill(0, 50, 200, 99, 1, 1);
    state.SetItemsProcessed(state.iterations() * 201 * 50);
}
BENCHMARK(BM_BoxFill201x50);

void BM_BoxFillTwoColours201x50(benchmark::State& state) {
    Bound b;
    for (auto _ : state) prog::gr_boxfill(0, 50, 200, 99, 3, 1);
    state.SetItemsProcessed(state.iterations() * 201 * 50);
}
BENCHMARK(BM_BoxFillTwoColours201x50);

void BM_FilledEllipse(benchmark::State& state) {
    Bound b;
    prog::gr_circle(300, 70, 95, 20, 1, 1);  // the scene's ellipse, once, to count its pixels
    int64_t pixels = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) pixels += b.m.lio().pixel(x, y) != 0;
    for (auto _ : state) prog::gr_circle(300, 70, 95, 20, 1, 1);
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["pixels"] = double(pixels);
}
BENCHMARK(BM_FilledEllipse);

}  // namespace

BENCHMARK_MAIN();
