#include "pc98/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/machine.h"

namespace {

namespace text = pc98::text;

class ConsoleTest : public ::testing::Test {
protected:
    void send(std::string_view bytes) {
        for (char c : bytes) con.write(uint8_t(c));
    }
    uint16_t code(int column, int row) const { return con.code_at(column, row); }
    uint8_t attr(int column, int row) const { return con.attribute_at(column, row); }
    // The half-width characters of a row from `column` on, '.' for anything else.
    std::string row_text(int row, int column = 0, int n = text::kColumns) const {
        std::string s;
        for (int c = column; c < column + n; ++c) {
            uint16_t v = code(c, row);
            s += v >= 0x20 && v < 0x7F ? char(v) : '.';
        }
        return s;
    }
    void expect_cursor(int column, int row) const {
        EXPECT_EQ(con.cursor_column(), column);
        EXPECT_EQ(con.cursor_row(), row);
    }
    void expect_blank(int column, int row) const {
        EXPECT_EQ(code(column, row), text::kBlankCode) << column << "," << row;
        EXPECT_EQ(attr(column, row), text::kNormalWhite) << column << "," << row;
    }
    // Every row starts with a letter of its own: 'a' on row 0, 'b' on row 1, ...
    void mark_rows() {
        for (int r = 0; r < text::kRows; ++r) {
            send("\x1b[" + std::to_string(r + 1) + ";1H");
            if (r == text::kRows - 1 && con.function_key_line()) break;
            send(std::string(1, char('a' + r)));
        }
    }

