// Each run starts the program afresh: a run after another in the same process (a verify of
// several recordings, a page's new game) plays as the first one did, not on from the values the
// program's globals were left with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/game.h"
#include "host/run/run.h"
#include "pc98/machine.h"

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

std::string pilot_recording(int64_t until_ns) {
    pc98::Machine m(pc98::MachineOptions{.epoch_seconds = 1'000'000'000});
    host::RunSetup setup;
    setup.keep_recording = true;
    setup.pilot = true;
    host::Run run(m, setup, [] { prog::main(); });
    EXPECT_TRUE(run.advance_to(until_ns));
    return run.recording();
}

TEST(RunStart, ARunAfterAnotherInTheProcessPlaysAsTheFirstDid) {
    const std::string first = pilot_recording(20 * kSecondNs);
    // The one before it played on further, into a game, and left its values behind.
    (void)pilot_recording(40 * kSecondNs);
    EXPECT_EQ(pilot_recording(20 * kSecondNs), first);
}

}  // namespace
