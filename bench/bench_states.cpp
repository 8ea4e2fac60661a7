// Save states: a run saved and loaded in memory, as a frontend's slots, rewind and run-ahead
// do every frame; and a state file from another process taken up by replaying its recording
// (a state made after half an hour of play).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "game/game.h"
#include "host/run/run.h"
#include "host/states/state_file.h"
#include "pc98/machine.h"
#include "support/program_image.h"

namespace {

constexpr int64_t kEpoch = 1'000'000'000;

// A pilot game `seconds` into play, kept for the benchmarks that look at it.
struct PlayedRun {
    std::unique_ptr<pc98::Machine> m;
    std::unique_ptr<host::Run> run;
    explicit PlayedRun(int64_t seconds) {
        testing_support::load_program_afresh();
        m = std::make_unique<pc98::Machine>(
            pc98::MachineOptions{.epoch_seconds = kEpoch, .drives = {}});
        host::RunSetup setup;
        setup.pilot = true;
        setup.keep_recording = true;
        run = std::make_unique<host::Run>(*m, setup, [] { prog::main(); });
        run->advance_to(seconds * pc98::kNsPerSecond);
    }
};

void BM_RunSave(benchmark::State& state) {
    PlayedRun played(20);
    host::RunSnapshot s;
    for (auto _ : state) {
        played.run->save(s);
        benchmark::DoNotOptimize(s.machine.bytes.data());
    }
    state.counters["stack_bytes"] = double(s.stack.size());
}
BENCHMARK(BM_RunSave)->Unit(benchmark::kMicrosecond);

void BM_RunLoad(benchmark::State& state) {
    PlayedRun played(20);
    host::RunSnapshot s;
    played.run->save(s);
    for (auto _ : state) played.run->load(s);
}
BENCHMARK(BM_RunLoad)->Unit(benchmark::kMicrosecond);

// A frame of play and a load back, as a frontend's run-ahead does it.
void BM_RunFrameAndLoadBack(benchmark::State& state) {
    PlayedRun played(20);
    host::RunSnapshot s;
    int64_t t = played.run->now_ns();
    for (auto _ : state) {
        played.run->save(s);
        played.run->advance_to(t + 17'724'211);
        played.run->load(s);
    }
}
BENCHMARK(BM_RunFrameAndLoadBack)->Unit(benchmark::kMicrosecond);

// A new process's load of a state made `minutes` into a pilot's play: the replay of its
// recording from power-on to the state's moment.
void BM_LoadStateFromAnotherProcess(benchmark::State& state) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "seisenda_bench_state.state").string();
    {
        PlayedRun played(state.range(0) * 60);
        std::string why;
        if (!played.run->save_file(path, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    std::string why;
    const auto file = host::read_state_file(path, why);
    if (!file) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        testing_support::load_program_afresh();
        pc98::Machine m(pc98::MachineOptions{.epoch_seconds = kEpoch, .drives = {}});
        host::RunSetup setup;
        setup.pilot = true;
        setup.start_from = &*file;
        host::Run run(m, setup, [] { prog::main(); });
        run.advance_to(file->t_ns);
        benchmark::DoNotOptimize(run.now_ns());
    }
    state.counters["recording_bytes"] = double(file->recording.size());
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadStateFromAnotherProcess)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
