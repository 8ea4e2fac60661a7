// Replaying a recording headless: ten minutes of the pilot's play recorded, then replayed as a
// script to its `quit`, against the same replay with a time limit past it (--max-seconds
// 601), under which the idle rule never looks at the screen. The two should cost the same:
// the rule's looks are a small part of a replay.
//
//   build/bench/bench_replay --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/game.h"
#include "host/options/options.h"
#include "host/run/run_end.h"
#include "host/headless/headless.h"
#include "support/program_image.h"
#include "support/scratch_folder.h"

namespace {

constexpr int64_t kRecordedSeconds = 600;

// The recording, made once a process in a folder of its own.
const std::string& recording() {
    static const std::string path = [] {
        const std::filesystem::path dir =
            testing_support::make_scratch_folder("seisenda-bench-replay-");
        const std::string file = (dir / "pilot.txt").string();
        host::Options o;
        o.headless = true;
        o.pilot = true;
        o.epoch = 1'000'000;
        o.max_ns = kRecordedSeconds * 1'000'000'000;
        o.record = file;
        testing_support::load_program_afresh();
        if (host::run_headless(o, [] { prog::main(); }) !=
            host::status_code(host::ExitStatus::Timeout))
            std::abort();
        std::atexit([] {
            testing_support::remove_scratch_folder(
                std::filesystem::path(recording()).parent_path());
        });
        return file;
    }();
    return path;
}

// Arg 0: the script alone, to its `quit`; 1: with --max-seconds 601 as well.
void BM_ReplayTenMinutes(benchmark::State& state) {
    host::Options o;
    o.headless = true;
    o.script = recording();
    if (state.range(0)) o.max_ns = (kRecordedSeconds + 1) * 1'000'000'000;
    for (auto _ : state) {
        testing_support::load_program_afresh();
        if (host::run_headless(o, [] { prog::main(); }) !=
            host::status_code(host::ExitStatus::Timeout))
            state.SkipWithError("the replay did not end at the recording's quit");
    }
}
BENCHMARK(BM_ReplayTenMinutes)
    ->ArgName("max_seconds_601")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                            return *std::min_element(v.begin(), v.end());
                        })
    ->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    });

}  // namespace

BENCHMARK_MAIN();
