// The composed frame on small prepared screens.
#include "pc98/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "pc98/charrom.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"

namespace {

using pc98::Frame;
using pc98::kFrameWidth;

// Prepares a small screen on an emulated machine, composes it into an RGB frame and checks single
// pixels or counts per text cell. Text goes in through the console's escape sequences and graphics
// through the graphics ROM's pixel calls; compose() then merges both into the fixture's frame,
// which at() and count_in_cell() read. Nothing written reaches that frame before compose() runs,
// so a change needs another call. Blink and cursor follow machine time, so the tests of them first
// move the clock to a known phase. The CharRom tests read the glyph tables directly, without a
// machine.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;

class FrameTest : public ::testing::Test {
protected:
    // The graphics ROM's screen routine, called as the program would: block byte 0 is the
    // mode, 0 for 640 x 200.
    void set_mode_lines(int lines) {
        uint16_t ds = m.data_segment(), bx = 0x0400;
        m.memory().write8(ds, bx, lines == 200 ? 0 : 3);
        // The ROM lists its entry offsets from 0006h, four bytes apart, so routine 1 is at 000Ah.
        // The vector must point there before the interrupt is raised.
        uint16_t entry = m.memory().read16(pc98::map::kLioRomSeg, uint16_t(0x0006 + 4 * 1));
        m.set_vector(0xA1, {pc98::map::kLioRomSeg, entry});
        pc98::Regs r;
        r.ds = ds;
        r.bx = bx;
        m.software_interrupt(0xA1, r);
        ASSERT_EQ(m.lio().height(), lines);
    }
    void write(const std::string& bytes) {
        // The cast keeps bytes from 80h up, such as Shift-JIS lead bytes, in 0-255 where char is
        // signed.
        for (char c : bytes) m.console().write(uint8_t(c));
    }
    const Frame& compose() {
        // The returned reference is the fixture's own frame, so the next compose() overwrites what
        // an earlier one gave.
        pc98::compose_frame(m, frame);
        return frame;
    }
    // No bounds check: x = 640 would silently read the first pixel of the next line.
    uint32_t at(int x, int y) const { return frame[size_t(y) * kFrameWidth + size_t(x)]; }
    // How many pixels of the text cell hold `rgb`.
    int count_in_cell(int column, int row, uint32_t rgb) const {
        // A cell is 8 x 16 pixels, so a solid cell counts 128.
        int n = 0;
        for (int y = row * 16; y < row * 16 + 16; ++y)
            for (int x = column * 8; x < column * 8 + 8; ++x) n += at(x, y) == rgb;
        return n;
    }
    // Blink and cursor to their shown (true) or hidden phase.
    void to_phase(bool shown) {
        while (pc98::blink_shown(m.now_ns()) != shown) m.idle_for(10'000'000);
    }

    pc98::Machine m;
    Frame frame;
};

TEST_F(FrameTest, EachColourCodeOfATwoHundredLineModeShowsOnTwoLines) {
    set_mode_lines(200);
    write("\x1b[>1h\x1b[>5h");  // function-key line and cursor off
    for (int c = 0; c < 16; ++c) m.lio().set_pixel(c * 8 + 3, 7, uint8_t(c));
    compose();
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(at(c * 8 + 3, 14), m.lio().colour_rgb(uint8_t(c)));
        EXPECT_EQ(at(c * 8 + 3, 15), m.lio().colour_rgb(uint8_t(c)));
        EXPECT_EQ(at(c * 8 + 3, 13), 0u);
        EXPECT_EQ(at(c * 8 + 3, 16), 0u);
        EXPECT_EQ(at(c * 8 + 2, 14), 0u);
        EXPECT_EQ(at(c * 8 + 4, 14), 0u);
    }
    // The loop compares the frame with the ROM's own colours; these two fixed values catch a
    // palette that is wrong in both places.
    EXPECT_EQ(at(2 * 8 + 3, 14), kRed);
    EXPECT_EQ(at(7 * 8 + 3, 14), kWhite);
}

TEST_F(FrameTest, AFourHundredLineModeShowsEachLineOnce) {
    set_mode_lines(400);
    write("\x1b[>1h\x1b[>5h");
    m.lio().set_pixel(639, 399, 7);
    // Row 201 is past the end of a 200-line screen and odd, so it appears at its own line only if
    // rows are not doubled.
    m.lio().set_pixel(0, 201, 2);
    compose();
    EXPECT_EQ(at(639, 399), kWhite);
    EXPECT_EQ(at(639, 398), 0u);
    EXPECT_EQ(at(0, 201), kRed);
    EXPECT_EQ(at(0, 202), 0u);
}

TEST_F(FrameTest, GraphicsCodesHaveTheModesRows) {
    set_mode_lines(200);
    m.lio().set_pixel(9, 199, 13);
    std::vector<uint8_t> codes = pc98::graphics_codes(m);
    // One byte a pixel and no line doubling: 128,000 codes, with pixel (x, y) at y * 640 + x.
    ASSERT_EQ(codes.size(), 640u * 200);
    EXPECT_EQ(codes[199 * 640 + 9], 13);
    EXPECT_EQ(codes[199 * 640 + 8], 0);
}

