// The window's going back, a frame loop's worth: its snapshot (the run's and the loop's own,
// glow included) saved and loaded, as a load from a slot or a frame of run-ahead does; a
// frame of play with rewind and run-ahead on and off; a step back while rewinding (the
// keyframe before it loaded, the frames since run again); and the rewind history's memory
// after a minute of pilot play, as the window keeps it by default (60 s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "game/game.h"
#include "host/play/frame_loop.h"
#include "host/states/rewind_history.h"
#include "pc98/machine.h"
#include "support/clock_host.h"
#include "support/program_image.h"

namespace {

constexpr int64_t kEpoch = 1'000'000'000;

// A host whose clock moves only while the loop waits: frames as fast as they compute.
class ClockHost : public testing_support::ClockHost {
public:
    void poll(host::FrameLoop& loop) override {
        // With `keys`, the player's SPACE goes down and up now and then on top of the pilot's
        // play: the input changes in 2 frames of 11, about as often as a player's does.
        if (!keys) return;
        ++polls;
        if (polls % 11 != 0 && polls % 11 != 4) return;
        host::InputEvent e;
        e.kind = polls % 11 == 0 ? host::InputEvent::Kind::KeyDown : host::InputEvent::Kind::KeyUp;
        e.key = 0x34;
        loop.input(e);
    }
    bool keys = false;
    int64_t polls = 0;
};

// The process's resident memory, in MiB.
double resident_mib() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / double(1 << 20);
}

// A pilot game under a 60 Hz loop with the glow, `seconds` into play.
struct Played {
    std::unique_ptr<pc98::Machine> m;
    ClockHost host;
    std::unique_ptr<host::Run> run;
    std::unique_ptr<host::FrameLoop> loop;
    Played(int64_t seconds, host::FrameLoop::Options o = {}) {
        testing_support::load_program_afresh();
        m = std::make_unique<pc98::Machine>(
            pc98::MachineOptions{.epoch_seconds = kEpoch, .drives = {}});
        host::RunSetup setup;
        setup.pilot = true;
        setup.persistence = true;
        setup.keep_recording = true;
        run = std::make_unique<host::Run>(*m, setup, [] { prog::main(); });
        o.hz = 60;
        o.persistence = true;
        loop = std::make_unique<host::FrameLoop>(*run, host, o);
        while (run->now_ns() < seconds * pc98::kNsPerSecond) loop->step();
    }
};

void BM_FrameLoopSave(benchmark::State& state) {
    Played p(20);
    host::FrameLoop::Snapshot s;
    for (auto _ : state) {
        p.loop->save(s);
        benchmark::DoNotOptimize(s.run.machine.bytes.data());
    }
}
BENCHMARK(BM_FrameLoopSave)->Unit(benchmark::kMicrosecond);

void BM_FrameLoopLoad(benchmark::State& state) {
    Played p(20);
    host::FrameLoop::Snapshot s;
    p.loop->save(s);
    for (auto _ : state) p.loop->load(s);
}
BENCHMARK(BM_FrameLoopLoad)->Unit(benchmark::kMicrosecond);

// A frame of play with and without what rewind (the first argument) and run-ahead 1 (the
// second) add to it; with `keys`, the player's keys come now and then (ClockHost::keys), and
// run-ahead goes back to the real frame and runs ahead again at each change.
void frames_of_play(benchmark::State& state, bool keys) {
    host::FrameLoop::Options o;
    o.rewind_seconds = state.range(0) ? 60 : 0;
    o.run_ahead = int(state.range(1));
    Played p(20, o);
    p.host.keys = keys;
    for (auto _ : state) p.loop->step();
}
void rewind_and_run_ahead(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rewind", "run_ahead"})
        ->Args({0, 0})
        ->Args({1, 0})
        ->Args({0, 1})
        ->Args({1, 1})
        ->Unit(benchmark::kMicrosecond);
}

void BM_FrameOfPlay(benchmark::State& state) { frames_of_play(state, false); }
BENCHMARK(BM_FrameOfPlay)->Apply(rewind_and_run_ahead);

void BM_FrameOfPlayWithKeys(benchmark::State& state) { frames_of_play(state, true); }
BENCHMARK(BM_FrameOfPlayWithKeys)->Apply(rewind_and_run_ahead);

// One rewind step back, as the loop takes it while rewinding: the keyframe at or before the
// frame loaded, the frames since run again, the frame shown whole. Back through 5 s, then the
// same 5 s played again (untimed), over and over.
void BM_RewindStepBack(benchmark::State& state) {
    host::FrameLoop::Options o;
    o.rewind_seconds = 60;
    Played p(20, o);
    constexpr int kSteps = 300;
    int steps = 0;
    p.loop->set_rewinding(true);
    for (auto _ : state) {
        if (steps == kSteps) {
            state.PauseTiming();
            p.loop->set_rewinding(false);
            for (int i = 0; i < kSteps; ++i) p.loop->step();
            p.loop->set_rewinding(true);
            steps = 0;
            state.ResumeTiming();
        }
        p.loop->step();
        ++steps;
    }
}
BENCHMARK(BM_RewindStepBack)->Unit(benchmark::kMicrosecond);

// The history after 60 s of pilot play from the title (and after 5 and 30 minutes, where it
// keeps its last 60 s): what it holds and what that takes, and the process's resident memory
// then (run each length in a process of its own to compare those).
void BM_RewindMemoryForAMinute(benchmark::State& state) {
    for (auto _ : state) {
        host::FrameLoop::Options o;
        o.rewind_seconds = 60;
        Played p(state.range(0), o);
        const host::RewindHistory& ring = *p.loop->rewind_ring();
        state.counters["MiB"] = double(ring.memory()) / double(1 << 20);
        state.counters["states"] = double(ring.states());
        state.counters["seconds_back"] = double(ring.states()) / 60.0;
        state.counters["rss_MiB"] = resident_mib();
    }
}
BENCHMARK(BM_RewindMemoryForAMinute)
    ->Arg(60)
    ->Arg(300)
    ->Arg(1800)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
