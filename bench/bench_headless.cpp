// Headless speed: virtual seconds of a pilot game per real second, and the frame composer's
// time per frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "game/game.h"
#include "host/headless/headless.h"
#include "host/run/input_feed.h"
#include "host/run/pilot.h"
#include "pc98/frame.h"
#include "pc98/machine.h"
#include "support/program_image.h"

namespace {

// The pilot plays for a minute of virtual time with the default cost table. The game's own
// state carries over between iterations, as a program run twice in one process would; its
// start-up sets afresh everything a game uses; only its data in the machine's memory is
// loaded again, as the new machine holds none of it.
void BM_PilotGame(benchmark::State& state) {
    host::Options o;
    o.headless = true;
    o.pilot = true;
    o.epoch = 1'000'000;
    o.max_ns = state.range(0) * pc98::kNsPerSecond;
    double virtual_s = 0, real_s = 0;
    for (auto _ : state) {
        testing_support::load_program_afresh();  // each run has a new machine
        auto start = std::chrono::steady_clock::now();
        int status = host::run_headless(o, [] { prog::main(); });
        real_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        virtual_s += double(*o.max_ns) / 1e9;
        if (status != host::status_code(host::ExitStatus::Timeout))
            state.SkipWithError("the game ended before the time was up");
    }
    state.counters["virtual_s_per_real_s"] = virtual_s / real_s;
}
BENCHMARK(BM_PilotGame)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);

// A busy frame: the playfield's colours over the whole screen in 200 lines, every text cell
// full, the function-key line and the cursor on.
void BM_ComposeFrame(benchmark::State& state) {
    pc98::Machine m;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) m.lio().set_pixel(x, y, uint8_t((x / 40 + y / 25) & 15));
    for (int i = 0; i < 24 * 40; ++i) {
        m.console().write(0x82);  // あ, full width
        m.console().write(0xA0);
    }
    pc98::Frame frame;
    for (auto _ : state) {
        pc98::compose_frame(m, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMicrosecond);

// A screen as the pilot sees it in a game: the 200-line mode, rows of blocks in colours with
// the red plane's bit (magenta, yellow, white) and without it (blue), the white paddle on its
// row, and a red ball at (300, 120) when `ball`.
struct PilotScreen {
    pc98::Machine m;
    host::InputFeed feed;
    host::Pilot pilot;
    explicit PilotScreen(bool ball) {
        constexpr uint16_t kBlockSeg = 0x1000;
        pc98::Regs r;
        r.ds = kBlockSeg;
        m.memory().write8(kBlockSeg, 0, 0);  // 200 lines
        m.software_interrupt(0xA1, r);
        const uint8_t colours[] = {3, 6, 7, 1};
        for (int y = 16; y < 64; ++y)
            for (int x = 8; x < 632; ++x) m.lio().set_pixel(x, y, colours[(x / 32 + y / 8) % 4]);
        for (int x = 300; x < 332; ++x) m.lio().set_pixel(x, 190, 7);
        if (ball)
            for (int y = 120; y < 124; ++y)
                for (int x = 300; x < 304; ++x) m.lio().set_pixel(x, y, 2);
    }
};

// Ten acts with no ball on the screen: nine look at the paddle only, the tenth searches the
// whole screen.
void BM_PilotActsWithoutBall(benchmark::State& state) {
    PilotScreen s(false);
    for (auto _ : state)
        for (int i = 0; i < 10; ++i) s.pilot.act(s.m, s.feed, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PilotActsWithoutBall);

// One act with the ball in sight: the paddle, the search around the ball, the keys.
void BM_PilotActFollowingBall(benchmark::State& state) {
    PilotScreen s(true);
    s.pilot.act(s.m, s.feed, nullptr);
    for (int i = 0; i < 10 && s.pilot.ball_x() < 0; ++i) s.pilot.act(s.m, s.feed, nullptr);
    if (s.pilot.ball_x() < 0) state.SkipWithError("the pilot does not see the ball");
    for (auto _ : state) s.pilot.act(s.m, s.feed, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PilotActFollowingBall);

}  // namespace

BENCHMARK_MAIN();