    pc98::Machine m;
    pc98::Console& con = m.console();
};

TEST_F(ConsoleTest, PowersOnClearWithCursorAndFunctionKeyLineShown) {
    expect_cursor(0, 0);
    EXPECT_TRUE(con.cursor_visible());
    EXPECT_TRUE(con.function_key_line());
    EXPECT_FALSE(con.wrap_pending());
    EXPECT_EQ(con.attribute(), text::kNormalWhite);
    EXPECT_EQ(con.text_rows(), 24);
    for (int r = 0; r < text::kRows; ++r)
        for (int c = 0; c < text::kColumns; ++c) expect_blank(c, r);
    // The cells are where the display reads them.
    EXPECT_EQ(m.memory().read16(pc98::map::kTextCodeSeg, 2 * (80 * 24 + 79)), text::kBlankCode);
    EXPECT_EQ(m.memory().read8(pc98::map::kTextAttrSeg, 2 * (80 * 24 + 79)), text::kNormalWhite);
}

TEST_F(ConsoleTest, FunctionKeyLabelsForTenKeys) {
    for (int i = 0; i < text::kFunctionKeys; ++i) EXPECT_STRNE(con.function_key_label(i), "") << i;
    EXPECT_STREQ(con.function_key_label(-1), "");
    EXPECT_STREQ(con.function_key_label(10), "");
}

TEST_F(ConsoleTest, CharactersGoToTheCursorInTheCurrentAttribute) {
    send("\x1b[3;5HAB");
    EXPECT_EQ(code(4, 2), 'A');
    EXPECT_EQ(code(5, 2), 'B');
    EXPECT_EQ(attr(4, 2), text::kNormalWhite);
    expect_cursor(6, 2);
    send("\x1b[31mC");
    EXPECT_EQ(attr(6, 2), 0x41);  // red: colour code 2 in bits 5-7, shown
    // The memory written is the text screen and nothing else.
    EXPECT_EQ(m.memory().read16(pc98::map::kTextCodeSeg, 2 * (2 * 80 + 4)), 'A');
}

// ---------------------------------------------------------------- cursor address

struct LocateCase {
    const char* bytes;
    bool fkey_line;
    int column, row;
};

class ConsoleLocate : public ConsoleTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(ConsoleLocate, MovesTheCursor) {
    const LocateCase& c = GetParam();
    if (!c.fkey_line) send("\x1b[>1h");
    send("\x1b[10;10H");
    send(c.bytes);
    expect_cursor(c.column, c.row);
    EXPECT_FALSE(con.wrap_pending());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleLocate,
    ::testing::Values(
        LocateCase{"\x1b[1;1H", true, 0, 0},
        LocateCase{"\x1b[16;25H", true, 24, 15},  // row first, both from 1
        LocateCase{"\x1b[25;80H", false, 79, 24},
        LocateCase{"\x1b[25;80H", true, 79, 23},  // row 25 is the key line's
        LocateCase{"\x1b[H", true, 0, 0}, LocateCase{"\x1b[f", true, 0, 0},
        LocateCase{"\x1b[5H", true, 0, 4}, LocateCase{"\x1b[;7H", true, 6, 0},
        LocateCase{"\x1b[0;0H", true, 0, 0}, LocateCase{"\x1b[99;999H", false, 79, 24},
        LocateCase{"\x1b[99999999999999999999;1H", false, 0, 24}, LocateCase{"\x1b[3A", true, 9, 6},
        LocateCase{"\x1b[A", true, 9, 8}, LocateCase{"\x1b[40B", true, 9, 23},
        LocateCase{"\x1b[5C", true, 14, 9}, LocateCase{"\x1b[99D", true, 0, 9},
        LocateCase{"\x1b=\x25\x30", true, 16, 5},  // ESC = row+20h column+20h
        LocateCase{"\x1b[s\x1b[1;1H\x1b[u", true, 9, 9}, LocateCase{"\x1bM", true, 9, 8},
        LocateCase{"\x1b"
                   "D",
                   true, 9, 10},
        LocateCase{"\x1b"
                   "E",
                   true, 0, 10},
        LocateCase{"\r", true, 0, 9}, LocateCase{"\n", true, 9, 10}, LocateCase{"\b", true, 8, 9},
        LocateCase{"\t", true, 16, 9}, LocateCase{"\x1b[1;1H\b", true, 0, 0}));

// ---------------------------------------------------------------- attributes

struct SgrCase {
    const char* bytes;
    uint8_t attribute;
};

class ConsoleSgr : public ConsoleTest, public ::testing::WithParamInterface<SgrCase> {};

TEST_P(ConsoleSgr, SetsTheAttributeOfWhatFollows) {
    send("\x1b[m");
    send(GetParam().bytes);
    EXPECT_EQ(con.attribute(), GetParam().attribute);
    send("x");
    EXPECT_EQ(attr(0, 0), GetParam().attribute);
}

// Colour bits 5-7 are blue, red, green; SGR digits are red, green, blue.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleSgr,
    ::testing::Values(
        SgrCase{"\x1b[m", 0xE1}, SgrCase{"\x1b[0m", 0xE1}, SgrCase{"\x1b[30m", 0x01},
        SgrCase{"\x1b[31m", 0x41}, SgrCase{"\x1b[32m", 0x81}, SgrCase{"\x1b[33m", 0xC1},
        SgrCase{"\x1b[34m", 0x21}, SgrCase{"\x1b[35m", 0x61}, SgrCase{"\x1b[36m", 0xA1},
        SgrCase{"\x1b[37m", 0xE1}, SgrCase{"\x1b[41m", 0x45}, SgrCase{"\x1b[47m", 0xE5},
        SgrCase{"\x1b[44m", 0x25}, SgrCase{"\x1b[5;37m", 0xE3}, SgrCase{"\x1b[5;31m", 0x43},
        SgrCase{"\x1b[5;36m", 0xA3}, SgrCase{"\x1b[7m", 0xE5}, SgrCase{"\x1b[4m", 0xE9},
        SgrCase{"\x1b[8m", 0xE0}, SgrCase{"\x1b[31m\x1b[5m", 0x43},  // attributes add up
        SgrCase{"\x1b[5;31m\x1b[m", 0xE1},                           // until the reset
        SgrCase{"\x1b[5;31;0m", 0xE1},
        SgrCase{"\x1b[1;2;3;4;5;6;7;8;9;10;32m", 0xEE},  // past eight: ignored
        SgrCase{"\x1b[38m\x1b[99m", 0xE1}));

// ---------------------------------------------------------------- switches

TEST_F(ConsoleTest, CursorAndFunctionKeyLineSwitch) {
    send("\x1b[>5h");
    EXPECT_FALSE(con.cursor_visible());
    send("\x1b[>5l");
    EXPECT_TRUE(con.cursor_visible());
    send("\x1b[>1h");
    EXPECT_FALSE(con.function_key_line());
    EXPECT_EQ(con.text_rows(), 25);
    send("\x1b[>1l");
    EXPECT_TRUE(con.function_key_line());
    send("\x1b[>1;5h");
    EXPECT_FALSE(con.function_key_line());
    EXPECT_FALSE(con.cursor_visible());
    send("\x1b[>3h\x1b[>h\x1b[?5l\x1b[5l");  // modes it does not have change nothing
    EXPECT_FALSE(con.function_key_line());
    EXPECT_FALSE(con.cursor_visible());
    EXPECT_EQ(row_text(0, 0, 4), "    ");
}

