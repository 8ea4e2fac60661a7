/*
 * Runs the program's keyboard calls on an emulated machine and checks their results and the
 * interrupts they raise. Two inputs are kept apart: key_down and key_up change the key matrix that
 * kb_sense reads through int 18h, while type fills the character buffer that kb_flush, kb_inkey
 * and kb_getch use through int 21h. The fixture supplies the machine and its trace, so a test sets
 * up keys, makes a call, then compares value, trace and sometimes virtual time.
 */
#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "support/machine_fixture.h"

namespace {

using prog::kb_flush;
using prog::kb_getch;
using prog::kb_inkey;
using prog::kb_sense;

class KbTest : public testing_support::MachineFixture {
protected:
    void hold(std::initializer_list<uint8_t> codes) {
        for (uint8_t c : codes) m->keyboard().key_down(c);
    }
    void type(const char* s) {
        for (; *s; ++s) m->keyboard().type(uint8_t(*s));
    }
    // Types `ch` once virtual time reaches `at_ns`.
    void type_later(uint8_t ch, int64_t at_ns) {
        // A hook on virtual time is needed because kb_getch does not return until a character
        // comes, so the test cannot type it between two statements.
        m->set_host_hook(
            [this, ch] {
                m->keyboard().type(ch);
                typed_at_ns = m->now_ns();
            },
            at_ns);
    }
    // Stays -1 until the hook has run, which tells "never typed" from a real time.
    int64_t typed_at_ns = -1;
};

// ---------------------------------------------------------------- kb_sense

struct SenseCase {
    // Key codes map to a group and a bit: code 34h is 6 * 8 + 4, so it shows in group 6 as 1 << 4
    // = 16. Keys held in the same group add up, as 3Bh and 3Ch give 8 + 16 = 24.
    std::vector<uint8_t> held;
    int16_t group;
    int16_t value;
};

class KbSense : public KbTest, public ::testing::WithParamInterface<SenseCase> {};

TEST_P(KbSense, ReadsTheGroupsHeldKeys) {
    for (uint8_t c : GetParam().held) m->keyboard().key_down(c);
    EXPECT_EQ(kb_sense(GetParam().group), GetParam().value);
}

// The game's keys alone and together: ESC 00h, RETURN 1Ch, SPACE 34h, left 3Bh, right 3Ch.
INSTANTIATE_TEST_SUITE_P(
    GameKeys, KbSense,
    ::testing::Values(SenseCase{{}, 0, 0}, SenseCase{{}, 3, 0}, SenseCase{{}, 6, 0},
                      SenseCase{{}, 7, 0}, SenseCase{{0x00}, 0, 1}, SenseCase{{0x1C}, 3, 16},
                      SenseCase{{0x34}, 6, 16}, SenseCase{{0x3B}, 7, 8}, SenseCase{{0x3C}, 7, 16},
                      SenseCase{{0x3B, 0x3C}, 7, 24},  // both cursor keys
                      SenseCase{{0x3B, 0x34}, 7, 8},   // SPACE is in another group
                      SenseCase{{0x3B, 0x34}, 6, 16},
                      SenseCase{{0x00, 0x01}, 0, 3},   // ESC with the 1 key: not 1
                      SenseCase{{0x1C, 0x1D}, 3, 48},  // RETURN with A
                      SenseCase{{0x1C, 0x00}, 3, 16},  // RETURN and ESC together
                      SenseCase{{0x1C, 0x00}, 0, 1}, SenseCase{{0x3A, 0x3B, 0x3C, 0x3D}, 7, 0x3C},
                      SenseCase{{0x3E, 0x3F}, 7, 0xC0},  // HOME and HELP, bits 6 and 7
                      SenseCase{{0x1C}, 0, 0}, SenseCase{{0x74}, 14, 16},  // CTRL: group 14
                      SenseCase{{}, 16, 0}));

TEST_F(KbTest, SenseOfGroup16CallsTheBiosWithAl10h) {
    // 16 is the highest group accepted. The group travels in AL beside function 04h in AH, hence
    // 0410h.
    EXPECT_EQ(kb_sense(16), 0);
    EXPECT_EQ(interrupts(), (std::vector<std::pair<uint8_t, uint16_t>>{{0x18, 0x0410}}));
}

TEST_F(KbTest, GroupsOutsideTheMatrixGiveMinusOneWithoutACall) {
    // Keys are held so that a group cut down to its low byte would show: 256 would become group 0
    // and give 1 for ESC instead of -1.
    hold({0x00, 0x1C, 0x3B});
    for (int16_t g :
         {int16_t(17), int16_t(-1), int16_t(255), int16_t(256), int16_t(-32768), int16_t(32767)})
        EXPECT_EQ(kb_sense(g), -1) << g;
    EXPECT_TRUE(interrupts().empty());
}

TEST_F(KbTest, EachSenseReadsTheMatrixAfresh) {
    hold({0x3C});
    EXPECT_EQ(kb_sense(7), 16);
    m->keyboard().key_up(0x3C);
    EXPECT_EQ(kb_sense(7), 0);
    EXPECT_EQ(interrupts(),
              (std::vector<std::pair<uint8_t, uint16_t>>{{0x18, 0x0407}, {0x18, 0x0407}}));
}

TEST_F(KbTest, APressReleasedBeforeTheSenseIsNotSeen) {
    m->keyboard().key_down(0x1C);
    m->keyboard().key_up(0x1C);
    EXPECT_EQ(kb_sense(3), 0);
}

// ---------------------------------------------------------------- DOS input

TEST_F(KbTest, FlushEmptiesTheTypeAheadBuffer) {
    type("abc");
    kb_flush();
    EXPECT_FALSE(m->keyboard().has_char());
    // AH = 0Ch empties the buffer, and AL = 00h names no input function to run afterwards.
    EXPECT_EQ(interrupts(), (std::vector<std::pair<uint8_t, uint16_t>>{{0x21, 0x0C00}}));
}

TEST_F(KbTest, FlushLeavesTheKeyMatrixAlone) {
    hold({0x1C});
    kb_flush();
    EXPECT_EQ(kb_sense(3), 16);
}

TEST_F(KbTest, InkeyWithNothingTypedGivesZeroAtOnce) {
    int64_t before = m->now_ns();
    // Only the low byte carries the character, so the high byte is left out of the comparison.
    EXPECT_EQ(kb_inkey() & 0xFF, 0);
    EXPECT_EQ(m->now_ns() - before, m->costs().dos_call_ns);  // no wait, just the call
    ASSERT_EQ(interrupts().size(), 1u);
    EXPECT_EQ(interrupts()[0].first, 0x21);
    EXPECT_EQ(interrupts()[0].second >> 8, 0x06);
}

TEST_F(KbTest, InkeyTakesTypedCharactersOneAtATime) {
    type("xy");
    EXPECT_EQ(kb_inkey() & 0xFF, 'x');
    EXPECT_EQ(kb_inkey() & 0xFF, 'y');
    EXPECT_EQ(kb_inkey() & 0xFF, 0);
    m->keyboard().type(0x00);  // a typed code 0 reads like nothing
    EXPECT_EQ(kb_inkey() & 0xFF, 0);
    EXPECT_FALSE(m->keyboard().has_char());
}

TEST_F(KbTest, GetchWaitsForTheNextTypedCharacter) {
    type("old");  // typed before the call: lost
    type_later('k', 2 * pc98::kNsPerSecond);
    EXPECT_EQ(kb_getch(), 'k');
    EXPECT_EQ(typed_at_ns, 2 * pc98::kNsPerSecond);
    EXPECT_GE(m->now_ns(), 2 * pc98::kNsPerSecond);
    EXPECT_FALSE(m->keyboard().has_char());
    // Function 0Ch with AL = 08h flushes first and then waits for a character without echo, which
    // is why "old" never comes back.
    EXPECT_EQ(interrupts(), (std::vector<std::pair<uint8_t, uint16_t>>{{0x21, 0x0C08}}));
}

TEST_F(KbTest, GetchWithNoInputPossibleStopsTheMachineInsteadOfHanging) {
    type("lost");
    // The flush drops "lost" and no hook is set to type anything more, so the wait could never
    // end; the machine throws instead.
    EXPECT_THROW(kb_getch(), pc98::MachineStop);
}

}  // namespace
