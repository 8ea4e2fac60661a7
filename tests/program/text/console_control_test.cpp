/*
 * Checks the escape sequences that the program's text calls send, and what the emulated console
 * makes of them. A tap on the console collects the bytes sent, and with each byte the length of
 * the event trace at that moment, so text output can be ordered against interrupts. Table tests
 * compare return values and exact bytes for cursor position, colour and the two switches. The cls
 * tests start with something on both the text and the graphics screen and check which one
 * survives.
 */
#include "text/console_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/lio.h"
#include "gfx/lio_gate.h"
#include "machine/services.h"
#include "support/machine_fixture.h"

namespace {

using namespace prog;

class TextControl : public testing_support::MachineFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        m->console().set_byte_tap([this](uint8_t b) {
            sent.push_back(char(b));
            trace_index_of_byte.push_back(events.size());
        });
    }
    // Virtual time of `calls` output calls writing `bytes` bytes in all.
    int64_t output_cost(int calls, int bytes) const {
        // Cost has a fixed part per call and a part per byte, so elapsed time reveals how many
        // calls were used: 8 bytes sent in two calls cost more than in one.
        return calls * m->costs().runtime_call_ns + bytes * m->costs().console_byte_ns;
    }
    std::string sent;
    std::vector<size_t> trace_index_of_byte;  // how many trace events preceded each byte
};

TEST_F(TextControl, ColourDigitsAreTheSgrOrderOfTheColourCodes) {
    // The length is given explicitly, so the test does not depend on a terminating zero.
    EXPECT_EQ(std::string(color_digits, 8), "04152637");
    // The code's three bits rotated one place towards bit 0.
    for (int code = 0; code < 8; ++code) {
        // Code 1 has its only bit moved to the top and becomes 4; code 6 (110) becomes 3 (011).
        int rotated = (code >> 1) | ((code & 1) << 2);
        EXPECT_EQ(color_digits[code], char('0' + rotated)) << code;
    }
}

struct LocateCase {
    // Columns and rows count from 0 here, while the sequence counts from 1 and puts the row first:
    // column 24, row 15 is sent as 16;25.
    int16_t column, row;
    int16_t result;
    const char* bytes;
};

class TxtLocate : public TextControl, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(TxtLocate, SendsRowThenColumnFromOne) {
    const LocateCase& c = GetParam();
    EXPECT_EQ(txt_locate(c.column, c.row), c.result);
    EXPECT_EQ(sent, c.bytes);
}

// The corners 0,0 and 79,24 are the last accepted values; one step beyond in either direction
// gives -1 and sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, TxtLocate,
    ::testing::Values(LocateCase{0, 0, 1, "\x1b[1;1H"}, LocateCase{79, 24, 1, "\x1b[25;80H"},
                      LocateCase{10, 0, 1, "\x1b[1;11H"}, LocateCase{24, 15, 1, "\x1b[16;25H"},
                      LocateCase{80, 0, -1, ""}, LocateCase{0, 25, -1, ""},
                      LocateCase{-1, 3, -1, ""}, LocateCase{3, -1, -1, ""},
                      LocateCase{-32768, 0, -1, ""}, LocateCase{0, 32767, -1, ""}));

TEST_F(TextControl, LocateMovesTheConsoleCursor) {
    txt_locate(24, 15);
    EXPECT_EQ(m->console().cursor_column(), 24);
    EXPECT_EQ(m->console().cursor_row(), 15);
}

struct ColorCase {
    int16_t kind, colour;
    int16_t result;
    const char* bytes;
    // Built from the colour code in the top three bits, plus 1 for visible, 2 for blinking and 4
    // for reversed. Kind 1 with colour 6 gives C0h + 4 + 1 = C5h. Refused cases keep the 27h set
    // up beforehand.
    uint8_t attribute;  // the console's afterwards
};

