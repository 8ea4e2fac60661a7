/*
 * Checks the keyboard model at three levels: the matrix of held keys, the queue of typed
 * characters, and the table that turns key names into codes and back. The fixture drives the
 * keyboard inside a whole machine, so the same state can be read directly or through the BIOS
 * interrupt. Held keys and typed characters are driven by separate calls: key_down and key_up
 * change the matrix, type and take_char the queue. The name tests need no machine.
 */
#include "pc98/keyboard.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pc98/key_names.h"
#include "pc98/machine.h"

namespace {

using pc98::key_code;
using pc98::key_name;

class KeyboardTest : public ::testing::Test {
protected:
    pc98::Machine m;
    // Bound to the keyboard inside m, so m has to stay declared first: members are initialised in
    // order of declaration.
    pc98::Keyboard& kb = m.keyboard();
};

// A code splits into group (code / 8) and bit (code % 8). 3Bh is 59 = 7 * 8 + 3, so it shows in
// group 7 as 08h; 3Ch is the next bit, 10h, and both held read 18h.
TEST_F(KeyboardTest, GroupHoldsTheBitsOfItsHeldKeys) {
    for (int g = 0; g < pc98::Keyboard::kGroups; ++g) EXPECT_EQ(kb.group(uint8_t(g)), 0) << g;
    kb.key_down(0x3B);  // left
    EXPECT_EQ(kb.group(7), 0x08);
    kb.key_down(0x3C);  // right
    EXPECT_EQ(kb.group(7), 0x18);
    kb.key_up(0x3B);
    EXPECT_EQ(kb.group(7), 0x10);
    kb.key_down(0x74);  // CTRL, the last key of the matrix: group 14, bit 4
    EXPECT_EQ(kb.group(14), 0x10);
    EXPECT_EQ(kb.group(6), 0);
    EXPECT_EQ(kb.group(17), 0);  // past the matrix
    EXPECT_EQ(kb.group(255), 0);
}

TEST_F(KeyboardTest, CodesPastTheMatrixAreIgnored) {
    // 88h is 17 * 8, the first code past the last group. Every group is then read, so a stray code
    // that landed on another key would show.
    kb.key_down(0x88);
    kb.key_down(0xFF);
    for (int g = 0; g < pc98::Keyboard::kGroups; ++g) EXPECT_EQ(kb.group(uint8_t(g)), 0) << g;
    EXPECT_FALSE(kb.held(0x88));
}

// A sense shows what is held at that moment, nothing of what happened before it.
TEST_F(KeyboardTest, APressOverBeforeTheSenseIsNotSeen) {
    kb.key_down(0x1C);
    kb.key_up(0x1C);
    EXPECT_FALSE(kb.held(0x1C));
    EXPECT_EQ(kb.group(3), 0);
}

TEST_F(KeyboardTest, AKeyReadsHeldAtEverySenseWhileDownAndNotAfter) {
    // Code 0 is a real key, so it must not be taken to mean "no key".
    kb.key_down(0x00);
    EXPECT_EQ(kb.group(0), 0x01);
    EXPECT_EQ(kb.group(0), 0x01);  // a sense changes nothing
    kb.key_up(0x00);
    EXPECT_EQ(kb.group(0), 0);
}

TEST_F(KeyboardTest, ReleaseAllLetsEveryKeyGo) {
    // 34h lies in group 6 and 3Ah in group 7, so the release is checked across more than one
    // group.
    kb.key_down(0x34);
    kb.key_down(0x3A);
    EXPECT_EQ(kb.group(7), 0x04);  // UP
    kb.release_all();
    EXPECT_FALSE(kb.held(0x34));
    EXPECT_EQ(kb.group(6), 0);
    EXPECT_EQ(kb.group(7), 0);
}

TEST_F(KeyboardTest, TypeAheadKeepsSixteenCharactersInOrder) {
    EXPECT_FALSE(kb.has_char());
    EXPECT_EQ(kb.take_char(), -1);
    // Sends 'a' to 't'. The first sixteen, 'a' to 'p', stay and the newest are lost, so a full
    // queue never overwrites what is waiting.
    for (int i = 0; i < 20; ++i) kb.type(uint8_t('a' + i));
    EXPECT_EQ(kb.chars_waiting(), pc98::Keyboard::kTypeAhead);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kb.take_char(), 'a' + i);
    EXPECT_EQ(kb.take_char(), -1);  // the four beyond the buffer were dropped
}

TEST_F(KeyboardTest, TypeAheadWrapsAroundAndFlushEmptiesIt) {
    // Thirty characters pass through sixteen places, ten at a time, so places must be reused
    // without the order changing.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i) kb.type(uint8_t('0' + i));
        for (int i = 0; i < 10; ++i) ASSERT_EQ(kb.take_char(), '0' + i);
    }
    // Emptiness can't be judged by a zero character; take_char reports it as -1, outside the range
    // of a byte.
    kb.type(0x00);  // a character with code 0 is a character
    EXPECT_TRUE(kb.has_char());
    kb.type('x');
    kb.flush();
    EXPECT_FALSE(kb.has_char());
    EXPECT_EQ(kb.take_char(), -1);
    kb.type('y');
    EXPECT_EQ(kb.take_char(), 'y');
}

