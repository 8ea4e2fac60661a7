// The frame loop paused and fast: a pause stops virtual time and changes nothing the machine
// does; a faster rate shortens the wall time and changes nothing either.
#include "host/play/frame_loop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/game.h"
#include "host/run/machine_options.h"
#include "host/script/script.h"
#include "pc98/machine.h"
#include "support/clock_host.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

using host::FrameLoop;

constexpr int64_t kSecond = 1'000'000'000;

// A host whose clock moves only while the loop waits. It pauses once, at `pause_at` on its
// clock, for `pause_for`, and keeps the virtual times it saw while paused.
class PausingHost : public testing_support::ClockHost {
public:
    explicit PausingHost(pc98::Machine& m) : m_(m) {}
    void poll(FrameLoop& loop) override {
        if (loop.paused()) {
            seen_paused.push_back(m_.now_ns());
            if (now >= pause_at + pause_for) loop.set_paused(false);
        } else if (pause_for > 0 && !paused_once && now >= pause_at) {
            paused_once = true;
            loop.set_paused(true);
        }
    }

    int64_t pause_at = 0, pause_for = 0;
    bool paused_once = false;
    std::vector<int64_t> seen_paused;

private:
    pc98::Machine& m_;
};

struct Outcome {
    int status;
    std::string console, dump;
    int64_t wall_end;
    std::vector<int64_t> seen_paused;
};

Outcome run(const std::string& dir, int64_t pause_at, int64_t pause_for, int rate) {
    const std::string dump = dir + "/field.pgm";
    const host::Script script = host::parse_script(
        "epoch 1000\n0.503 tap RETURN\n1.0 down RIGHT\n1.69 up RIGHT\n2.2 down LEFT\n2.41 down "
        "SPACE\n"
        "2.9 up SPACE\n3.007 up LEFT\n4.5 dump " +
            dump + "\n5 tap ESC\n9 quit\n",
        "pause.txt");
    host::Options lo;
    pc98::Machine m(host::effective_machine_options(lo, &script));
    Outcome r;
    m.console().set_byte_tap([&](uint8_t b) { r.console += char(b); });
    PausingHost h(m);
    h.pause_at = pause_at;
    h.pause_for = pause_for;
    host::RunSetup setup;
    setup.script = &script;
    {
        host::Run run(m, setup, [] { prog::main(); });
        FrameLoop loop(run, h, {});
        loop.set_rate(rate);
        r.status = loop.play();
    }
    m.console().set_byte_tap(nullptr);
    r.dump = testing_support::read_file(dump);
    r.wall_end = h.now;
    r.seen_paused = h.seen_paused;
    return r;
}

TEST(FrameLoopPause, APauseStopsVirtualTimeAndChangesNothingTheMachineDoes) {
    testing_support::TempFolder dir;
    const Outcome plain = run(dir.base().string(), 0, 0, 1);
    const Outcome paused =
        run(dir.base().string(), 2 * kSecond, 3 * kSecond, 1);  // mid-game, paddle moving
    ASSERT_EQ(plain.status, 0);
    EXPECT_GT(plain.console.size(), 100u);
    EXPECT_EQ(paused.status, plain.status);
    EXPECT_TRUE(paused.console == plain.console) << "the console bytes differ";
    EXPECT_EQ(paused.dump.size(), 128014u);
    EXPECT_TRUE(paused.dump == plain.dump) << "the dumps differ";
    // Virtual time stood still through the pause, and the run took the pause longer.
    ASSERT_GT(paused.seen_paused.size(), 10u);
    for (int64_t t : paused.seen_paused) EXPECT_EQ(t, paused.seen_paused.front());
    EXPECT_NEAR(double(paused.wall_end - plain.wall_end), double(3 * kSecond), 0.05 * kSecond);
}

TEST(FrameLoopPause, EightTimesAsFastTakesAnEighthOfTheTimeAndChangesNothing) {
    testing_support::TempFolder dir;
    const Outcome plain = run(dir.base().string(), 0, 0, 1);
    const Outcome fast = run(dir.base().string(), 0, 0, 8);
    EXPECT_EQ(fast.status, plain.status);
    EXPECT_TRUE(fast.console == plain.console) << "the console bytes differ";
    EXPECT_TRUE(fast.dump == plain.dump) << "the dumps differ";
    EXPECT_NEAR(double(fast.wall_end), double(plain.wall_end) / 8, 0.1 * kSecond);
}

}  // namespace
