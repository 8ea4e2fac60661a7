// The beeper: on and off by the keyboard BIOS, its pitch from counter 1, the sound events a
// sound output takes, and the console bell beside it.
#include <gtest/gtest.h>

#include <vector>

#include "machine/services.h"
#include "support/machine_fixture.h"

namespace {

using pc98::ClockFamily;
using pc98::MachineOptions;
using pc98::SoundEvent;
using testing_support::MachineFixture;
using Source = pc98::SoundEvent::Source;

// The machine's clock counts nanoseconds, so this is one millisecond of it.
constexpr int64_t kMs = 1'000'000;

// Drives the beeper as a program would, through BIOS calls and port writes, and reads back what it
// recorded for a sound output.
class BeeperTest : public MachineFixture {
protected:
    // The function number goes in AH; whatever the call returns lands in `r` and is dropped.
    void bios(uint8_t function) {
        svc::REGS r{};
        r.h.ah = function;
        svc::int86(0x18, &r, &r);
    }
    // The counter takes its 16-bit divisor through one port in two halves, low byte first: 5585 is
    // 15D1h, sent as D1h, then 15h. Swapping the writes would load D115h.
    void tone(uint16_t d) {
        m->port_out(0x3FDB, uint8_t(d & 0xFF));
        m->port_out(0x3FDB, uint8_t(d >> 8));
    }
    // Taking also empties the beeper's list, so each call returns only what came since the one
    // before.
    std::vector<SoundEvent> take() {
        std::vector<SoundEvent> out;
        m->beeper().take_events(out);
        return out;
    }
};

TEST_F(BeeperTest, Int18hFunctions17hAnd18hSwitchTheBeeper) {
    EXPECT_FALSE(m->beeper().on());
    bios(0x17);
    EXPECT_TRUE(m->beeper().on());
    bios(0x18);
    EXPECT_FALSE(m->beeper().on());
}

TEST_F(BeeperTest, PitchIsTheFamilysClockOverTheLoadedDivisor) {
    struct Case {
        ClockFamily clock;
        uint16_t divisor;
        double hz;
    };
    // Divisor 5585 gives 2457600 / 5585 = 440.04 Hz on one clock and 1996800 / 5585 = 357.53 Hz on
    // the other. The table rounds to one decimal, hence the tolerance of 0.05.
    const Case cases[] = {
        {ClockFamily::k2_4576MHz, 5585, 440.0},    {ClockFamily::k1_9968MHz, 5585, 357.5},
        {ClockFamily::k2_4576MHz, 1229, 1999.7},   {ClockFamily::k1_9968MHz, 998, 2000.8},
        {ClockFamily::k2_4576MHz, 0, 37.5},  // 0 counts as 65536
        {ClockFamily::k2_4576MHz, 1, 2'457'600.0},
    };
    for (const Case& c : cases) {
        boot(MachineOptions{.clock = c.clock});
        tone(c.divisor);
        EXPECT_NEAR(m->beeper().frequency_hz(), c.hz, 0.05) << c.divisor;
    }
}

TEST_F(BeeperTest, EventsAreKeptOnlyWhileRecording) {
    bios(0x17);
    tone(2093);
    EXPECT_TRUE(take().empty());

    // The switch-on and the divisor from before were not kept as events, yet both show in the
    // opening one.
    m->beeper().set_recording(true);
    const int64_t t0 = m->now_ns();
    // The state at the start comes first, so the output starts in step with a sounding beeper.
    EXPECT_EQ(take(), (std::vector<SoundEvent>{{t0, Source::Beeper, true, 2457600.0 / 2093}}));

    m->add_cost(kMs);
    const int64_t t1 = m->now_ns();
    tone(1864);
    tone(1864);  // the same divisor again changes nothing
    bios(0x17);  // already on
    const int64_t t2 = m->now_ns();
    bios(0x18);
    // The switch-off is stamped after the BIOS call's own cost, and still carries the pitch of the
    // loaded divisor.
    EXPECT_EQ(take(), (std::vector<SoundEvent>{{t1, Source::Beeper, true, 2457600.0 / 1864},
                                               {t2 + m->costs().bios_call_ns, Source::Beeper, false,
                                                2457600.0 / 1864}}));
    EXPECT_TRUE(take().empty()) << "handed out twice";

    // The beeper goes on while nothing records, so the restart reports it only as its opening
    // state: one event, already on.
    m->beeper().set_recording(false);
    bios(0x17);
    m->beeper().set_recording(true);
    auto fresh = take();
    ASSERT_EQ(fresh.size(), 1u) << "events from before the recording restarted";
    EXPECT_TRUE(fresh[0].on);
}

// Whether events are kept is the host's (its sound output asked for them): a state taken
// while another host, or this one at another time, recorded or not leaves that as it is.
TEST_F(BeeperTest, ALoadKeepsWhetherTheHostRecords) {
    struct Case {
        bool saved_recording, loaded_recording;
    };
    for (Case c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(c.saved_recording) + " -> " +
                     std::to_string(c.loaded_recording));
        boot({});
        m->beeper().set_recording(c.saved_recording);
        take();
        bios(0x17);  // an event the state holds untaken, where it recorded
        pc98::MachineState s;
        m->save_state(s);
        boot({});
        m->beeper().set_recording(c.loaded_recording);
        take();
        m->load_state(s);
        EXPECT_EQ(take().size(), c.saved_recording && c.loaded_recording ? 1u : 0u)
            << "the state's untaken events, for a host that takes them";
        m->add_cost(kMs);
        bios(0x18);
        EXPECT_EQ(take().size(), c.loaded_recording ? 1u : 0u) << "the events after the load";
    }
}

