#include <gtest/gtest.h>

#include <vector>

#include "host/pacer.h"

namespace {

using host::FrameClock;
using host::Pacer;

constexpr int64_t kMs = 1'000'000;

// A wall clock that moves only when the pacer sleeps (or the test says time passed).
struct FakeWall {
    int64_t now = 5'000 * kMs;
    std::vector<int64_t> sleeps;
    Pacer::Clock clock() {
        return {[this] { return now; },
                [this](int64_t ns) {
                    sleeps.push_back(ns);
                    now += ns;
                }};
    }
};

TEST(WindowPacer, SleepsInSlicesUntilTheWallClockReachesVirtualTime) {
    FakeWall wall;
    Pacer pacer(wall.clock());
    pacer.start(0);
    int serves = 0;
    const int64_t slice = Pacer::kSliceNs;
    pacer.pace(3 * slice + 400'000, [&] { ++serves; });
    EXPECT_EQ(wall.sleeps, (std::vector<int64_t>{slice, slice, slice, 400'000}));
    EXPECT_EQ(serves, 5);  // once on arrival, once after each slice
    EXPECT_EQ(pacer.ahead_ns(3 * slice + 400'000, wall.now), 0);
}

TEST(WindowPacer, VirtualTimeBehindCatchesUpWithoutSleeping) {
    FakeWall wall;
    Pacer pacer(wall.clock());
    pacer.start(0);
    wall.now += 150 * kMs;  // the host was busy
    int serves = 0;
    for (int64_t v = kMs; v <= 150 * kMs; v += kMs) pacer.pace(v, [&] { ++serves; });
    EXPECT_TRUE(wall.sleeps.empty());
    EXPECT_EQ(serves, 150);
    EXPECT_EQ(pacer.stalls(), 0);
    pacer.pace(151 * kMs, [] {});  // level again: from here on it waits
    EXPECT_EQ(wall.sleeps, (std::vector<int64_t>{kMs}));
}

TEST(WindowPacer, ALongStallIsDroppedNotReplayed) {
    FakeWall wall;
    Pacer pacer(wall.clock());
    pacer.start(0);
    pacer.pace(10 * kMs, [] {});
    wall.now += 3'000 * kMs;  // suspended for three seconds
    EXPECT_EQ(pacer.ahead_ns(11 * kMs, wall.now), 0);
    EXPECT_EQ(pacer.stalls(), 1);
    EXPECT_EQ(pacer.dropped_ns(), 2'999 * kMs);
    // Paced from the new tie on: a millisecond of virtual time is a millisecond of wall time.
    wall.sleeps.clear();
    pacer.pace(12 * kMs, [] {});
    EXPECT_EQ(wall.sleeps, (std::vector<int64_t>{kMs}));
}

TEST(WindowPacer, ALagJustInsideTheLimitIsCaughtUp) {
    FakeWall wall;
    Pacer pacer(wall.clock());
    pacer.start(0);
    wall.now += Pacer::kMaxLagNs;
    EXPECT_EQ(pacer.ahead_ns(0, wall.now), -Pacer::kMaxLagNs);
    EXPECT_EQ(pacer.stalls(), 0);
    wall.now += 1;
    EXPECT_EQ(pacer.ahead_ns(0, wall.now), 0);
    EXPECT_EQ(pacer.stalls(), 1);
}

TEST(WindowPacer, FramesFallOnAFixedGridAndMissedOnesAreSkipped) {
    FrameClock frames(50.0);  // 20 ms
    const int64_t t0 = 1'000 * kMs;
    EXPECT_TRUE(frames.due(t0));
    EXPECT_FALSE(frames.due(t0 + 19 * kMs));
    EXPECT_TRUE(frames.due(t0 + 25 * kMs));  // late, but the grid stays: next at 40 ms
    EXPECT_TRUE(frames.due(t0 + 40 * kMs));
    EXPECT_TRUE(frames.due(t0 + 200 * kMs));  // many missed: one frame, not a run of them
    EXPECT_FALSE(frames.due(t0 + 201 * kMs));
    EXPECT_TRUE(frames.due(t0 + 220 * kMs));
}

TEST(WindowPacer, AnUnknownDisplayRateMeansSixtyHertz) {
    for (double hz : {0.0, -1.0, 5.0, 10'000.0}) EXPECT_NEAR(FrameClock(hz).hz(), 60.0, 0.01) << hz;
    EXPECT_NEAR(FrameClock(144.0).hz(), 144.0, 0.01);
}

}  // namespace
