// The program's notes: bz_note's divisors and port writes, bz_ctl's three actions, and the
// pitch the machine's beeper then sounds.
#include "machine/beeper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "machine/services.h"
#include "support/machine_fixture.h"

namespace {

using pc98::ClockFamily;
using pc98::MachineOptions;
using testing_support::MachineFixture;

constexpr uint16_t kToneCounter = 0x3FDB;
constexpr uint16_t kBeeperOn = 0x1700;   // int 18h, AH = 17h
constexpr uint16_t kBeeperOff = 0x1800;  // int 18h, AH = 18h

class NoteTest : public MachineFixture {
protected:
    std::vector<uint8_t> tone_writes() const {
        std::vector<uint8_t> out;
        for (auto [port, value] : port_writes())
            if (port == kToneCounter) out.push_back(value);
        return out;
    }
    // Bytes that went to standard output.
    void tap_stdout() {
        m->console().set_byte_tap([this](uint8_t b) { stdout_bytes.push_back(b); });
    }
    std::vector<uint8_t> stdout_bytes;
};

struct NoteCase {
    int16_t n;
    ClockFamily clock;
    std::optional<uint16_t> divisor;  // none: the tone counter is not touched
    bool on;
};

class BzNoteTest : public NoteTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(BzNoteTest, LoadsTheDivisorLowByteFirstThenSwitchesTheBeeper) {
    const NoteCase& c = GetParam();
    boot(MachineOptions{.clock = c.clock});
    svc::REGS r{};
    r.h.ah = 0x17;
    svc::int86(0x18, &r, &r);  // sounding before, so that "off" shows
    const uint16_t before = m->pit().tone_divisor();
    events.clear();

    EXPECT_EQ(prog::bz_note(c.n), 1);
    if (c.divisor) {
        EXPECT_EQ(tone_writes(),
                  (std::vector<uint8_t>{uint8_t(*c.divisor & 0xFF), uint8_t(*c.divisor >> 8)}));
        EXPECT_EQ(m->pit().tone_divisor(), *c.divisor);
    } else {
        EXPECT_TRUE(tone_writes().empty());
        EXPECT_EQ(m->pit().tone_divisor(), before);
    }
    // Exactly one BIOS call, after the divisor, with nothing passed but the function.
    auto ints = interrupts();
    ASSERT_EQ(ints.size(), 1u);
    EXPECT_EQ(ints[0], (std::pair<uint8_t, uint16_t>{0x18, c.on ? kBeeperOn : kBeeperOff}));
    EXPECT_EQ(events.back().kind, pc98::TraceKind::Int)
        << "the beeper switched before the divisor was whole";
    EXPECT_EQ(m->beeper().on(), c.on);
}

constexpr ClockFamily k25 = ClockFamily::k2_4576MHz;
constexpr ClockFamily k20 = ClockFamily::k1_9968MHz;

INSTANTIATE_TEST_SUITE_P(
    Ranges, BzNoteTest,
    ::testing::Values(
        NoteCase{0, k25, 1229, false},  // CDh, 04h: the family's ~2 kHz default
        NoteCase{0, k20, 998, false},   // E6h, 03h
        NoteCase{1, k25, 5585, true},   // D1h, 15h: the table as stored
        NoteCase{1, k20, 5585, true},   // the same table on both families
        NoteCase{11, k25, 3185, true},  // 3185, not 3135
        NoteCase{12, k25, 2957, true}, NoteCase{13, k25, 2792, true},  // half: one octave up
        NoteCase{18, k25, 2093, true}, NoteCase{20, k20, 1864, true}, NoteCase{24, k25, 1478, true},
        NoteCase{25, k25, 1861, true},  // a third, not a quarter
        NoteCase{29, k25, 1478, true},  // the same divisor as note 24
        NoteCase{30, k25, 1395, true}, NoteCase{36, k25, 985, true},
        NoteCase{37, k25, std::nullopt, false},  // above 36: off only
        NoteCase{1000, k25, std::nullopt, false},
        NoteCase{-1, k25, std::nullopt, false},  // negative values are above 36 unsigned
        NoteCase{-32768, k20, std::nullopt, false}),
    [](const auto& info) {
        int n = info.param.n;
        return (n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n)) +
               (info.param.clock == k25 ? "_At2_4576MHz" : "_At1_9968MHz");
    });

