// The interval timer: counter 0's edges on IRQ 0, counter 1's divisor, port 42h's family.
#include <gtest/gtest.h>

#include <vector>

#include "support/machine_fixture.h"

namespace {

using pc98::ClockFamily;
using pc98::MachineOptions;
using testing_support::MachineFixture;

constexpr int64_t kMs = 1'000'000;

class PitTest : public MachineFixture {
protected:
    // A handler on vector 08h that counts, optionally reloads counter 0 as a tick handler
    // does (after the entry cost, so late against the edge), and sends the end of interrupt.
    void install_counter(bool reload) {
        m->set_vector(0x08, m->add_system_native("test tick", pc98::CostClass::None,
                                                 [this, reload](pc98::Regs&) {
                                                     ++ticks;
                                                     if (reload) {
                                                         m->add_cost(3000);
                                                         m->port_out(0x71, uint8_t(count & 0xFF));
                                                         m->port_out(0x71, uint8_t(count >> 8));
                                                     }
                                                     m->port_out(0x00, 0x20);
                                                 }));
    }
    void unmask_irq0() { m->port_out(0x02, uint8_t(m->pic().mask() & 0xFE)); }
    void load(uint16_t c) {
        count = c;
        m->port_out(0x77, 0x36);
        m->port_out(0x71, uint8_t(c & 0xFF));
        m->port_out(0x71, uint8_t(c >> 8));
    }