TEST_F(ConsoleTest, FunctionKeyLineTakesRow25BackBlank) {
    send("\x1b[>1h");
    mark_rows();  // rows 0..24 marked, the cursor after 'y' on row 24
    expect_cursor(1, 24);
    send("\x1b[>1l");
    // The cursor's row became the key line's: the text moved up with the cursor.
    expect_cursor(1, 23);
    EXPECT_EQ(code(0, 0), 'b');
    EXPECT_EQ(code(0, 23), 'y');
    expect_blank(0, 24);
}

TEST_F(ConsoleTest, HidingTheFunctionKeyLineGivesABlankRow25) {
    send("\x1b[>1h");
    send("\x1b[>1l");  // cursor on row 0: nothing moves
    send("top");
    send("\x1b[>1h");
    EXPECT_EQ(row_text(0, 0, 3), "top");
    send("\x1b[25;1Hz");
    EXPECT_EQ(code(0, 24), 'z');
    send("\x1b[>1h");  // already hidden: row 25 keeps its text
    EXPECT_EQ(code(0, 24), 'z');
}

// ---------------------------------------------------------------- clearing

TEST_F(ConsoleTest, EscStarClearsAndHomesKeepingTheAttribute) {
    send("\x1b[>1h");
    mark_rows();
    send("\x1b[5;31m\x1b*");
    expect_cursor(0, 0);
    for (int r = 0; r < text::kRows; ++r) expect_blank(0, r);
    EXPECT_EQ(con.attribute(), 0x43);
}

struct ClearCase {
    const char* bytes;  // sent with the cursor at row 5, column 10 (0-based)
    int first_cell;     // cells [first, last) are cleared; the others keep their text
    int last_cell;
    bool homes;
};

class ConsoleClear : public ConsoleTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ConsoleClear, ClearsItsRange) {
    const ClearCase& c = GetParam();
    send("\x1b[>1h\x1b[31m");
    for (int r = 0; r < text::kRows; ++r) {
        send("\x1b[" + std::to_string(r + 1) + ";1H");
        send(std::string(r == 24 ? 79 : 80, '#'));
    }
    send("\x1b[6;11H");
    send(c.bytes);
    for (int cell = 0; cell < 80 * 25; ++cell) {
        int col = cell % 80, row = cell / 80;
        if (cell >= c.first_cell && cell < c.last_cell) {
            expect_blank(col, row);
        } else if (cell != 80 * 25 - 1) {
            ASSERT_EQ(code(col, row), '#') << col << "," << row;
            ASSERT_EQ(attr(col, row), 0x41) << col << "," << row;
        }
    }
    if (c.homes) {
        expect_cursor(0, 0);
    } else {
        expect_cursor(10, 5);
    }
}

constexpr int kHere = 5 * 80 + 10;
INSTANTIATE_TEST_SUITE_P(Table, ConsoleClear,
                         ::testing::Values(ClearCase{"\x1b[0J", kHere, 2000, false},
                                           ClearCase{"\x1b[J", kHere, 2000, false},
                                           ClearCase{"\x1b[1J", 0, kHere + 1, false},
                                           ClearCase{"\x1b[2J", 0, 2000, true},
                                           ClearCase{"\x1b[K", kHere, 6 * 80, false},
                                           ClearCase{"\x1b[0K", kHere, 6 * 80, false},
                                           ClearCase{"\x1b[1K", 5 * 80, kHere + 1, false},
                                           ClearCase{"\x1b[2K", 5 * 80, 6 * 80, false},
                                           ClearCase{"\x1b[3J\x1b[7K", 0, 0, false}));

TEST_F(ConsoleTest, ClearToTheEndStopsAboveTheFunctionKeyLine) {
    send("\x1b[>1h\x1b[25;1Hz\x1b[>1l");
    // Showing the line blanked row 25; nothing written now may reach it.
    send("\x1b[24;80Hq\x1b[0J");
    expect_blank(0, 24);
    expect_blank(79, 23);
}

// ---------------------------------------------------------------- Shift-JIS

