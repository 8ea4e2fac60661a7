// The frame loop without a display: host time per display frame (the machine's advance in
// one burst, the composer redrawing the rows that changed) in play under the pilot and on the
// still title screen. The host's clock moves only while the loop waits, so no time is slept.
#include <benchmark/benchmark.h>

#include <chrono>

#include "game/game.h"
#include "host/play/frame_loop.h"
#include "host/script/script.h"
#include "pc98/machine.h"
#include "support/clock_host.h"

namespace {

class NullHost : public testing_support::ClockHost {
public:
    void present(const pc98::Frame& frame, const pc98::FrameRows& rows) override {
        benchmark::DoNotOptimize(frame.data());
        benchmark::DoNotOptimize(rows.count());
    }
};

// Runs the game for `seconds` of virtual time under the loop; the figure is host time per
// frame the loop visited.
void run(benchmark::State& state, bool pilot, bool glow = false) {
    const host::Script script =
        host::parse_script("epoch 1000000\n" + std::to_string(state.range(0)) + " quit\n", "bench");
    double real_s = 0;
    int64_t frames = 0, presents = 0;
    for (auto _ : state) {
        pc98::MachineOptions mo;
        mo.epoch_seconds = 1'000'000;
        pc98::Machine m(mo);
        NullHost h;
        host::FrameLoop::Options o;
        o.persistence = glow;
        host::RunSetup setup;
        setup.pilot = pilot;
        setup.persistence = glow;
        setup.script = &script;
        host::Run run(m, setup, [] { prog::main(); });
        host::FrameLoop loop(run, h, o);
        auto start = std::chrono::steady_clock::now();
        loop.play();
        real_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += loop.frames();
        presents += loop.presents();
    }
    state.counters["us_per_frame"] = real_s * 1e6 / double(frames);
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["presents"] = double(presents) / double(state.iterations());
}

void BM_FrameLoopPlay(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_FrameLoopPlay)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);

// With the phosphor's glow, as the window plays by default: a sample of the planes a frame.
void BM_FrameLoopPlayGlowing(benchmark::State& state) { run(state, true, true); }
BENCHMARK(BM_FrameLoopPlayGlowing)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FrameLoopTitle(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_FrameLoopTitle)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