TEST_F(NoteTest, GameNotesSoundAtTheirPitchInBothFamilies) {
    struct Case {
        int16_t n;
        double hz_2_4576, hz_1_9968;
    };
    const Case cases[] = {{18, 1174.2, 954.0}, {20, 1318.5, 1071.2}, {30, 1761.7, 1431.4}};
    for (const Case& c : cases) {
        for (ClockFamily clock : {k25, k20}) {
            boot(MachineOptions{.clock = clock});
            prog::bz_note(c.n);
            EXPECT_TRUE(m->beeper().on());
            EXPECT_NEAR(m->beeper().frequency_hz(), clock == k25 ? c.hz_2_4576 : c.hz_1_9968, 0.05)
                << "note " << c.n;
            prog::bz_note(0);
            EXPECT_FALSE(m->beeper().on());
            EXPECT_NEAR(m->beeper().frequency_hz(), clock == k25 ? 1999.7 : 2000.8, 0.05);
        }
    }
}

TEST_F(NoteTest, LaterNoteReplacesTheDivisorWithoutSwitchingOff) {
    prog::bz_note(18);
    events.clear();
    prog::bz_note(30);
    EXPECT_EQ(interrupts(), (std::vector<std::pair<uint8_t, uint16_t>>{{0x18, kBeeperOn}}));
    EXPECT_NEAR(m->beeper().frequency_hz(), 1761.7, 0.05);
}

TEST_F(NoteTest, BzCtlPerformsItsOneAction) {
    tap_stdout();
    EXPECT_EQ(prog::bz_ctl(2), 1);
    EXPECT_TRUE(m->beeper().on());
    EXPECT_EQ(prog::bz_ctl(0), 1);
    EXPECT_FALSE(m->beeper().on());
    EXPECT_EQ(interrupts(),
              (std::vector<std::pair<uint8_t, uint16_t>>{{0x18, kBeeperOn}, {0x18, kBeeperOff}}));
    EXPECT_TRUE(stdout_bytes.empty());
    EXPECT_TRUE(port_writes().empty());
}

TEST_F(NoteTest, BzCtlBellWritesOneBelAndLeavesTheBeeperAlone) {
    tap_stdout();
    prog::bz_note(20);
    events.clear();
    EXPECT_EQ(prog::bz_ctl(1), 1);
    EXPECT_EQ(stdout_bytes, std::vector<uint8_t>{0x07});
    EXPECT_TRUE(interrupts().empty());
    EXPECT_TRUE(port_writes().empty());
    EXPECT_TRUE(m->beeper().bell_sounding());
    // The program's note sounds on at its own pitch through the bell, and stops at its own call.
    EXPECT_TRUE(m->beeper().on());
    EXPECT_NEAR(m->beeper().frequency_hz(), 1318.5, 0.05);
    prog::bz_note(0);
    EXPECT_FALSE(m->beeper().on());
    EXPECT_TRUE(m->beeper().bell_sounding());
}

TEST_F(NoteTest, BzCtlRejectsOtherKindsAndDoesNothing) {
    tap_stdout();
    for (int16_t kind : {int16_t(3), int16_t(-1), int16_t(0x7FFF), int16_t(-32768)}) {
        events.clear();
        EXPECT_EQ(prog::bz_ctl(kind), -1) << kind;
        EXPECT_TRUE(events.empty()) << kind;
    }
    EXPECT_TRUE(stdout_bytes.empty());
    EXPECT_FALSE(m->beeper().on());
    EXPECT_FALSE(m->beeper().bell_sounding());
}

}  // namespace