TEST_F(BeeperTest, BellSoundsOnItsOwnAndLeavesTheBeeperAlone) {
    struct Case {
        bool beeper_on;
        uint16_t divisor;
    };
    // Divisor 0 is here because it must read back as 0, although the pitch counts it as 65536.
    for (Case c : {Case{false, 1229}, Case{true, 2093}, Case{true, 0}}) {
        boot({});
        tone(c.divisor);
        bios(c.beeper_on ? 0x17 : 0x18);
        const double hz = m->beeper().frequency_hz();
        m->beeper().bell();
        EXPECT_TRUE(m->beeper().bell_sounding());
        EXPECT_EQ(m->beeper().on(), c.beeper_on);
        EXPECT_EQ(m->pit().tone_divisor(), c.divisor);
        EXPECT_EQ(m->beeper().frequency_hz(), hz);
        // The end is exclusive: exactly kBellNs after the ring the bell is already silent.
        m->idle_for(pc98::Beeper::kBellNs);
        EXPECT_FALSE(m->beeper().bell_sounding());
        EXPECT_EQ(m->beeper().on(), c.beeper_on);
    }
}

TEST_F(BeeperTest, BellPitchIsTheFamilysDefaultBeep) {
    // These are the pitches of divisor 1229 at 2.4576 MHz and 998 at 1.9968 MHz.
    EXPECT_NEAR(m->beeper().bell_hz(), 1999.7, 0.05);
    boot(MachineOptions{.clock = ClockFamily::k1_9968MHz});
    EXPECT_NEAR(m->beeper().bell_hz(), 2000.8, 0.05);
}

TEST_F(BeeperTest, BeeperChangesDuringABellComeBetweenItsOnAndOff) {
    m->beeper().set_recording(true);
    // Throws away the opening state, leaving only what the bell and the tones below add.
    take();
    const int64_t t0 = m->now_ns();
    const double bell = m->beeper().bell_hz();
    m->beeper().bell();
    m->idle_for(40 * kMs);
    // The second ring adds no event; it only moves the end from 100 ms to 140 ms after t0.
    m->beeper().bell();  // rung again while sounding: the beep lasts 0.1 s from here
    const int64_t t1 = m->now_ns();
    m->idle_for(50 * kMs);
    tone(1395);  // while the bell sounds
    const int64_t t2 = m->now_ns();
    EXPECT_EQ(take(), (std::vector<SoundEvent>{{t0, Source::Bell, true, bell},
                                               {t2, Source::Beeper, false, 2457600.0 / 1395}}))
        << "the bell's end handed out before its time";
    m->idle_for(100 * kMs);
    // This comes about 190 ms after t0, but the bell's end keeps its due time of 140 ms and so
    // sorts before it.
    tone(1864);  // after the bell's end, which must come first
    const int64_t t3 = m->now_ns();
    EXPECT_EQ(take(),
              (std::vector<SoundEvent>{{t1 + pc98::Beeper::kBellNs, Source::Bell, false, bell},
                                       {t3, Source::Beeper, false, 2457600.0 / 1864}}));
    // With nothing else happening, take_events releases an end once its time has come.
    m->beeper().bell();
    const int64_t t4 = m->now_ns();
    m->idle_for(pc98::Beeper::kBellNs);
    EXPECT_EQ(take(),
              (std::vector<SoundEvent>{{t4, Source::Bell, true, bell},
                                       {t4 + pc98::Beeper::kBellNs, Source::Bell, false, bell}}));
}

}  // namespace