TEST_F(ConsoleTest, DoubleByteCharactersTakeTwoCells) {
    send("\x82\xa0");  // あ, JIS 2422h
    EXPECT_EQ(code(0, 0), 0x2204);
    EXPECT_EQ(code(1, 0), 0x2284);
    expect_cursor(2, 0);
    send("\x81\x60");  // 〜, JIS 2141h
    EXPECT_EQ(code(2, 0), 0x4101);
    EXPECT_EQ(code(3, 0), 0x4181);
    send("\xe0\x40");  // JIS 5F21h
    EXPECT_EQ(code(4, 0), 0x213F);
    EXPECT_EQ(code(5, 0), 0x21BF);
    send("\xb1");  // half-width katakana a: one cell
    EXPECT_EQ(code(6, 0), 0x00B1);
    expect_cursor(7, 0);
}

// JIS rows 9-11 are the machine's half-width characters in the double-byte code: one cell
// each; the rows around them stay two cells wide.
struct WidthCase {
    const char* name;
    const char* bytes;
    uint16_t code;  // the first cell
    int width;      // cells taken
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class ConsoleWidth : public ConsoleTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(ConsoleWidth, TakesItsCells) {
    const WidthCase& c = GetParam();
    send(std::string("a") + c.bytes + "b");
    EXPECT_EQ(code(1, 0), c.code);
    if (c.width == 2) {
        EXPECT_EQ(code(2, 0), uint16_t(c.code | 0x80));
    }
    EXPECT_EQ(code(1 + c.width, 0), 'b');
    expect_cursor(2 + c.width, 0);
    EXPECT_EQ(text::is_fullwidth(c.code), c.width == 2);
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleWidth,
                         ::testing::Values(WidthCase{"row_8_last", "\x84\xfc", 0x7E08, 2},
                                           WidthCase{"row_9_first", "\x85\x40", 0x2109, 1},
                                           WidthCase{"row_9_last", "\x85\x9e", 0x7E09, 1},
                                           WidthCase{"row_10_first", "\x85\x9f", 0x210A, 1},
                                           WidthCase{"row_11_last", "\x86\x9e", 0x7E0B, 1},
                                           WidthCase{"row_12_first", "\x86\x9f", 0x210C, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, ANarrowCharacterInTheLastColumnWrapsLateLikeAnyHalfWidthOne) {
    send(std::string(79, 'x') + "\x85\x41");  // row 9 cell 2, in column 80
    EXPECT_EQ(code(79, 0), 0x2209);
    EXPECT_TRUE(con.wrap_pending());
    send("\x82\xa0");  // a full-width one after it: on the next row
    EXPECT_EQ(code(0, 1), 0x2204);
    // Overwriting a narrow character leaves its neighbours alone.
    send("\x1b[3;1Hp\x85\x40q\x1b[3;2Hz");
    EXPECT_EQ(row_text(2, 0, 3), "pzq");
}

TEST_F(ConsoleTest, NarrowCharactersShowTheHalfWidthGlyphsTheirCellsStandFor) {
    EXPECT_EQ(text::narrow_jis_glyph(0x2109), '!');   // row 9 cell 1
    EXPECT_EQ(text::narrow_jis_glyph(0x7E09), '~');   // row 9 cell 94
    EXPECT_EQ(text::narrow_jis_glyph(0x210A), 0xA1);  // row 10 cell 1: katakana
    EXPECT_EQ(text::narrow_jis_glyph(0x5F0A), 0xDF);  // row 10 cell 63
    EXPECT_EQ(text::narrow_jis_glyph(0x600A), 0x20);  // past the katakana
    EXPECT_EQ(text::narrow_jis_glyph(0x210B), 0x80);  // row 11: graphics from 80h
    EXPECT_EQ(text::narrow_jis_glyph(0x400B), 0x9F);
    EXPECT_EQ(text::narrow_jis_glyph(0x410B), 0xE0);  // then from E0h
    EXPECT_EQ(text::narrow_jis_glyph(0x600B), 0xFF);
    EXPECT_EQ(text::narrow_jis_glyph(0x610B), 0x20);
}

// ESC "[6n" asks where the cursor is; the answer arrives as typed characters.
struct ReportCase {
    const char* name;
    std::string before;
    const char* answer;
    const char* ask = "\x1b[6n";
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ConsoleReport : public ConsoleTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ConsoleReport, AnswersTheCursorPositionAsTypedInput) {
    send(GetParam().before);
    send(GetParam().ask);
    std::string typed;
    for (int c; (c = m.keyboard().take_char()) >= 0;) typed += char(c);
    EXPECT_EQ(typed, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ConsoleReport,
    ::testing::Values(ReportCase{"home", "", "\x1b[1;1R"},
                      ReportCase{"placed", "\x1b[12;34H", "\x1b[12;34R"},
                      ReportCase{"after_text", "\x1b[3;5Hab\x82\xa0", "\x1b[3;9R"},
                      ReportCase{"wrap_pending", std::string(80, 'x'), "\x1b[1;80R"},
                      ReportCase{"last_row", "\x1b[>1h\x1b[25;80H", "\x1b[25;80R"},
                      // Only 6 asks: other reports and private forms are dropped.
                      ReportCase{"status_5", "", "", "\x1b[5n"},
                      ReportCase{"private", "", "", "\x1b[>6n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, AReportIntoAFullTypeAheadBufferLosesWhatDoesNotFit) {
    for (int i = 0; i < 12; ++i) m.keyboard().type('k');
    send("\x1b[6n");
    std::string typed;
    for (int c; (c = m.keyboard().take_char()) >= 0;) typed += char(c);
    EXPECT_EQ(typed, "kkkkkkkkkkkk\x1b[1;");
}

TEST_F(ConsoleTest, ALeadByteWithoutASecondByteIsDropped) {
    send(
        "\x88"
        "0");  // '0' cannot follow a lead byte: it stands alone
    EXPECT_EQ(code(0, 0), '0');
    send("\x88\x1b[31mB");  // nor can ESC: the sequence still acts
    EXPECT_EQ(code(1, 0), 'B');
    EXPECT_EQ(attr(1, 0), 0x41);
    send("\x88\r");
    expect_cursor(0, 0);
    send("\x88\x88\xa0");           // 88h is also a second byte: one pair, then A0h alone
    EXPECT_EQ(code(0, 0), 0x680F);  // JIS 2F68h, row 15 cell 72
    EXPECT_EQ(code(1, 0), 0x688F);
    EXPECT_EQ(code(2, 0), 0x00A0);
}

TEST_F(ConsoleTest, OverwritingHalfAFullWidthCharacterBlanksTheOtherHalf) {
    send("\x82\xa0\x82\xa2");  // あい in columns 0-3
    send("\x1b[1;2Hx");        // over the right half of あ
    EXPECT_EQ(code(0, 0), text::kBlankCode);
    EXPECT_EQ(code(1, 0), 'x');
    send("\x1b[1;3Hy");  // over the left half of い
    EXPECT_EQ(code(2, 0), 'y');
    EXPECT_EQ(code(3, 0), text::kBlankCode);
    send("\x1b[H\x82\xa0\x82\xa2\x1b[1;2H\x82\xa4");  // う straddling あ and い
    EXPECT_EQ(code(0, 0), text::kBlankCode);
    EXPECT_EQ(code(1, 0), 0x2604);
    EXPECT_EQ(code(2, 0), 0x2684);
    EXPECT_EQ(code(3, 0), text::kBlankCode);
}

// ---------------------------------------------------------------- wrap and scroll

TEST_F(ConsoleTest, WrapsLate) {
    send(std::string(80, 'x'));
    expect_cursor(79, 0);
    EXPECT_TRUE(con.wrap_pending());
    EXPECT_EQ(row_text(1, 0, 1), " ");
    send("y");
    EXPECT_EQ(code(0, 1), 'y');
    expect_cursor(1, 1);
}

TEST_F(ConsoleTest, AFullLineThenALineEndIsOneLine) {
    send(std::string(80, 'x') + "\r\nz");
    EXPECT_EQ(code(0, 1), 'z');
    send("\x1b[3;1H" + std::string(80, 'x') + "\x1b[3;5Hk");  // a move ends the wait
    EXPECT_EQ(code(4, 2), 'k');
    send("\x1b[5;1H" + std::string(80, 'x') + "\bw");  // so does a back space
    EXPECT_EQ(code(79, 4), 'w');
}

TEST_F(ConsoleTest, ALeadByteInTheLastColumnTakesTheWholeCharacterToTheNextRow) {
    send("\x1b[1;80H\x82\xa0");
    expect_blank(79, 0);
    EXPECT_EQ(code(0, 1), 0x2204);
    EXPECT_EQ(code(1, 1), 0x2284);
    expect_cursor(2, 1);
    send("\x1b[3;79H\x82\xa0");  // fits in columns 79-80, then waits there
    EXPECT_EQ(code(78, 2), 0x2204);
    EXPECT_EQ(code(79, 2), 0x2284);
    expect_cursor(79, 2);
    EXPECT_TRUE(con.wrap_pending());
    send("z");
    EXPECT_EQ(code(0, 3), 'z');
}

TEST_F(ConsoleTest, ALineFeedOnTheLastTextRowScrollsAboveTheKeyLine) {
    mark_rows();  // 'a'..'x' on rows 0..23
    send("\x1b[24;1H\n");
    expect_cursor(0, 23);
    EXPECT_EQ(code(0, 0), 'b');
    EXPECT_EQ(code(0, 22), 'x');
    expect_blank(0, 23);
    expect_blank(0, 24);
}

TEST_F(ConsoleTest, WritingPastTheLastCellScrollsAllRowsWithoutTheKeyLine) {
    send("\x1b[>1h\x1b[31m");
    mark_rows();
    send("\x1b[25;80Hp");  // the last cell: the cursor waits
    EXPECT_EQ(code(0, 0), 'a');
    send("q");
    EXPECT_EQ(code(0, 0), 'b');
    EXPECT_EQ(code(79, 23), 'p');
    EXPECT_EQ(code(0, 24), 'q');
    EXPECT_EQ(attr(0, 24), 0x41);
    EXPECT_EQ(attr(1, 24), text::kNormalWhite);  // the new row starts blank, normal white
    expect_cursor(1, 24);
}

TEST_F(ConsoleTest, LongTextScrollsAndTheCursorStaysOnTheScreen) {
    for (int i = 0; i < 200; ++i) {
        send("line " + std::to_string(i) + "\r\n");
        ASSERT_LT(con.cursor_row(), con.text_rows());
    }
    EXPECT_EQ(row_text(22, 0, 8), "line 199");
    expect_cursor(0, 23);
}

// ---------------------------------------------------------------- damaged streams

struct DamageCase {
    const char* bytes;
    const char* row0;  // the first eight cells of row 0 afterwards
    int column;
};

class ConsoleDamage : public ConsoleTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ConsoleDamage, IsDroppedOrShownNeverMore) {
    const DamageCase& c = GetParam();
    send(c.bytes);
    EXPECT_EQ(row_text(0, 0, 8), c.row0);
    EXPECT_EQ(con.cursor_column(), c.column);
    EXPECT_EQ(con.cursor_row(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleDamage,
    ::testing::Values(DamageCase{"\x1b[3\rab", "ab      ", 2},     // cut by CR: CR still acts
                      DamageCase{"\x1b\x1b[2Cab", "  ab    ", 4},  // ESC restarts
                      DamageCase{"\x1bZab", "ab      ", 2},        // unknown: dropped
                      DamageCase{"\x1b[3 ab", " ab     ", 3},      // a blank cuts it, and shows
                      DamageCase{"\x1b[31xab", "ab      ", 2},     // unknown final: dropped
                      DamageCase{"\x1b[>>5hab", ">5hab   ", 5},    // a second marker cuts it
                      DamageCase{"\x1b[;;;;;;;;;;;;;;;;;;Hab", "ab      ", 2},
                      DamageCase{"\x1b[\x82\xa0"
                                 "ab",
                                 "..ab    ", 4},  // cut by Shift-JIS
                      DamageCase{"a\x01\x02\x0e\x1f\x7f"
                                 "b",
                                 "ab      ", 2},
                      DamageCase{"\x1b=", "        ", 0}, DamageCase{"\x1b[", "        ", 0},
                      DamageCase{"\x1b[>", "        ", 0},
                      DamageCase{"\x1b=\x10\x10z", "z       ", 1}));  // below the screen: clamped

TEST_F(ConsoleTest, BellRingsAndShowsNothing) {
    send(
        "a\x07"
        "b");
    EXPECT_EQ(row_text(0, 0, 3), "ab ");
    expect_cursor(2, 0);
    EXPECT_TRUE(m.beeper().bell_sounding());
}

TEST_F(ConsoleTest, TheByteTapSeesEveryByteRaw) {
    std::vector<uint8_t> seen;
    con.set_byte_tap([&](uint8_t b) { seen.push_back(b); });
    send("\x1b[31m\x82\xa0\x88");
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x1B, '[', '3', '1', 'm', 0x82, 0xA0, 0x88}));
}

}  // namespace
