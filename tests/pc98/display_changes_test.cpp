// The machine's marks of what it changed on the display: every write path marks exactly the
// graphics lines and text rows it touched, and a change of palette or line mode marks all.
#include "pc98/display_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc98/machine.h"
#include "support/machine_fixture.h"
#include "support/temp_folder.h"

namespace {

using pc98::DisplayChanges;
using testing_support::TempFolder;

// Linear 30000h, outside the text cells and the graphics planes, so filling a parameter block
// leaves no marks on the display.
constexpr uint16_t kBlockSeg = 0x3000;  // where the tests keep graphics ROM parameter blocks

// What is marked, as lists: graphics lines, text rows, and whether all is.
struct Marks {
    // Both lists rise from the lowest number, because marks_of scans upwards. Equality compares
    // them element by element, so expected lists must be written in the same order: {0, 399}, not
    // {399, 0}.
    std::vector<int> lines, rows;
    // When this is set the lists stay empty, so an expected value of {.all = true} matches.
    bool all = false;
    bool operator==(const Marks&) const = default;
};

// Turns the marks into comparable lists by asking about every line and row. It returns early when
// everything is marked; otherwise the lists would fill with all lines and rows and no longer equal
// {.all = true}.
Marks marks_of(const DisplayChanges& c) {
    Marks m;
    m.all = c.all();
    if (m.all) return m;
    for (int y = 0; y < DisplayChanges::kGraphicsLines; ++y)
        if (c.line(y)) m.lines.push_back(y);
    for (int r = 0; r < DisplayChanges::kTextRows; ++r)
        if (c.text_row(r)) m.rows.push_back(r);
    return m;
}

std::string show(const Marks& m) {
    if (m.all) return "all";
    std::string s = "lines";
    for (int y : m.lines) s += " " + std::to_string(y);
    s += "; rows";
    for (int r : m.rows) s += " " + std::to_string(r);
    return s;
}

// A booted machine with one drive, and helpers that reach the display by the graphics interrupts,
// the console or plain stores. Table tests call SetUp again for each case, so their actions must
// go through m and not keep anything from the machine before it.
class DisplayChangesTest : public testing_support::MachineFixture {
protected:
    void SetUp() override {
        boot({.drives = {{'A', folder.drive().string()}}});
        // Points vectors A0h to AFh at segment F990h, taking each offset from a table there with
        // four bytes per entry. For A6h, i is 6 and the offset word is read at 0006h + 24 = 001Eh.
        // The helpers below raise these interrupts, so this has to come first.
        for (int i = 0; i < 16; ++i)
            m->set_vector(uint8_t(0xA0 + i),
                          {0xF990, m->memory().read16(0xF990, uint16_t(0x0006 + 4 * i))});
        m->memory().display_changes().take();  // what power-on drew
    }

    void b8(int i, int v) { m->memory().write8(kBlockSeg, uint16_t(i), uint8_t(v)); }
    void b16(int i, int v) { m->memory().write16(kBlockSeg, uint16_t(i), uint16_t(v)); }
    // DS is the only register set here: the arguments travel in the block at offset 0, which the
    // caller must have filled beforehand.
    void lio(uint8_t n) {
        pc98::Regs r;
        r.ds = kBlockSeg;
        m->software_interrupt(n, r);
    }
    void pset(int x, int y, int colour) {
        b16(0, x), b16(2, y), b8(4, colour);
        lio(0xA6);
    }
    void palette(int index, int red_blue, int green) {
        b8(0, index), b8(1, red_blue), b8(2, green);
        lio(0xA4);
    }
    // 0 selects the 200-line mode. 1 is the mode the machine starts in, so setting it on a fresh
    // machine changes nothing.
    void screen(int lines400) {
        b8(0, lines400);
        lio(0xA1);
    }
    void text(const std::string& s) {
        for (char c : s) m->console().write(uint8_t(c));
    }
    // The marks an action leaves, parameter block stores aside (they are not display memory).
    Marks after(const std::function<void()>& action) {
        // Drops whatever earlier steps marked, so that the result holds the marks of the action
        // alone.
        m->memory().display_changes().take();
        action();
        return marks_of(m->memory().display_changes().take());
    }

