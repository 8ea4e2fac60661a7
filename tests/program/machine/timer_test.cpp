// The program's 100 Hz tick: clock_kind, tmr_start/tmr_stop's port values and vectors, the
// handler's count, and tmr_ticks/tmr_reset reading and clearing it whole.
#include "machine/timer.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "support/machine_fixture.h"

namespace {

using pc98::ClockFamily;
using pc98::FarAddr;
using pc98::MachineOptions;
using pc98::TraceKind;
using testing_support::MachineFixture;

// Virtual time is counted in nanoseconds.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1000 * kMs;

// Puts the program's timer variables back to zero before each test and remembers the vector that
// the system had at 08h. Its helpers turn the trace into one ordered list and let virtual time
// pass while the program is busy.
class TimerTest : public MachineFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        // The program's state as a fresh start has it, even when cases share one process.
        prog::tick_count[0] = prog::tick_count[1] = 0;
        prog::tick_divisor = 0;
        prog::saved_timer_vector = {};
        // Read before tmr_start can replace it, as the tests compare the restored vector with this
        // one.
        system_timer = m->vector(0x08);
    }
    FarAddr isr() const {
        svc::far_ptr p = svc::interrupt_address(prog::tmr_isr);
        return {p.seg, p.off};
    }
    // The port writes and software interrupts, in the order they happened.
    std::vector<std::tuple<TraceKind, uint32_t, uint32_t>> calls() const {
        // Ports and interrupts share one list so that their order relative to each other can be
        // checked. An entry holds port and value for a write, or interrupt number and AX for an
        // interrupt; other events are dropped.
        std::vector<std::tuple<TraceKind, uint32_t, uint32_t>> out;
        for (const auto& e : events)
            if (e.kind == TraceKind::Out) out.emplace_back(e.kind, e.port, e.value);
            else if (e.kind == TraceKind::Int) out.emplace_back(e.kind, e.n, e.ax);
        return out;
    }
    // Lets virtual time pass by cheap services, as a program's own loop would.
    void run_services_for(int64_t ns) {
        // The loop ends only because each port read itself uses up some virtual time.
        int64_t end = m->now_ns() + ns;
        while (m->now_ns() < end) svc::inportb(0x42);
    }

    FarAddr system_timer;
};

using Call = std::tuple<TraceKind, uint32_t, uint32_t>;
constexpr TraceKind kOut = TraceKind::Out;
constexpr TraceKind kInt = TraceKind::Int;

struct FamilyCase {
    ClockFamily clock;
    // The input clock divided by 100: 2457600 / 100 = 24576 = 6000h, and 1996800 / 100 = 19968 =
    // 4E00h.
    uint8_t low, high;  // tick_divisor's bytes
};

class TimerFamilyTest : public TimerTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(TimerFamilyTest, StartWritesTheTenMillisecondCountAndUnmasksIrq0) {
    boot(MachineOptions{.clock = GetParam().clock});
    m->port_out(0x02, 0x5D);  // the other lines' mask bits must survive
    events.clear();
    prog::tmr_start();
    // The old vector is fetched (35h) before the new one is set (25h), and IRQ 0 is unmasked last,
    // once handler and count are both in place. The mask goes from 5Dh to 5Ch: only bit 0 changes.
    EXPECT_EQ(calls(), (std::vector<Call>{{kInt, 0x21, 0x3508},
                                          {kInt, 0x21, 0x2508},
                                          {kOut, 0x77, 0x36},
                                          {kOut, 0x71, GetParam().low},
                                          {kOut, 0x71, GetParam().high},
                                          {kOut, 0x02, 0x5C}}));
    EXPECT_EQ(prog::tick_divisor, GetParam().high << 8 | GetParam().low);
    EXPECT_EQ(m->vector(0x08), isr());
    EXPECT_TRUE(m->interrupts_enabled());
}

