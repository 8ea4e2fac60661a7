// Scripts: reading one, and walking its events as a runner does, with the memory its events
// keep for each byte of the file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "host/script/script.h"

namespace {

// Lines as a recording writes them, and the taps and texts a hand-written script has.
std::string script_text(int lines) {
    std::string text = "# seisenda recording\nepoch 1000\nclock 2.5\nspeed 1\n";
    for (int i = 0; i < lines; ++i) {
        const std::string t = std::to_string(i / 4) + "." + std::to_string(100'000'000 + i * 7919);
        switch (i % 4) {
            case 0: text += t + " down LEFT\n"; break;
            case 1: text += t + " up LEFT\n"; break;
            case 2: text += t + " tap RETURN\n"; break;
            default: text += t + " type hi\\x0d\n"; break;
        }
    }
    return text;
}

size_t in_use() {
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_ParseScript(benchmark::State& state) {
    const std::string text = script_text(int(state.range(0)));
    size_t kept = 0;
    for (auto _ : state) {
        const size_t before = in_use();
        host::Script s = host::parse_script(text, "bench.txt");
        kept = in_use() - before;
        benchmark::DoNotOptimize(s.events.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
    state.counters["kept_bytes_per_file_byte"] = double(kept) / double(text.size());
}
BENCHMARK(BM_ParseScript)->Arg(100'000)->Unit(benchmark::kMillisecond);

// What a runner reads of every event: its time at each deadline, then the event itself.
void BM_WalkEvents(benchmark::State& state) {
    const host::Script s = host::parse_script(script_text(int(state.range(0))), "bench.txt");
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i < s.events.size(); ++i) {
            sum += s.events[i].t_ns;
            const host::ScriptEvent& e = s.events[i];
            sum += int64_t(e.kind) + e.input.key + int64_t(e.input.text.size());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * s.events.size()));
}
BENCHMARK(BM_WalkEvents)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