TEST_F(FrameTest, AFullWidthCharacterCoversTwoCellsWithItsGlyph) {
    write("\x1b[>1h\x1b[>5h");
    write("\x82\xa0");  // あ, JIS row 4 cell 2
    compose();
    const uint16_t* glyph = pc98::charrom::full(4, 2);
    ASSERT_NE(glyph, nullptr);
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The top bit of each 16-bit row is the leftmost pixel.
            bool bit = glyph[y] & (0x8000 >> x);
            lit += bit;
            EXPECT_EQ(at(x, y), bit ? kWhite : 0u) << x << "," << y;
        }
    // A blank glyph would match a blank screen in the loop above, so some lit pixels are required
    // too.
    EXPECT_GT(lit, 20);
    EXPECT_EQ(count_in_cell(2, 0, kWhite), 0);
}

// The machine's half-width characters of JIS rows 9-11 take one cell, with the glyph of the
// half-width code they stand for, and the next character follows in the next cell.
TEST_F(FrameTest, ARowNineCharacterShowsOneCellWide) {
    write("\x1b[>1h\x1b[>5h");
    // H is not a hexadecimal digit, so the \x60 escape ends before it; a literal 'A' there would
    // be taken into the escape.
    write("\x85\x60H");  // row 9 cell 33: 'A'; then an H in the second cell
    compose();
    for (int column = 0; column < 2; ++column) {
        const uint8_t* glyph = pc98::charrom::half(column == 0 ? 'A' : 'H');
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(at(column * 8 + x, y), glyph[y] & (0x80 >> x) ? kWhite : 0u)
                    << column << ": " << x << "," << y;
    }
    EXPECT_EQ(count_in_cell(2, 0, kWhite), 0);
}

TEST_F(FrameTest, GraphicsShowThroughTheTextBackgroundButNotThroughItsGlyph) {
    set_mode_lines(400);
    write("\x1b[>1h\x1b[>5h");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) m.lio().set_pixel(x, y, 1);  // blue under cell 0
    write("\x1b[32mH");                                          // green H
    compose();
    int green = count_in_cell(0, 0, 0x00FF00), blue = count_in_cell(0, 0, 0x0000FF);
    EXPECT_GT(green, 10);
    // The two counts fill all 128 pixels, so no black is left: each pixel is either glyph or
    // graphics.
    EXPECT_EQ(green + blue, 128);
}

TEST_F(FrameTest, ReverseFillsTheCellInItsColourWithABlackGlyph) {
    set_mode_lines(400);
    write("\x1b[>1h\x1b[>5h");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) m.lio().set_pixel(x, y, 4);  // green under the cells
    write("\x1b[41mH ");                                          // reversed red: 'H' and a blank
    compose();
    // Any green here would break the sum of 128, so it also shows that a reversed cell hides the
    // graphics in both its ground and its glyph.
    int red = count_in_cell(0, 0, kRed), black = count_in_cell(0, 0, 0);
    EXPECT_GT(black, 10);
    EXPECT_EQ(red + black, 128);
    EXPECT_EQ(count_in_cell(1, 0, kRed), 128);  // a reversed blank is a solid cell
}

TEST_F(FrameTest, BlinkHidesTheGlyphInItsOffPhase) {
    write("\x1b[>1h\x1b[>5h");
    // ESC[m drops the blink before the second H, which then serves as the steady reference in the
    // same frame.
    write("\x1b[5;37mH\x1b[m\x1b[37mH");
    to_phase(true);
    compose();
    int shown = count_in_cell(0, 0, kWhite);
    EXPECT_GT(shown, 10);
    EXPECT_EQ(count_in_cell(1, 0, kWhite), shown);
    to_phase(false);
    compose();
    EXPECT_EQ(count_in_cell(0, 0, kWhite), 0);
    EXPECT_EQ(count_in_cell(1, 0, kWhite), shown);  // steady text stays
}

TEST_F(FrameTest, TheCursorInvertsItsCellWhileShown) {
    write("\x1b[>1h");
    write("H\x1b[1;1H");  // cursor back over the H
    // The hidden phase gives the plain glyph's pixel count; inverting the cell must then light
    // exactly the others, 128 minus that count.
    to_phase(false);
    compose();
    int glyph = count_in_cell(0, 0, kWhite);
    to_phase(true);
    compose();
    EXPECT_EQ(count_in_cell(0, 0, kWhite), 128 - glyph);
    // The clock is not moved to the hidden phase first, so it is the sequence that removes the
    // cursor.
    write("\x1b[>5h");  // hidden
    compose();
    EXPECT_EQ(count_in_cell(0, 0, kWhite), glyph);
}