TEST_P(TimerFamilyTest, TicksRiseByExactlyOneHundredASecondOnlyWhileStarted) {
    boot(MachineOptions{.clock = GetParam().clock});
    prog::tmr_reset();
    prog::tmr_start();
    // Time passes both idle and in a busy loop, since ticks must arrive in either state: 100 idle,
    // 100 busy, then 5800 more over 58 seconds.
    m->idle_for(kSecond);
    EXPECT_EQ(prog::tmr_ticks(), 100);
    run_services_for(kSecond);
    EXPECT_EQ(prog::tmr_ticks(), 200);
    m->idle_for(58 * kSecond);
    EXPECT_EQ(prog::tmr_ticks(), 6000) << "the tick drifts";

    prog::tmr_stop();
    m->idle_for(kSecond);
    run_services_for(kSecond / 10);
    // Read twice to show that reading does not clear the count.
    EXPECT_EQ(prog::tmr_ticks(), 6000);
    EXPECT_EQ(prog::tmr_ticks(), 6000);
    // A new start counts on from there; only tmr_reset clears.
    prog::tmr_start();
    m->idle_for(kSecond);
    EXPECT_EQ(prog::tmr_ticks(), 6100);
}

TEST_P(TimerFamilyTest, EachTickReloadsTheCountAndEndsTheInterrupt) {
    boot(MachineOptions{.clock = GetParam().clock});
    prog::tmr_start();
    events.clear();
    m->idle_for(10 * kMs);
    std::vector<Call> handler;
    // Set at the first hardware interrupt and never cleared, so every port write from there to the
    // end of the 10 ms is taken as the handler's.
    bool in_tick = false;
    for (const auto& e : events) {
        if (e.kind == TraceKind::Irq) in_tick = true;
        else if (in_tick && e.kind == TraceKind::Out) handler.emplace_back(e.kind, e.port, e.value);
    }
    // The handler loads the count again on the tick, low byte first, and finishes with 20h to port
    // 00h, the end-of-interrupt command. Without that command the controller would hold back
    // further ticks.
    EXPECT_EQ(handler, (std::vector<Call>{{kOut, 0x71, GetParam().low},
                                          {kOut, 0x71, GetParam().high},
                                          {kOut, 0x00, 0x20}}));
    EXPECT_EQ(m->pic().in_service(), 0);
    EXPECT_EQ(prog::tmr_ticks(), 1);
}

INSTANTIATE_TEST_SUITE_P(Families, TimerFamilyTest,
                         ::testing::Values(FamilyCase{ClockFamily::k2_4576MHz, 0x00, 0x60},
                                           FamilyCase{ClockFamily::k1_9968MHz, 0x00, 0x4E}),
                         [](const auto& info) {
                             return info.param.clock == ClockFamily::k2_4576MHz ? "At2_4576MHz"
                                                                                : "At1_9968MHz";
                         });

TEST_F(TimerTest, ClockKindKeepsBits5And1OfPort42h) {
    uint8_t port42 = 0;
    // The handler captures port42 by reference, so the loop can change the value without
    // installing it again.
    m->on_port_in(0x42, [&] { return port42; });
    for (int v = 0; v < 256; ++v) {
        port42 = uint8_t(v);
        const uint8_t expected[] = {4, 1, 3, 2};  // 00h, 02h, 20h, 22h
        // Bit 1 of the port becomes index bit 0 and bit 5 becomes index bit 1. For 22h that gives
        // index 3 and kind 2; FFh gives the same, as the other six bits are ignored.
        EXPECT_EQ(prog::clock_kind(), expected[(v >> 1 & 1) | (v >> 4 & 2)]) << "port 42h = " << v;
    }
}

TEST_F(TimerTest, ClockKindOfEachFamily) {
    EXPECT_EQ(prog::clock_kind(), 1);
    boot(MachineOptions{.clock = ClockFamily::k1_9968MHz});
    EXPECT_EQ(prog::clock_kind(), 2);
}

TEST_F(TimerTest, StopMasksIrq0AndPutsTheSavedVectorBack) {
    prog::tmr_start();
    const FarAddr saved = system_timer;
    events.clear();
    prog::tmr_stop();
    // IRQ 0 is masked before the vector changes, so no tick can arrive while it is being put back.
    EXPECT_EQ(calls(), (std::vector<Call>{{kOut, 0x02, 0x3D}, {kInt, 0x21, 0x2508}}));
    EXPECT_EQ(m->vector(0x08), saved);
    EXPECT_EQ(m->pic().mask(), 0x3D);
    EXPECT_TRUE(m->interrupts_enabled());
}

