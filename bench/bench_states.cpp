// Save states: a run saved and loaded in memory, as a frontend's slots, rewind and run-ahead
// do every frame; and a state file from another process (a state made after half an hour of
// play) taken up in a run at power-on: at once under this user's key, or by replaying its
// recording where it cannot be (another user's, a state of its record alone).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "game/game.h"
#include "host/run/run.h"
#include "host/states/state_file.h"
#include "pc98/machine.h"
#include "support/child_process.h"
#include "support/program_image.h"
#include "support/state_edit.h"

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

// A state file's bytes made a minute into play (a slot's save, a frontend's state): sealed
// with this user's key where there is one (the benchmark's $HOME or $XDG_DATA_HOME), else
// with the digest this process keeps of its own.
void BM_SaveStateFile(benchmark::State& state) {
    PlayedRun played(60);
    host::StateBuilder b;
    for (auto _ : state) {
        b.clear();
        std::string why;
        if (!played.run->save_state(b, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(b.finish().data());
    }
}
BENCHMARK(BM_SaveStateFile)->Unit(benchmark::kMicrosecond);

// A state made `minutes` into a pilot's play by another process (so that only its seal can
// vouch for its program here), whole or as its record alone.
std::string state_from_another_process(int64_t minutes, bool whole) {
    testing_support::ChildProcess saver([minutes] {
        PlayedRun played(minutes * 60);
        // The first frame from there whose program can be carried (at some moments the
        // host's frames on the program's stack point into objects no process has alike).
        for (int frame = 0; frame < 600; ++frame) {
            host::StateBuilder b;
            b.clear();
            std::string why;
            if (!played.run->save_state(b, why)) throw std::runtime_error(why);
            const auto bytes = b.finish();
            const std::optional<host::StateView> view = host::StateView::read(bytes, why);
            if (view && view->find("program")) return std::string(bytes.begin(), bytes.end());
            played.run->advance_to(played.run->now_ns() + 17'724'211);
        }
        throw std::runtime_error("no program carried for ten seconds of play");
    });
    const std::string bytes = saver.result().value_or("");
    return whole ? bytes : test_support::record_only(bytes);
}

// A new process's load of that state: a run at power-on started from it (--load-state, the
// window's first frame), at once (range 1: the state whole, sealed with this user's key) or
// by replaying its recording from power-on to its moment (0: its record alone).
void BM_LoadStateFromAnotherProcess(benchmark::State& state) {
    const bool whole = state.range(1) != 0;
    std::string why;
    const auto file = host::parse_state(state_from_another_process(state.range(0), whole), why);
    if (!file) {
        state.SkipWithError(why.c_str());
        return;
    }
    bool at_once = true;
    host::RunSetup setup;
    setup.pilot = true;
    setup.keep_recording = true;
    setup.start_from = &*file;
    std::unique_ptr<pc98::Machine> m;
    std::unique_ptr<host::Run> run;
    for (auto _ : state) {
        // The last run and its machine go, and the next machine is made, outside the time.
        state.PauseTiming();
        run.reset();
        testing_support::load_program_afresh();
        m = std::make_unique<pc98::Machine>(
            pc98::MachineOptions{.epoch_seconds = kEpoch, .drives = {}});
        state.ResumeTiming();
        run = std::make_unique<host::Run>(*m, setup, [] { prog::main(); });
        run->advance_to(file->t_ns);
        benchmark::DoNotOptimize(run->now_ns());
        at_once = at_once && run->loaded_at_once();
    }
    if (at_once != whole) state.SkipWithError("loaded otherwise than asked for");
    state.counters["recording_bytes"] = double(file->recording.size());
    state.counters["state_bytes"] = double(file->bytes.size());
}
BENCHMARK(BM_LoadStateFromAnotherProcess)
    ->ArgNames({"minutes", "whole"})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