TEST_F(FrameTest, SecretTextShowsNothing) {
    write("\x1b[>1h\x1b[>5h\x1b[8mH");
    compose();
    EXPECT_EQ(count_in_cell(0, 0, kWhite), 0);
}

TEST_F(FrameTest, UnderlineDrawsTheCellsBottomLine) {
    // The underlined character is a blank, so the underline alone accounts for the 8 lit pixels.
    write("\x1b[>1h\x1b[>5h\x1b[4m ");
    compose();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 15), kWhite);
    EXPECT_EQ(count_in_cell(0, 0, kWhite), 8);
}

TEST_F(FrameTest, TheFunctionKeyLineShowsReversedFieldsOnTheBottomRow) {
    write("\x1b[>5h");
    compose();
    // The fields sit on row 24 only, and some of their pixels are lit.
    int lit = 0;
    for (int x = 0; x < 640; ++x) {
        for (int y = 384; y < 400; ++y) lit += at(x, y) == kWhite;
        EXPECT_EQ(at(x, 383), 0u);
    }
    // The bound is 3840 pixels, as many as thirty solid cells hold, out of 10,240 on the row;
    // ordinary unreversed text would not light so many.
    EXPECT_GT(lit, 6 * 8 * 16 * 5);
    write("\x1b[>1h");
    compose();
    EXPECT_EQ(count_in_cell(10, 24, kWhite), 0);
}

// Every character the game writes has a glyph in the ROM.
TEST(CharRom, TheGamesTextsHaveGlyphs) {
    const std::string texts[] = {
        "\x90\xaf\x90\xf9\x91\xc5\x81\x49\x81\x49\x81\x49\x81\x40\x83\x75\x83\x8d\x83\x62"
        "\x83\x4e\x82\xad\x82\xb8\x82\xb5\x83\x51\x81\x5b\x83\x80",  // 星旋打！！！　ブロックくずしゲーム
        "\x83\x8a\x83\x5e\x81\x5b\x83\x93\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4"
        "\x89\xba\x82\xb3\x82\xa2",  // リターンキーを押して下さい
        "\x82\x66\x82\x60\x82\x6c\x82\x64\x81\x40\x82\x6e\x82\x75\x82\x64\x82\x71",  // ＧＡＭＥ　ＯＶＥＲ
        "\x82\xce\x82\xa2\x82\xce\x82\xa2\x82\xab\x81\x60\x82\xf1\x81\x49",  // ばいばいき〜ん！
        "\x82\x6c\x82\x89\x82\x73\x82\x81\x82\x61",                          // ＭiＴaＢ
        "\x82\xb1\x82\xcc\x8b\x40\x8a\x42\x82\xc5\x82\xcd\x83\x76\x83\x8c\x83\x43\x82\xc5"
        "\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42",  // この機械ではプレイできません。
    };
    for (const std::string& t : texts) {
        // Each text is made of two-byte characters only, so stepping by two stays on character
        // boundaries.
        for (size_t i = 0; i + 1 < t.size(); i += 2) {
            auto jis = pc98::sjis_to_jis(uint8_t(t[i]), uint8_t(t[i + 1]));
            ASSERT_TRUE(jis);
            // JIS bytes start at 21h while rows and cells count from 1: 24h 22h becomes row 4,
            // cell 2.
            const uint16_t* g = pc98::charrom::full(jis->j1 - 0x20, jis->j2 - 0x20);
            ASSERT_NE(g, nullptr);
            int lit = 0;
            for (int r = 0; r < 16; ++r) lit += g[r] != 0;
            // The ideographic space is the one blank among them.
            bool space = uint8_t(t[i]) == 0x81 && uint8_t(t[i + 1]) == 0x40;
            // The equality works both ways: a blank glyph for any other character fails, and so
            // does a space with lit rows.
            EXPECT_EQ(lit == 0, space) << std::hex << int(uint8_t(t[i])) << int(uint8_t(t[i + 1]));
        }
    }
}

TEST(CharRom, HalfWidthCodesHaveGlyphs) {
    const std::pair<int, int> ranges[] = {{0x21, 0x7E}, {0x81, 0x9F}, {0xA1, 0xDF}, {0xE0, 0xFF}};
    for (auto [from, to] : ranges)
        for (int c = from; c <= to; ++c) {
            int lit = 0;
            for (int r = 0; r < 16; ++r) lit += pc98::charrom::half(uint8_t(c))[r] != 0;
            EXPECT_GT(lit, 0) << std::hex << c;
        }
    for (int r = 0; r < 16; ++r) EXPECT_EQ(pc98::charrom::half(0x20)[r], 0);
    // Rows count from 1 and a row has cells 1 to 94, so row 0 and cell 95 have no glyph and give
    // null.
    EXPECT_EQ(pc98::charrom::full(0, 1), nullptr);
    EXPECT_EQ(pc98::charrom::full(1, 95), nullptr);
}

}  // namespace