class TxtColor : public TextControl, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(TxtColor, SendsTheResetThenOneColourSequence) {
    const ColorCase& c = GetParam();
    m->console().write(0x1B);  // leave the console blinking reversed blue first
    for (char b : std::string("[5;7;34m")) m->console().write(uint8_t(b));
    // The lead-in passed through the tap too and must not count as the program's output.
    sent.clear();
    int64_t before = m->now_ns();
    EXPECT_EQ(txt_color(c.kind, c.colour), c.result);
    EXPECT_EQ(sent, c.bytes);
    EXPECT_EQ(m->console().attribute(), c.attribute);
    if (c.result == 1) {
        // Two output calls: the reset, then the colour.
        EXPECT_EQ(m->now_ns() - before, output_cost(2, int(sent.size())));
    } else {
        // A refused call makes no output call at all, so no virtual time passes.
        EXPECT_EQ(m->now_ns(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TxtColor,
    ::testing::Values(
        ColorCase{0, 7, 1, "\x1b[m\x1b[37m", 0xE1}, ColorCase{0, 2, 1, "\x1b[m\x1b[31m", 0x41},
        ColorCase{0, 0, 1, "\x1b[m\x1b[30m", 0x01}, ColorCase{0, 1, 1, "\x1b[m\x1b[34m", 0x21},
        ColorCase{1, 6, 1, "\x1b[m\x1b[43m", 0xC5}, ColorCase{1, 3, 1, "\x1b[m\x1b[45m", 0x65},
        ColorCase{2, 7, 1, "\x1b[m\x1b[5;37m", 0xE3}, ColorCase{2, 2, 1, "\x1b[m\x1b[5;31m", 0x43},
        ColorCase{2, 5, 1, "\x1b[m\x1b[5;36m", 0xA3}, ColorCase{2, 4, 1, "\x1b[m\x1b[5;32m", 0x83},
        ColorCase{3, 7, -1, "", 0x27}, ColorCase{0, 8, -1, "", 0x27},
        ColorCase{-1, 0, -1, "", 0x27}, ColorCase{0, -1, -1, "", 0x27}));

struct SwitchCase {
    // Lets both switches share one table, as they take the same argument and differ only in the
    // sequence's number.
    int16_t (*op)(int16_t);
    int16_t state;
    int16_t result;
    const char* bytes;
};

class TxtSwitch : public TextControl, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(TxtSwitch, SendsHForZeroAndLForOne) {
    const SwitchCase& c = GetParam();
    EXPECT_EQ(c.op(c.state), c.result);
    EXPECT_EQ(sent, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, TxtSwitch,
                         ::testing::Values(SwitchCase{txt_cursor, 0, 1, "\x1b[>5h"},
                                           SwitchCase{txt_cursor, 1, 1, "\x1b[>5l"},
                                           SwitchCase{txt_cursor, 2, -1, ""},
                                           SwitchCase{txt_cursor, -1, -1, ""},
                                           SwitchCase{txt_fkey_line, 0, 1, "\x1b[>1h"},
                                           SwitchCase{txt_fkey_line, 1, 1, "\x1b[>1l"},
                                           SwitchCase{txt_fkey_line, -1, -1, ""},
                                           SwitchCase{txt_fkey_line, 2, -1, ""}));

TEST_F(TextControl, SwitchesReachTheConsole) {
    txt_cursor(0);
    txt_fkey_line(0);
    // The sense is reversed from what the letters suggest: h, sent for 0, hides, and l, sent for
    // 1, shows.
    EXPECT_FALSE(m->console().cursor_visible());
    EXPECT_FALSE(m->console().function_key_line());
    txt_cursor(1);
    txt_fkey_line(1);
    EXPECT_TRUE(m->console().cursor_visible());
    EXPECT_TRUE(m->console().function_key_line());
}

// ---------------------------------------------------------------- cls

class Cls : public TextControl {
protected:
    void SetUp() override {
        TextControl::SetUp();
        // The graphics clear goes through the LIO interrupts, so they must be set up first. A
        // fatal failure here keeps the test body from running.
        ASSERT_EQ(lio_init(), 1);
        svc::printf("hello");
        svc::pokeb(pc98::map::kPlaneB, 0, 0xFF);  // some blue on the graphics screen
        // The set-up has itself printed text and raised interrupts, so all three records are
        // emptied to leave only what cls does.
        sent.clear();
        events.clear();
        trace_index_of_byte.clear();
    }
    // The top left cell still holds the first letter of "hello".
    bool text_kept() const { return m->console().code_at(0, 0) == 'h'; }
    bool graphics_kept() const { return m->memory().read8(pc98::map::kPlaneB, 0) == 0xFF; }
    int lio_clears() const {
        int n = 0;
        // Counts by interrupt number alone; AX is ignored.
        for (auto [num, ax] : interrupts()) n += num == LIO_CLS;
        return n;
    }
};

TEST_F(Cls, Mode1ClearsTheTextScreenOnly) {
    cls(1);
    EXPECT_EQ(sent, "\x1b*");
    EXPECT_FALSE(text_kept());
    EXPECT_TRUE(graphics_kept());
    EXPECT_EQ(lio_clears(), 0);
}

TEST_F(Cls, Mode2ClearsTheGraphicsScreenOnly) {
    cls(2);
    EXPECT_EQ(sent, "");
    EXPECT_TRUE(text_kept());
    EXPECT_EQ(lio_clears(), 1);
    EXPECT_FALSE(graphics_kept());
}

TEST_F(Cls, Mode3ClearsTextFirstThenGraphics) {
    cls(3);
    EXPECT_EQ(sent, "\x1b*");
    EXPECT_FALSE(text_kept());
    EXPECT_FALSE(graphics_kept());
    // Fatal, because the search below has no end condition of its own and relies on the call being
    // in the trace.
    ASSERT_EQ(lio_clears(), 1);
    // Both text bytes went out before the graphics ROM was called.
    size_t lio_index = 0;
    while (events[lio_index].kind != pc98::TraceKind::Int || events[lio_index].n != LIO_CLS)
        ++lio_index;
    // The stored value is the number of events before the byte. If the clear is event 0, a byte
    // sent earlier has 0 and one sent after it has at least 1.
    for (size_t i : trace_index_of_byte) EXPECT_LE(i, lio_index);
}

TEST_F(Cls, OtherModesDoNothing) {
    // 259 is 0103h, whose low byte is 3; it must not be taken for mode 3, so the whole 16-bit
    // value counts.
    for (int16_t mode : {int16_t(0), int16_t(4), int16_t(-1), int16_t(-32768), int16_t(259)}) {
        int64_t before = m->now_ns();
        cls(mode);
        EXPECT_EQ(m->now_ns(), before) << mode;
    }
    EXPECT_EQ(sent, "");
    EXPECT_TRUE(interrupts().empty());
    EXPECT_TRUE(text_kept());
    EXPECT_TRUE(graphics_kept());
}

TEST_F(Cls, TheGraphicsClearPutsNothingIntoTheParameterBlock) {
    // A copy of the block's first 64 bytes, taken after lio_init has run, to compare with the same
    // bytes after the clear.
    std::vector<uint8_t> block(64);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = m->memory().read8(lio_work_seg, uint16_t(i));
    events.clear();
    cls(2);
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_EQ(m->memory().read8(lio_work_seg, uint16_t(i)), block[i]) << i;
    for (const auto& e : events) EXPECT_NE(e.kind, pc98::TraceKind::Out);
}

}  // namespace