    int ticks = 0;
    uint16_t count = 0;
};

struct Family {
    ClockFamily clock;
    uint16_t tick_count;    // 10 ms in this family
    uint16_t tone_default;  // counter 1 at power-on
    uint8_t port42_bits;    // bits 5 and 1 of port 42h
};

class PitFamilyTest : public PitTest, public ::testing::WithParamInterface<Family> {};

TEST_P(PitFamilyTest, TenMillisecondCountGivesExactlyOneHundredEdgesASecondWithoutDrift) {
    boot(MachineOptions{.clock = GetParam().clock});
    install_counter(true);
    unmask_irq0();
    m->add_cost(1234);  // load off any round time
    const int64_t t0 = m->now_ns();
    load(GetParam().tick_count);
    EXPECT_EQ(m->pit().next_edge_ns(), t0 + 10 * kMs);

    m->idle_for(1000 * kMs - 1);
    EXPECT_EQ(ticks, 99);  // the 100th edge lies exactly one second after the load
    m->idle_for(1);
    EXPECT_EQ(ticks, 100);
    m->idle_for(9000 * kMs);
    EXPECT_EQ(ticks, 1000);
    // Reloads from the handler, each late by its entry cost, left the grid where it was.
    EXPECT_EQ(m->pit().next_edge_ns(), t0 + 10010 * kMs);
}

TEST_P(PitFamilyTest, PowerOnToneDivisorAndPort42hTellTheFamily) {
    boot(MachineOptions{.clock = GetParam().clock});
    EXPECT_EQ(m->pit().tone_divisor(), GetParam().tone_default);
    EXPECT_EQ(m->port_in(0x42) & 0x22, GetParam().port42_bits);
    // Counter 0 is idle until a program loads it: nothing is due, nothing is pending.
    EXPECT_EQ(m->pit().next_edge_ns(), pc98::kNever);
    m->idle_for(1000 * kMs);
    EXPECT_EQ(m->pic().requests() & 1, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, PitFamilyTest,
                         ::testing::Values(Family{ClockFamily::k2_4576MHz, 24576, 1229, 0x02},
                                           Family{ClockFamily::k1_9968MHz, 19968, 998, 0x22}),
                         [](const auto& info) {
                             return info.param.clock == ClockFamily::k2_4576MHz ? "At2_4576MHz"
                                                                                : "At1_9968MHz";
                         });

TEST_F(PitTest, CountZeroMeans65536AndUnevenPeriodsStayOnTheirGrid) {
    // 65536 counts at 2.4576 MHz: 26.666... ms; every edge is rounded up on its own, so
    // the error never adds up and the third edge falls on 80 ms exactly.
    const int64_t t0 = m->now_ns();
    load(0);
    EXPECT_EQ(m->pit().period_counts(), 65536u);
    const int64_t expected[] = {26'666'667, 53'333'334, 80'000'000, 106'666'667};
    for (int64_t at : expected) {
        ASSERT_EQ(m->pit().next_edge_ns() - t0, at);
        m->pit().catch_up(m->pit().next_edge_ns() - 1);
        EXPECT_EQ(m->pit().next_edge_ns() - t0, at) << "an edge taken early";
        m->pit().catch_up(m->pit().next_edge_ns());
    }
    // After an hour of edges (135000 of them) still exact: 3600 s + one more period.
    m->pit().catch_up(t0 + 3600'000 * kMs);
    EXPECT_EQ(m->pit().next_edge_ns() - t0, 3600'000 * kMs + 26'666'667);
}

TEST_F(PitTest, EdgesPassedWhileARequestIsPendingCollapseIntoOne) {
    install_counter(true);
    load(24576);
    m->idle_for(1000 * kMs);  // IRQ 0 masked since power-on: 100 edges, one request
    EXPECT_EQ(m->pic().requests() & 1, 1);
    EXPECT_EQ(ticks, 0);
    unmask_irq0();
    m->boundary();
    EXPECT_EQ(ticks, 1);
    m->idle_for(10 * kMs);
    EXPECT_EQ(ticks, 2);
}

TEST_F(PitTest, RequestDuringTheHandlerWaitsForItsEndOfInterrupt) {
    // A handler that has not yet sent its EOI when the next edge comes gets that edge
    // afterwards, once.
    int entered = 0;
    m->set_vector(0x08, m->add_system_native("slow tick", pc98::CostClass::None, [&](pc98::Regs&) {
        if (++entered == 1) m->add_cost(25 * kMs);  // two more edges pass inside
        m->boundary();
        m->port_out(0x00, 0x20);
    }));
    unmask_irq0();
    load(24576);
    m->idle_for(10 * kMs);
    EXPECT_EQ(entered, 2);  // the first, then the one request the two edges left behind
}

TEST_F(PitTest, CountWrittenWhileCountingTakesOverAtTheNextEdge) {
    const int64_t t0 = m->now_ns();
    load(24576);
    m->add_cost(3 * kMs);
    m->port_out(0x71, 0x00);
    m->port_out(0x71, 0x30);  // 12288: 5 ms
    EXPECT_EQ(m->pit().next_edge_ns(), t0 + 10 * kMs);
    m->pit().catch_up(t0 + 10 * kMs);
    EXPECT_EQ(m->pit().next_edge_ns(), t0 + 15 * kMs);
    m->pit().catch_up(t0 + 15 * kMs);
    EXPECT_EQ(m->pit().next_edge_ns(), t0 + 20 * kMs);
}

TEST_F(PitTest, ControlWordStopsCounter0AndWithdrawsItsRequestUntilAWholeCountIsLoaded) {
    load(24576);
    m->idle_for(100 * kMs);  // IRQ 0 masked: a request waits
    ASSERT_EQ(m->pic().requests() & 1, 1);
    m->port_out(0x77, 0x36);
    EXPECT_EQ(m->pit().next_edge_ns(), pc98::kNever);
    EXPECT_EQ(m->pic().requests() & 1, 0) << "a stale tick survives the restart";
    m->idle_for(100 * kMs);
    EXPECT_EQ(m->pic().requests() & 1, 0);
    m->port_out(0x71, 0x00);
    EXPECT_EQ(m->pit().next_edge_ns(), pc98::kNever) << "started on the low byte";
    const int64_t t1 = m->now_ns();
    m->port_out(0x71, 0x60);
    EXPECT_EQ(m->pit().next_edge_ns(), t1 + 10 * kMs);
}

TEST_F(PitTest, AccessModesOfTheControlWord) {
    struct Case {
        uint8_t control;
        std::vector<uint8_t> bytes;
        uint32_t counts;
    };
    const Case cases[] = {
        {0x36, {0x34, 0x12}, 0x1234},  // low, then high
        {0x16, {0x34}, 0x0034},        // low byte only
        {0x26, {0x12}, 0x1200},        // high byte only
        {0x36, {0x00, 0x00}, 0x10000},
    };
    for (const Case& c : cases) {
        boot({});
        m->port_out(0x77, c.control);
        for (uint8_t b : c.bytes) m->port_out(0x71, b);
        EXPECT_EQ(m->pit().period_counts(), c.counts) << "control " << int(c.control);
        EXPECT_NE(m->pit().next_edge_ns(), pc98::kNever);
    }
}

TEST_F(PitTest, ToneDivisorChangesOnlyWithItsHighByte) {
    m->port_out(0x3FDB, 0xD1);
    EXPECT_EQ(m->pit().tone_divisor(), 1229);
    m->port_out(0x3FDB, 0x15);
    EXPECT_EQ(m->pit().tone_divisor(), 5585);
    // Counter 0's bytes do not reach counter 1, nor its half-written state.
    m->port_out(0x3FDB, 0xE6);
    load(24576);
    m->port_out(0x3FDB, 0x03);
    EXPECT_EQ(m->pit().tone_divisor(), 998);
}

}  // namespace
