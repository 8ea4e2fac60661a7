// Each window sets its machine's clock when it starts, so a slot saved by an earlier window is
// of another epoch: its load goes on with the clock and the recording the state had, at once
// or by replay, as the run that saved it goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "game/game.h"
#include "host/run/run.h"
#include "host/states/state_file.h"
#include "host/states/state_sections.h"
#include "pc98/machine.h"
#include "pc98/machine_state.h"
#include "support/state_edit.h"

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

// A machine and a run of the program on it, kept in memory, the pilot playing.
struct PilotRun {
    std::unique_ptr<pc98::Machine> m;
    std::unique_ptr<host::Run> run;
    explicit PilotRun(int64_t epoch) {
        m = std::make_unique<pc98::Machine>(pc98::MachineOptions{.epoch_seconds = epoch});
        host::RunSetup setup;
        setup.keep_recording = true;
        setup.pilot = true;
        run = std::make_unique<host::Run>(*m, setup, [] { prog::main(); });
    }
    // The run's state file as a save writes it (empty when it cannot be saved).
    std::string state() const {
        host::StateBuilder b;
        b.clear();
        std::string why;
        if (!run->save_state(b, why)) return {};
        const auto whole = b.finish();
        return std::string(whole.begin(), whole.end());
    }
    std::string machine_bytes() const {
        pc98::MachineState s;
        m->save_state(s);
        return std::string(s.bytes.begin(), s.bytes.end());
    }
};

// The first line where two recordings part, for a failure's message.
std::string first_difference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const size_t line = a.rfind('\n', i == 0 ? 0 : i - 1);
    const size_t from = line == std::string::npos ? 0 : line + 1;
    return "at byte " + std::to_string(i) + ": \"" + a.substr(from, 40) + "\" against \"" +
           b.substr(from, 40) + "\"";
}

struct Way {
    const char* name;
    bool record_only;  // the state as any other process replays it
};

class StateOfAnotherEpoch : public ::testing::TestWithParam<Way> {};

TEST_P(StateOfAnotherEpoch, GoesOnAsTheRunThatSavedIt) {
    // One run at a time: the program's globals are the process's.
    std::string bytes, recording_then, recording_after, machine_after;
    {
        PilotRun saver(1'000'000'000);
        ASSERT_TRUE(saver.run->advance_to(20 * kSecondNs));
        bytes = saver.state();
        ASSERT_FALSE(bytes.empty());
        recording_then = saver.run->recording();
        ASSERT_TRUE(saver.run->advance_to(40 * kSecondNs));
        recording_after = saver.run->recording();
        machine_after = saver.machine_bytes();
    }
    if (GetParam().record_only) bytes = test_support::record_only(bytes);

    PilotRun loader(1'700'000'000);
    ASSERT_TRUE(loader.run->advance_to(3 * kSecondNs));
    std::string why;
    const std::optional<host::StateFile> state = host::parse_state(bytes, why);
    ASSERT_TRUE(state) << why;
    ASSERT_TRUE(loader.run->load_state(*state, why)) << why;
    if (GetParam().record_only) {
        EXPECT_FALSE(loader.run->loaded_at_once());
    }
    EXPECT_TRUE(loader.run->recording() == recording_then)
        << first_difference(loader.run->recording(), recording_then);
    ASSERT_TRUE(loader.run->advance_to(40 * kSecondNs));
    EXPECT_TRUE(loader.run->recording() == recording_after)
        << first_difference(loader.run->recording(), recording_after);
    EXPECT_TRUE(loader.machine_bytes() == machine_after);
}

INSTANTIATE_TEST_SUITE_P(Ways, StateOfAnotherEpoch,
                         ::testing::Values(Way{"at_once", false}, Way{"by_replay", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A load stopped after the run went back to power-on (the window's player closing it) puts
// the run back as it was, its recording's header (and the epoch in it) too.
TEST(StateOfAnotherEpochStopped, LeavesTheRunAndItsRecordingAsTheyWere) {
    std::string bytes;
    {
        PilotRun saver(1'000'000'000);
        ASSERT_TRUE(saver.run->advance_to(20 * kSecondNs));
        bytes = test_support::record_only(saver.state());
        ASSERT_FALSE(bytes.empty());
    }
    std::string why;
    const std::optional<host::StateFile> state = host::parse_state(bytes, why);
    ASSERT_TRUE(state) << why;

    PilotRun loader(1'700'000'000);
    ASSERT_TRUE(loader.run->advance_to(3 * kSecondNs));
    const std::string recording = loader.run->recording();
    const std::string machine = loader.machine_bytes();
    loader.run->set_replay_watch([](int64_t, int64_t) { return false; });
    EXPECT_FALSE(loader.run->load_state(*state, why));
    EXPECT_TRUE(loader.run->recording() == recording)
        << first_difference(loader.run->recording(), recording);
    EXPECT_TRUE(loader.machine_bytes() == machine);
    // And it records on under its own epoch.
    loader.run->set_replay_watch(nullptr);
    ASSERT_TRUE(loader.run->advance_to(5 * kSecondNs));
    EXPECT_EQ(loader.run->recording().rfind("# seisenda recording\nepoch 1700000000\n", 0), 0u);
}

}  // namespace