TEST_F(TimerTest, StopBeforeAnyStartLeavesVector08hAlone) {
    const FarAddr elsewhere{0x1234, 0x0010};
    m->set_vector(0x08, elsewhere);
    // With every line unmasked, tmr_stop still writes 3Dh: it sets a fixed mask, unlike tmr_start,
    // which keeps the other lines' bits.
    m->port_out(0x02, 0x00);
    events.clear();
    prog::tmr_stop();
    // A saved vector of zero means that nothing was saved, so the int 21h call is left out.
    EXPECT_EQ(calls(), (std::vector<Call>{{kOut, 0x02, 0x3D}}));
    EXPECT_EQ(m->vector(0x08), elsewhere);
}

TEST_F(TimerTest, SecondStopPutsTheSameVectorBackAgain) {
    prog::tmr_start();
    prog::tmr_stop();
    m->set_vector(0x08, {0x1234, 0x0010});  // moved by someone in between
    events.clear();
    prog::tmr_stop();
    // Stopping does not clear the saved vector, so a second stop overwrites whatever was installed
    // in between.
    EXPECT_EQ(calls(), (std::vector<Call>{{kOut, 0x02, 0x3D}, {kInt, 0x21, 0x2508}}));
    EXPECT_EQ(m->vector(0x08), system_timer);
}

TEST_F(TimerTest, VectorSavedIsTheOneFoundAtTheLastStart) {
    const FarAddr other = m->add_system_native(
        "other timer", pc98::CostClass::None, [this](pc98::Regs&) { m->pic().end_of_interrupt(); });
    prog::tmr_start();
    prog::tmr_stop();
    m->set_vector(0x08, other);
    prog::tmr_start();
    // Each start saves afresh; keeping the first vector would make the last stop restore the wrong
    // handler.
    EXPECT_EQ(prog::saved_timer_vector.seg, other.seg);
    EXPECT_EQ(prog::saved_timer_vector.off, other.off);
    prog::tmr_stop();
    EXPECT_EQ(m->vector(0x08), other);
}

TEST_F(TimerTest, ResetClearsBothWords) {
    prog::tick_count[0] = 0x1234;
    prog::tick_count[1] = 0x0056;
    // The second word is the high one: 0056h << 16 | 1234h = 561234h.
    EXPECT_EQ(prog::tmr_ticks(), 0x561234);
    prog::tmr_reset();
    EXPECT_EQ(prog::tick_count[0], 0);
    EXPECT_EQ(prog::tick_count[1], 0);
    // Started: right after a reset the count is 0, or 1 if a tick fell between.
    prog::tmr_start();
    // Nearly a hundred ticks have gone by here, so a reset that cleared nothing could not pass as
    // 0 or 1.
    m->idle_for(995 * kMs);
    prog::tmr_reset();
    int32_t t = prog::tmr_ticks();
    EXPECT_TRUE(t == 0 || t == 1) << t;
}

TEST_F(TimerTest, CarryIntoTheHighWordIsNeverSeenHalfDone) {
    // Each read closer to the tick than the last, down to the tick falling inside tmr_ticks.
    for (int64_t before = 20'000; before >= 0; before -= 250) {
        // Called by hand to give each pass clean timer state, as the previous pass left the timer
        // running.
        SetUp();
        prog::tmr_start();
        // One tick takes the count from 7FFFFh to 80000h and changes both words. A read split by
        // that tick would give 70000h or 8FFFFh, which the check below refuses.
        prog::tick_count[0] = 0xFFFF;
        prog::tick_count[1] = 7;
        const int64_t edge = m->pit().next_edge_ns();
        m->idle_for(edge - m->now_ns() - before);
        int32_t t = prog::tmr_ticks();
        ASSERT_TRUE(t == 0x7FFFF || t == 0x80000) << std::hex << t << " at " << std::dec << before;
        // The read itself may already have carried time past the tick; idling is needed only if it
        // did not.
        if (m->now_ns() < edge) m->idle_for(edge - m->now_ns());
        ASSERT_EQ(prog::tmr_ticks(), 0x80000) << before;
        EXPECT_EQ(prog::tick_count[0], 0);
        EXPECT_EQ(prog::tick_count[1], 8);
    }
}

TEST_F(TimerTest, CountIsReturnedAsSigned32Bits) {
    prog::tick_count[0] = 0x0000;
    // The top bit of the high word is the sign, so a count of 80000000h comes back negative.
    prog::tick_count[1] = 0x8000;
    EXPECT_EQ(prog::tmr_ticks(), INT32_MIN);
}

}  // namespace
