// The run object: the program on its own stack, called up to a virtual time and returning
// there; its schedule the same whichever host calls it.
#include "host/run/run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/base/image_files.h"
#include "host/play/frame_loop.h"
#include "host/run/run_end.h"
#include "host/script/script.h"
#include "machine/services.h"
#include "pc98/frame.h"
#include "pc98/machine.h"
#include "support/files.h"
#include "support/folder_test.h"
#include "support/run_program.h"
#include "support/state_edit.h"

namespace {

using testing_support::read_file;

namespace fs = std::filesystem;

using RunTest = testing_support::FolderTest;

// A host that calls the run a frame at a time and then simply stops calling gets, at each
// frame's end, the picture a headless run snaps at that moment.
TEST_F(RunTest, AHostCalledBackEveryFrameSeesWhatAHeadlessRunSnapsThen) {
    constexpr int kFrames = 40;
    constexpr int64_t kPeriodNs = 250'000'000;  // frames a quarter second apart, into play
    std::ostringstream script;
    script << "epoch 1000000000\n";
    for (int i = 1; i <= kFrames; ++i)
        script << double(i * kPeriodNs) / 1e9 << " snap headless" << i << ".png\n";
    script << double((kFrames + 1) * kPeriodNs) / 1e9 << " quit\n";
    std::ofstream(dir / "script.txt") << script.str();
    ASSERT_EQ(testing_support::run_in(dir, SEISENDA_BINARY,
                                      "--headless --pilot --persistence off --script script.txt"),
              124);

    pc98::Machine m(pc98::MachineOptions{.epoch_seconds = 1'000'000'000});
    host::RunSetup setup;
    setup.pilot = true;
    host::Run run(m, setup, [] { prog::main(); });
    pc98::Frame frame;
    for (int i = 1; i <= kFrames; ++i) {
        ASSERT_TRUE(run.advance_to(i * kPeriodNs));
        EXPECT_GE(run.now_ns(), i * kPeriodNs);
        EXPECT_LT(run.now_ns(), i * kPeriodNs + 20'000'000) << "back at the frame's end";
        pc98::compose_frame(m, frame);
        const fs::path mine = dir / ("stepped" + std::to_string(i) + ".png");
        ASSERT_TRUE(host::write_png(mine.string(), frame));
        EXPECT_EQ(read_file(mine), read_file(dir / ("headless" + std::to_string(i) + ".png")))
            << "frame " << i;
    }
    EXPECT_TRUE(run.running()) << "the host stopped calling; the program waits, suspended";
}

// A load that replays a state's record runs the program again from power-on, unheard: a host
// that records the beeper (its sound output opened once the run was made) hears nothing of
// the replay, and after it what the run sounded after the save.
TEST(RunReplay, AReplayedLoadIsUnheardAndSoundsOnAsTheRunDid) {
    constexpr int64_t kSecondNs = 1'000'000'000;
    pc98::Machine m(pc98::MachineOptions{.epoch_seconds = 1'000'000'000});
    host::RunSetup setup;
    setup.pilot = true;
    setup.keep_recording = true;
    host::Run run(m, setup, [] { prog::main(); });
    m.beeper().set_recording(true);
    ASSERT_TRUE(run.advance_to(20 * kSecondNs));
    host::StateBuilder b;
    b.clear();
    std::string why;
    ASSERT_TRUE(run.save_state(b, why)) << why;
    const auto whole = b.finish();
    const std::optional<host::StateFile> state =
        host::parse_state(test_support::record_only(std::string(whole.begin(), whole.end())), why);
    ASSERT_TRUE(state) << why;
    std::vector<pc98::SoundEvent> first, replayed, again;
    m.beeper().take_events(first);
    first.clear();
    ASSERT_TRUE(run.advance_to(24 * kSecondNs));
    m.beeper().take_events(first);
    ASSERT_FALSE(first.empty()) << "the pilot's play sounds";

    ASSERT_TRUE(run.load_state(*state, why)) << why;
    EXPECT_FALSE(run.loaded_at_once());
    m.beeper().take_events(replayed);
    EXPECT_TRUE(replayed.empty()) << "nothing of the replay is heard";
    ASSERT_TRUE(run.advance_to(24 * kSecondNs));
    m.beeper().take_events(again);
    EXPECT_EQ(again, first);
}

// What the program holds on its stack survives any number of returns to the host, and a run
// the host gives up is unwound: its objects' destructors run.
TEST(RunStack, FramesLiveAcrossReturnsAndAnAbandonedRunIsUnwound) {
    pc98::Machine m;
    int destroyed = 0, counted = 0;
    struct Witness {
        int* count;
        ~Witness() { ++*count; }
    };
    {
        host::Run run(m, {}, [&] {
            Witness w{&destroyed};
            std::string held = "kept on the program's stack";
            for (;;) {
                svc::inportb(0x41);
                if (held == "kept on the program's stack") ++counted;
            }
        });
        for (int64_t i = 1; i <= 50; ++i) ASSERT_TRUE(run.advance_to(i * 100'000'000));
        EXPECT_GT(counted, 0);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

// A host's RunEnd between frames ends the run with its status, unwinding the program.
TEST(RunStack, AStopFromTheHostEndsTheRunWithItsStatus) {
    pc98::Machine m;
    host::Run run(m, {}, [] {
        for (;;) svc::inportb(0x41);
    });
    ASSERT_TRUE(run.advance_to(50'000'000));
    run.stop(42);
    EXPECT_FALSE(run.running());
    EXPECT_EQ(run.end(), host::Run::End::Host);
    EXPECT_EQ(run.status(), 42);
    EXPECT_FALSE(run.advance_to(100'000'000));
}

}  // namespace
