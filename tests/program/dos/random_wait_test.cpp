/*
 * Checks the program's random numbers and its wait in seconds, both of which take their start from
 * the emulated clock. The random tests reseed the generator and compare sequences of draws. The
 * wait tests read the trace for DOS keyboard flushes, and use a host hook to type a key or shift
 * the clock at a chosen moment while the wait is running.
 */
#include "dos/random_wait.h"

#include <gtest/gtest.h>

#include <set>

#include "machine/services.h"
#include "support/machine_fixture.h"

namespace {

constexpr int64_t kEpoch = 1797768000;  // 2026-12-20 12:00:00

class RandomTest : public testing_support::MachineFixture {
protected:
    // Boots afresh at the given time so that rnd_init sees it, then draws over the widest range to
    // make sequences from different seeds easy to tell apart.
    std::vector<int16_t> draws_after_init(int64_t epoch) {
        boot({.epoch_seconds = epoch});
        prog::rnd_init();
        std::vector<int16_t> out;
        for (int i = 0; i < 20; ++i) out.push_back(prog::rnd(32767));
        return out;
    }
};

TEST_F(RandomTest, DrawsStayWithinOneToN) {
    for (int16_t n : {1, 2, 3, 9, 600, 32767}) {
        std::set<int16_t> seen;
        for (int i = 0; i < 3000; ++i) {
            int16_t r = prog::rnd(n);
            ASSERT_GE(r, 1) << n;
            ASSERT_LE(r, n) << n;
            seen.insert(r);
        }
        // Full coverage is asked for just where 3000 draws are far more than the number of values.
        if (n <= 9) {
            EXPECT_EQ(seen.size(), size_t(n)) << "every value of 1.." << n << " comes up";
        }
    }
}

TEST_F(RandomTest, ANonPositiveNGivesMinusOneWithoutADraw) {
    for (int16_t n : {0, -1, -5, -32768}) {
        // Equal seeds give equal first draws, so a hidden draw inside the rejected call would
        // shift the one that follows.
        svc::srand(7);
        EXPECT_EQ(prog::rnd(n), -1) << n;
        int16_t after = prog::rnd(32767);
        svc::srand(7);
        EXPECT_EQ(prog::rnd(32767), after) << "rnd(" << n << ") drew from the generator";
    }
}

TEST_F(RandomTest, TheSeedIsTheLowEightBitsOfTheTime) {
    auto base = draws_after_init(kEpoch);
    // kEpoch's low byte is 64. Adding 256 keeps it, while adding 1 or 128 gives seeds 65 and 192.
    EXPECT_EQ(draws_after_init(kEpoch + 256), base);
    EXPECT_EQ(draws_after_init(kEpoch + 256 * 1000), base);
    EXPECT_NE(draws_after_init(kEpoch + 1), base);
    EXPECT_NE(draws_after_init(kEpoch + 128), base);
    boot({.epoch_seconds = kEpoch});
    svc::srand(unsigned(kEpoch & 0xFF));
    for (int16_t want : base) EXPECT_EQ(prog::rnd(32767), want);
}

class WaitTest : public testing_support::MachineFixture {
protected:
    void SetUp() override { boot({.epoch_seconds = kEpoch}); }
    // The times of the DOS flushes (int 21h, AH = 0Ch) in the trace.
    std::vector<int64_t> flush_times() const {
        std::vector<int64_t> out;
        for (const auto& e : events)
            if (e.kind == pc98::TraceKind::Int && e.n == 0x21 && (e.ax >> 8) == 0x0C)
                out.push_back(e.t_ns);
        return out;
    }
    static constexpr int64_t kSecond = pc98::kNsPerSecond;
};

TEST_F(WaitTest, FiveSecondsEndAtTheFirstReadingFiveSecondsOnFlushingThroughout) {
    // Whole clock seconds are counted: starting at 0.7 s, the wait ends when the clock turns to 5,
    // about 4.3 s later.
    m->idle_for(700'000'000);  // the first reading falls 0.7 s into its second
    // A key typed in the middle of the wait is thrown away.
    m->set_host_hook(
        [this] {
            m->keyboard().type('x');
            // Switches the hook off so that it fires once.
            m->set_host_deadline(pc98::kNever);
        },
        2 * kSecond);
    events.clear();
    int64_t start = m->now_ns();
    prog::wait_sec(5);
    int64_t end = m->now_ns();
    EXPECT_GE(end, 5 * kSecond);
    EXPECT_LT(end, 5 * kSecond + kSecond / 1000);
    EXPECT_GT(end - start, 4 * kSecond);
    EXPECT_EQ(svc::time(nullptr), kEpoch + 5);
    auto flushes = flush_times();
    ASSERT_GT(flushes.size(), 1000u);
    EXPECT_LT(flushes.front() - start, kSecond / 1000);
    EXPECT_LT(end - flushes.back(), kSecond / 1000);
    for (size_t i = 1; i < flushes.size(); ++i)
        ASSERT_LT(flushes[i] - flushes[i - 1], kSecond / 1000);
    EXPECT_FALSE(m->keyboard().has_char());
    // Nothing but flushes went to DOS.
    for (const auto& e : events)
        if (e.kind == pc98::TraceKind::Int) {
            EXPECT_EQ(e.ax >> 8, 0x0Cu);
        }
}

TEST_F(WaitTest, ZeroSecondsStillFlushesOnce) {
    m->keyboard().type('y');
    prog::wait_sec(0);
    // The flush comes before the clock is compared, so even an empty wait discards the waiting
    // key.
    EXPECT_EQ(flush_times().size(), 1u);
    EXPECT_FALSE(m->keyboard().has_char());
}

TEST_F(WaitTest, AClockSetBackProlongsTheWait) {
    m->set_host_hook(
        [this] {
            // At 2 s the clock drops to -8 s and needs 13 more to reach 5, so the machine's own
            // time ends near 15 s.
            m->move_clock(-10 * kSecond);
            m->set_host_deadline(pc98::kNever);
        },
        2 * kSecond);
    prog::wait_sec(5);
    EXPECT_GE(m->now_ns(), 15 * kSecond);
    EXPECT_LT(m->now_ns(), 15 * kSecond + kSecond / 1000);
}

TEST_F(WaitTest, TheCountIsUnsignedSoMinusOneIs65535Seconds) {
    // A jump 65534 s on does not end it; the next second does.
    m->set_host_hook(
        [this] {
            // Half a second in, the clock jumps to 65534.5 s, still short of 65535; it gets there
            // at 1 s of machine time.
            m->move_clock(65534 * kSecond);
            m->set_host_deadline(pc98::kNever);
        },
        kSecond / 2);
    prog::wait_sec(uint16_t(-1));
    EXPECT_GE(m->now_ns(), kSecond);
    EXPECT_LT(m->now_ns(), kSecond + kSecond / 1000);
    EXPECT_EQ(svc::time(nullptr), kEpoch + 65535);
}

}  // namespace
