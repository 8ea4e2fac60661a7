// The window's save slots: a state saved to a slot and loaded back takes the game to that
// moment; an empty, damaged or foreign slot says so in the notice and leaves the game as it
// was.
#include "host/window/save_slots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/base/places.h"
#include "host/play/frame_loop.h"
#include "pc98/machine.h"
#include "support/clock_host.h"
#include "support/files.h"
#include "support/retroarch_state_files.h"
#include "support/state_edit.h"
#include "support/temp_folder.h"

namespace {

using host::FrameLoop;

// FNV-1a with its 64-bit constants, but fed a whole 32-bit pixel at each step instead of a byte,
// so a hash is only good for comparison with others made here.
uint64_t hash_of(const pc98::Frame& f) {
    uint64_t h = 14695981039346656037ull;
    for (uint32_t p : f) h = (h ^ p) * 1099511628211ull;
    return h;
}

class SaveSlotsTest : public ::testing::Test {
protected:
    SaveSlotsTest()
        : m(pc98::MachineOptions{.epoch_seconds = 1'000'000'000}),
          run(m, setup(), [] { prog::main(); }), loop(run, host, {}),
          slots([this](int n) { return (dir.base() / ("slot" + std::to_string(n))).string(); }) {}
    static host::RunSetup setup() {
        host::RunSetup s;
        s.pilot = true;
        s.keep_recording = true;
        return s;
    }
    // Stops after the first step that brings the run's clock to `t` or past it, so the run may end
    // up a little beyond `t`. ASSERT_TRUE leaves only this helper, not the test that called it.
    void until(int64_t t) {
        while (run.now_ns() < t) ASSERT_TRUE(loop.step());
    }
    // Uses EXPECT_TRUE because ASSERT_TRUE cannot stand in a function that returns a value.
    std::vector<uint64_t> frames(int n) {
        std::vector<uint64_t> out;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(loop.step());
            out.push_back(hash_of(loop.frame()));
        }
        return out;
    }
    std::string slot_file(int n) const {
        return (dir.base() / ("slot" + std::to_string(n))).string();
    }

    testing_support::TempFolder dir;
    pc98::Machine m;
    testing_support::ClockHost host;
    host::Run run;
    FrameLoop loop;
    host::SaveSlots slots;
};

TEST_F(SaveSlotsTest, ASlotSavedAndLoadedTakesTheGameBackThere) {
    until(12'000'000'000);
    EXPECT_EQ(slots.save(loop, 1), "State saved to slot 1");
    EXPECT_TRUE(std::filesystem::is_regular_file(slot_file(1)));
    const int64_t moment = run.now_ns();
    const std::vector<uint64_t> first = frames(90);
    EXPECT_EQ(slots.load(loop, 1), "Slot 1 loaded");
    EXPECT_EQ(run.now_ns(), moment);
    // One frame more than the first time, because the saved moment itself now comes in front:
    // first[1] is matched by again[2], and the last pair is first[89] with again[90].
    const std::vector<uint64_t> again = frames(91);
    // The moment is shown at once; from the second frame on the frames are the first time's.
    for (size_t i = 1; i < first.size(); ++i) ASSERT_EQ(again[i + 1], first[i]) << "frame " << i;
}

// A state file of RetroArch's of the core (the player copied it to a slot): the state it holds.
TEST_F(SaveSlotsTest, ASlotHoldingRetroArchsStateOfTheCoreTakesTheGameToItsMoment) {
    until(12'000'000'000);
    ASSERT_EQ(slots.save(loop, 1), "State saved to slot 1");
    const int64_t moment = run.now_ns();
    const std::string text = testing_support::read_file(slot_file(1));
    std::ofstream(slot_file(2), std::ios::binary) << testing_support::retroarch_state_file(text);
    const std::vector<uint64_t> first = frames(60);
    EXPECT_EQ(slots.load(loop, 2), "Slot 2 loaded");
    EXPECT_EQ(run.now_ns(), moment);
    const std::vector<uint64_t> again = frames(61);
    for (size_t i = 1; i < first.size(); ++i) ASSERT_EQ(again[i + 1], first[i]) << "frame " << i;
}

TEST_F(SaveSlotsTest, ASlotThatCannotBeLoadedSaysWhyAndLeavesTheGameAsItWas) {
    until(5'000'000'000);
    ASSERT_EQ(slots.save(loop, 1), "State saved to slot 1");
    const std::string whole = testing_support::read_file(slot_file(1));
    std::ofstream(slot_file(3), std::ios::binary) << whole.substr(0, whole.size() - 40);
    std::ofstream(slot_file(4), std::ios::binary) << "seisenda state, or so it says\n";
    std::string other = whole;
    test_support::set_behaviour(other, 9);
    std::ofstream(slot_file(5), std::ios::binary) << other;
    std::filesystem::create_directory(slot_file(6));
    // RetroArch's state of the core copied to a slot, its recording past the state's room.
    std::ofstream(slot_file(7), std::ios::binary)
        << test_support::core_state_without_record(whole, 1 << 20);
    until(9'000'000'000);

    struct Case {
        int slot;
        std::string said;  // how the notice begins
    };
    const Case cases[] = {
        {2, "Slot 2 is empty"},
        {3, "Slot 3 cannot be loaded: "},
        {4, "Slot 4 cannot be loaded: "},
        {5, "Slot 5 cannot be loaded: "},
        {6, "Slot 6 cannot be loaded: "},
        {7,
         "Slot 7 cannot be loaded: a libretro core's state whose recording was past its "
         "room: it loads only in the run that saved it"},
    };
    FrameLoop::Snapshot now;
    loop.save(now);
    const int64_t t = run.now_ns();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const std::string said = slots.load(loop, c.slot);
        EXPECT_EQ(said.substr(0, c.said.size()), c.said) << said;
        EXPECT_EQ(run.now_ns(), t) << "the game stays where it is";
    }
    const std::vector<uint64_t> after = frames(60);
    loop.load(now);
    EXPECT_EQ(frames(60), after) << "the game went on as if nothing had been tried";
}

// A slot from another process (its snapshot not this one's) is replayed from power-on in
// steps, the run's watch looking between them with where the replay is; the watch may stop
// it, and the game goes on as it was. A moment past the longest replay is refused at once.
TEST_F(SaveSlotsTest, AReplayedSlotIsWatchedInStepsAndCanBeStopped) {
    until(20'000'000'000);
    ASSERT_EQ(slots.save(loop, 1), "State saved to slot 1");
    const int64_t moment = run.now_ns();
    const std::string text = testing_support::read_file(slot_file(1));
    // As another process's state that cannot be taken at once: replayed.
    std::ofstream(slot_file(1), std::ios::binary) << test_support::record_only(text);
    std::ofstream(slot_file(2), std::ios::binary)
        << test_support::record_only(text, host::Run::kMaxReplayNs + 1);
    until(25'000'000'000);

    std::vector<int64_t> seen;
    size_t stop_at = 0;  // none
    run.set_replay_watch([&](int64_t now, int64_t to) {
        EXPECT_EQ(to, moment);
        seen.push_back(now);
        return seen.size() != stop_at;
    });
    // Stopped: the game goes on as if nothing had been tried.
    stop_at = 3;
    FrameLoop::Snapshot before;
    loop.save(before);
    const int64_t t = run.now_ns();
    const std::string recorded = run.recording();
    EXPECT_EQ(slots.load(loop, 1), "Slot 1 cannot be loaded: the load was stopped");
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(run.now_ns(), t);
    EXPECT_EQ(run.recording(), recorded) << "the recording is the run's own again";
    const std::vector<uint64_t> after = frames(30);
    loop.load(before);
    EXPECT_EQ(frames(30), after) << "the game went on as if nothing had been tried";
    // Too far to replay: refused before it starts.
    seen.clear();
    const std::string recorded_now = run.recording();
    const std::string said = slots.load(loop, 2);
    EXPECT_EQ(said.substr(0, 32), "Slot 2 cannot be loaded: its mom") << said;
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(run.recording(), recorded_now);
    // Let go on: one look a second of its moment, each further on, and the moment reached.
    seen.clear();
    stop_at = 0;
    EXPECT_EQ(slots.load(loop, 1), "Slot 1 loaded");
    EXPECT_EQ(run.now_ns(), moment);
    EXPECT_GE(seen.size(), size_t(moment / host::Run::kReplayStepNs) - 1);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.back(), moment);
}

TEST_F(SaveSlotsTest, ASlotThatCannotBeWrittenSaysSo) {
    until(3'000'000'000);
    std::ofstream(dir.base() / "file") << "a file, not a folder";
    // A path below a regular file cannot be created, whatever rights the test runs with.
    host::SaveSlots blocked(
        [this](int n) { return (dir.base() / "file" / ("slot" + std::to_string(n))).string(); });
    const std::string said = blocked.save(loop, 7);
    EXPECT_EQ(said.substr(0, 23), "Cannot save to slot 7: ") << said;
}

TEST(SaveSlotPath, SlotsLiveInThePlayersDataFolder) {
    setenv("XDG_DATA_HOME", "/data/here", 1);
    EXPECT_EQ(host::save_slot_path(3), "/data/here/seisenda/slot3.state");
    // The XDG rules accept only absolute paths, so a relative one is passed over for the default
    // below HOME.
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(host::save_slot_path(9), "/home/player/.local/share/seisenda/slot9.state");
}

}  // namespace