TEST_F(KeyboardTest, TheBiosSensesThroughInt18) {
    kb.key_down(0x1C);
    pc98::Regs r;
    // AH = 04h selects the sense and AL the group. 1Ch is group 3, bit 4, so AH comes back as 10h.
    // The answer overwrites the function number, which is why AX is loaded again before the next
    // call.
    r.ax = 0x0403;
    m.software_interrupt(0x18, r);
    EXPECT_EQ(r.ah(), 0x10);
    r.ax = 0x0400;
    m.software_interrupt(0x18, r);
    EXPECT_EQ(r.ah(), 0x00);
}

// ---------------------------------------------------------------- key names

struct NameCase {
    const char* name;
    int code;  // -1: not a key
};

class KeyNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(KeyNames, NameGivesCode) {
    auto code = key_code(GetParam().name);
    if (GetParam().code < 0) {
        EXPECT_FALSE(code.has_value());
    } else {
        // An assertion that ends the test here, since the next line dereferences the optional.
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, GetParam().code);
    }
}

// Letter case doesn't matter, and two names may share a code, as Return and ENTER do. A code may
// also be written as 0x with one or two hex digits, up to 87h; anything left over, such as a
// leading space or a third digit, makes the whole name fail.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyNames,
    ::testing::Values(
        NameCase{"ESC", 0x00}, NameCase{"esc", 0x00}, NameCase{"Return", 0x1C},
        NameCase{"SPACE", 0x34}, NameCase{"LEFT", 0x3B}, NameCase{"RIGHT", 0x3C},
        NameCase{"UP", 0x3A}, NameCase{"DOWN", 0x3D}, NameCase{"A", 0x1D}, NameCase{"z", 0x29},
        NameCase{"Q", 0x10}, NameCase{"1", 0x01}, NameCase{"0", 0x0A}, NameCase{"F1", 0x62},
        NameCase{"f10", 0x6B}, NameCase{"BS", 0x0E}, NameCase{"TAB", 0x0F}, NameCase{"SHIFT", 0x70},
        NameCase{"CAPS", 0x71}, NameCase{"KANA", 0x72}, NameCase{"GRPH", 0x73},
        NameCase{"CTRL", 0x74}, NameCase{"INS", 0x38}, NameCase{"DEL", 0x39},
        NameCase{"HOME", 0x3E}, NameCase{"HELP", 0x3F}, NameCase{"ROLLUP", 0x36},
        NameCase{"ROLLDOWN", 0x37}, NameCase{"XFER", 0x35}, NameCase{"NFER", 0x51},
        NameCase{"STOP", 0x60}, NameCase{"COPY", 0x61}, NameCase{"VF1", 0x52},
        NameCase{"VF5", 0x56}, NameCase{"KP0", 0x4E}, NameCase{"KP7", 0x42}, NameCase{"KP9", 0x44},
        NameCase{"KPPLUS", 0x49}, NameCase{"KPMINUS", 0x40}, NameCase{"KPMUL", 0x45},
        NameCase{"KPDIV", 0x41}, NameCase{"KPEQ", 0x4D}, NameCase{"KPCOMMA", 0x4F},
        NameCase{"KPDOT", 0x50}, NameCase{"MINUS", 0x0B}, NameCase{"YEN", 0x0D},
        NameCase{"AT", 0x1A}, NameCase{"UNDERSCORE", 0x33}, NameCase{"ENTER", 0x1C},
        NameCase{"0x1C", 0x1C}, NameCase{"0X3b", 0x3B}, NameCase{"0x0", 0x00},
        NameCase{"0x87", 0x87},  // the last position of the matrix
        NameCase{"0x88", -1}, NameCase{"0xFF", -1}, NameCase{"0x", -1}, NameCase{"0x123", -1},
        NameCase{"0xG1", -1}, NameCase{"", -1}, NameCase{"ESCX", -1}, NameCase{"F11", -1},
        NameCase{"KP", -1}, NameCase{" ESC", -1}));

// Goes from code to name to code, because the other direction isn't unique: of several names for
// one code, key_name can return only one.
TEST(KeyNamesRoundTrip, EveryNamedCodeReadsBackAndNamesAreUnique) {
    std::set<std::string> seen;
    int named = 0;
    for (int code = 0; code < 256; ++code) {
        const char* name = key_name(uint8_t(code));
        if (!name) continue;
        ++named;
        EXPECT_TRUE(seen.insert(name).second) << name;
        auto back = key_code(name);
        ASSERT_TRUE(back.has_value()) << name;
        EXPECT_EQ(*back, code) << name;
    }
    // Without this, a key_name that returned null for every code would skip the whole loop and
    // pass.
    EXPECT_GT(named, 0);
}

TEST(KeyNamesRoundTrip, GapsOfTheKeyCodeTableHaveNoName) {
    // Both ends of each gap are probed. 75h and 87h lie inside the matrix yet have no name,
    // although key_code accepts "0x87".
    for (int code : {0x57, 0x5F, 0x6C, 0x6F, 0x75, 0x87, 0x88, 0xFF})
        EXPECT_EQ(key_name(uint8_t(code)), nullptr) << code;
    // And the whole table of the keyboard is named: 00h-56h, 60h-6Bh, 70h-74h.
    for (int code = 0; code <= 0x56; ++code) EXPECT_NE(key_name(uint8_t(code)), nullptr) << code;
    for (int code = 0x60; code <= 0x6B; ++code) EXPECT_NE(key_name(uint8_t(code)), nullptr) << code;
    for (int code = 0x70; code <= 0x74; ++code) EXPECT_NE(key_name(uint8_t(code)), nullptr) << code;
}

}  // namespace