    TempFolder folder;
};

TEST_F(DisplayChangesTest, EachWriteMarksWhatItTouched) {
    struct Case {
        const char* what;
        std::function<void()> action;
        Marks expected;
    };
    const Case cases[] = {
        {"a pixel on line 123", [this] { pset(300, 123, 7); }, {{123}, {}}},
        {"a pixel off the screen", [this] { pset(700, 123, 7); }, {}},
        {"a byte in the red plane, line 7",
         [this] { m->memory().write8(0xB000, 7 * 80 + 79, 0xFF); },
         {{7}, {}}},
        {"a byte in the intensity plane, last line",
         [this] { m->memory().write8(0xE000, 399 * 80, 1); },
         {{399}, {}}},
        {"a word across two lines of the blue plane",
         [this] { m->memory().write16(0xA800, 80 * 2 - 1, 0xFFFF); },
         {{1, 2}, {}}},
        {"a byte past the shown part of a plane",
         [this] { m->memory().write8(0xB800, 32000, 1); },
         {}},
        {"a code word in row 5",
         [this] { m->memory().write16(0xA000, 5 * 160 + 2, 'A'); },
         {{}, {5}}},
        {"an attribute in row 24",
         [this] { m->memory().write8(0xA200, 24 * 160, 0x41); },
         {{}, {24}}},
        {"a byte past the text screen", [this] { m->memory().write8(0xA000, 4000, 1); }, {}},
        {"a byte of the program's data", [this] { m->memory().write8(0x1800, 0, 1); }, {}},
        {"a palette entry changed", [this] { palette(3, 0x5A, 0x0F); }, {.all = true}},
        {"a palette entry set to what it is", [this] { palette(0, 0, 0); }, {}},
        {"the line mode changed", [this] { screen(0); }, {.all = true}},
        {"the line mode set to what it is", [this] { screen(1); }, {}},
        {"a character typed at the cursor", [this] { text("A"); }, {{}, {0}}},
        {"a line feed moves the cursor down", [this] { text("\n"); }, {{}, {0, 1}}},
        {"the cursor hidden", [this] { text("\x1b[>5h"); }, {{}, {0}}},
        {"the function-key line hidden", [this] { text("\x1b[>1h"); }, {{}, {24}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh machine for each case: the "set to what it is" cases depend on the power-on
        // palette and line mode, and the cursor cases on a cursor at the top left.
        SetUp();
        Marks got = after(c.action);
        EXPECT_EQ(got, c.expected) << show(got);
    }
}

// The blocks of memory marked written (Memory::take_written, which run-ahead's way back
// copies instead of the whole memory): every byte an action changes lies in a block it marked,
// whichever path wrote it.
TEST_F(DisplayChangesTest, EveryByteAWriteChangesLiesInABlockMarkedWritten) {
    // Block layout: four corner words at offsets 0 to 6, then bytes for the colour, the kind (0 a
    // line, 2 a filled box) and a zero.
    auto shape = [this](int x1, int y1, int x2, int y2, int colour, int kind) {
        b16(0, x1), b16(2, y1), b16(4, x2), b16(6, y2), b8(8, colour), b8(9, kind), b8(10, 0);
        lio(0xA7);
    };
    struct Case {
        const char* what;
        std::function<void()> action;
    };
    const Case cases[] = {
        {"pixels", [&] { pset(300, 123, 7), pset(639, 399, 5); }},
        {"a sloping line", [&] { shape(0, 0, 639, 399, 6, 0); }},
        {"a filled box (spans of rows)", [&] { shape(10, 100, 600, 140, 3, 2); }},
        {"a short bar", [&] { shape(100, 50, 130, 52, 4, 2); }},
        {"the screen cleared", [&] { shape(0, 0, 639, 399, 7, 2), lio(0xA5); }},
        {"bytes and words stored",
         [&] {
             m->memory().write8(0xB000, 7 * 80 + 79, 0xFF);
             m->memory().write16(0xA800, 80 * 2 - 1, 0xFFFF);
             // Linear 18000h is not display memory: written blocks cover such stores too, while
             // the display marks ignore them.
             m->memory().write8(0x1800, 0, 1);
         }},
        {"text, scrolled",
         [&] { text("AB\x82\xa0\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nC"); }},
        {"a full-width character broken", [&] { text("\x1b[9;79H\x82\xa0\x1b[9;80HB"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The copy and the discarded marks must describe the same moment, so nothing may write to
        // memory between these two steps and the action.
        const std::vector<uint8_t> before(m->memory().raw(), m->memory().raw() + pc98::kMemorySize);
        (void)m->memory().take_written();
        c.action();
        const pc98::Memory::WrittenBlocks written = m->memory().take_written();
        int changed = 0;
        // The check runs one way: a changed byte in an unmarked block fails, while a marked block
        // whose bytes kept their values is accepted. Block b is bit b % 64 of word b / 64, so
        // block 129 is bit 1 of word 2.
        for (uint32_t a = 0; a < pc98::kMemorySize; ++a) {
            if (m->memory().raw()[a] == before[a]) continue;
            ++changed;
            const uint32_t b = a / pc98::Memory::kWrittenBlockBytes;
            ASSERT_TRUE(written[b / 64] >> (b % 64) & 1) << "a byte changed at " << a;
        }
        // Without a changed byte the loop above would pass having checked nothing.
        EXPECT_GT(changed, 0) << "the action changed something";
    }
}

TEST_F(DisplayChangesTest, ADosReadMarksTheBlocksItFilledWritten) {
    TempFolder::put(folder.drive() / "data.bin", std::string(3000, '\x5A'));
    int h = m->dos().open("DATA.BIN", 1);
    ASSERT_GE(h, pc98::Dos::kFirstFile);
    (void)m->memory().take_written();
    // DOS function 3Fh reads from the handle in BX up to CX bytes into DS:DX, and returns the
    // number read in AX.
    pc98::Regs r;
    r.ax = 0x3F00;
    r.bx = uint16_t(h);
    r.cx = 3000;
    r.dx = 0x0400;
    r.ds = 0x2000;  // linear 20400h on: blocks 129 to 131
    m->software_interrupt(0x21, r);
    ASSERT_EQ(r.ax, 3000);
    const pc98::Memory::WrittenBlocks written = m->memory().take_written();
    for (uint32_t b = 0x20400 / 1024; b <= (0x20400 + 2999) / 1024; ++b)
        EXPECT_TRUE(written[b / 64] >> (b % 64) & 1) << "block " << b;
}

// The cursor stays where it was in these, so only the cells written mark their row.
TEST_F(DisplayChangesTest, TextWhereTheCursorStaysMarksTheRowsOfItsCells) {
    struct Case {
        const char* what;
        const char* before;  // sent before the marks are taken
        const char* text;
        Marks expected;
    };
    // In the first case the cursor waits in the last column after the character instead of
    // wrapping. In the second it stands on the right half of the character, and overwriting that
    // also blanks the left half, in the same row.
    const Case cases[] = {
        {"a character into the last column", "\x1b[4;80H", "A", {{}, {3}}},
        {"the left half of a full-width character overwritten from the last column",
         "\x1b[9;79H\x82\xa0\x1b[9;80H",
         "B",
         {{}, {8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        text(c.before);
        // A cursor that moved would mark rows by itself and could hide a missing mark for the
        // cells, so the position is compared afterwards.
        const int column = m->console().cursor_column(), row = m->console().cursor_row();
        Marks got = after([&] { text(c.text); });
        EXPECT_EQ(got, c.expected) << show(got);
        EXPECT_EQ(m->console().cursor_column(), column);
        EXPECT_EQ(m->console().cursor_row(), row);
    }
}

TEST_F(DisplayChangesTest, ClearingA200LineScreenMarksItsLines) {
    // Done outside the action because a mode change marks everything, which would leave the lists
    // empty.
    screen(0);
    Marks got = after([&] { lio(0xA5); });
    // The lines are distinct and rising, so 200 of them ending at 199 can only be 0 to 199.
    EXPECT_EQ(got.lines.size(), 200u) << show(got);
    EXPECT_EQ(got.lines.back(), 199);
    EXPECT_TRUE(got.rows.empty());
}

TEST_F(DisplayChangesTest, ADosReadIntoAPlaneMarksTheLinesItFilled) {
    TempFolder::put(folder.drive() / "plane.bin", std::string(200, '\xFF'));
    int h = m->dos().open("PLANE.BIN", 1);
    ASSERT_GE(h, pc98::Dos::kFirstFile);
    Marks got = after([&] {
        pc98::Regs r;
        r.ax = 0x3F00;
        r.bx = uint16_t(h);
        r.cx = 1000;          // more than the file holds: only what was read is marked
        r.dx = 10 * 80 + 40;  // from the middle of line 10
        r.ds = 0xB800;
        m->software_interrupt(0x21, r);
        ASSERT_EQ(r.ax, 200);
    });
    EXPECT_EQ(got, (Marks{{10, 11, 12}, {}})) << show(got);
}

TEST(DisplayChangesRange, ARangeMarksTheLinesAndRowsItOverlaps) {
    struct Case {
        uint32_t a, len;
        Marks expected;
    };
    const Case cases[] = {
        {0x9FFF0, 0x20, {{}, {0}}},        // from below the text screen into it
        {0xA0000 + 159, 2, {{}, {0, 1}}},  // across two text rows
        {0xA2000 + 3999, 10, {{}, {24}}},  // the last attribute and past it
        {0xA8000 + 399 * 80,
         0x8000 - 399 * 80 + 1,
         {{0, 399}, {}}},      // blue line 399 on to red line 0
        {0xB0000 - 1, 1, {}},  // the blue plane past its shown part
        {0xE0000, 0, {}},      // nothing written
        {0xFFFF0, 0x10, {}},   // the top of memory
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "+" + std::to_string(c.len));
        DisplayChanges d;
        d.mark_range(c.a, c.len);
        Marks got = marks_of(d);
        EXPECT_EQ(got, c.expected) << show(got);
        EXPECT_EQ(d.any(), !(c.expected == Marks{}));
    }
    // A range over a whole plane and more marks every line of it.
    DisplayChanges d;
    // 9000h bytes run 1000h past the plane's 8000h into the next one. Planes share line numbers,
    // so the lines met again there do not raise the count above 400.
    d.mark_range(0xB0000, 0x9000);
    EXPECT_EQ(marks_of(d).lines.size(), 400u);
}

TEST(DisplayChangesTake, TakingClearsAndMergingAdds) {
    DisplayChanges d;
    d.mark_line(3);
    d.mark_text_row(2);
    DisplayChanges taken = d.take();
    EXPECT_FALSE(d.any());
    EXPECT_EQ(marks_of(taken), (Marks{{3}, {2}}));
    DisplayChanges more;
    more.mark_line(64);
    more.merge(taken);
    EXPECT_EQ(marks_of(more), (Marks{{3, 64}, {2}}));
    more.mark_all();
    // Neither was marked singly: after mark_all the single queries must answer true as well.
    EXPECT_TRUE(more.line(200) && more.text_row(20));
}

}  // namespace
