// The stand-in graphics ROM, called through its vectors with parameter blocks laid out by
// hand: screen mode, view port, colours and palette, lines, boxes, ellipses, the flood fill,
// the screen-area copies, pixel reads, and the limits nothing may be written past.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pc98/graphics_rom.h"
#include "support/machine_fixture.h"

namespace {

using pc98::GraphicsRom;
using testing_support::MachineFixture;

// Drives the graphics ROM by writing a parameter block into memory, raising one of the interrupts
// A0h to AFh and then examining pixels, the returned AX, the clock or the rest of memory. The
// fixture's helpers each lay out one routine's block at the same address and pass it to call(), so
// bytes a helper does not write keep their values from the call before. Most tests choose a screen
// mode first, which also resets the view port that cuts later drawing. Results are read through
// the ROM object or by the pixel-read interrupt, and outside_screen() snapshots taken before and
// after reveal stray writes.
constexpr uint16_t kBlockSeg = 0x3000;  // where the tests keep their parameter blocks
// Screen copies go here, in a segment of its own, so that they cannot overwrite the parameter
// block.
constexpr uint16_t kBufferSeg = 0x4000;
// Each plane holds one bit of every pixel's colour code, 80 bytes a row. At 400 lines that is
// 32,000 bytes, which leaves only 768 before the next plane where two lie 8000h apart.
constexpr uint32_t kPlanes[4] = {0xA8000, 0xB0000, 0xB8000, 0xE0000};

class GraphicsRomTest : public MachineFixture {
protected:
    // The base set-up must come first, since it provides the machine whose vectors are filled
    // here.
    void SetUp() override {
        MachineFixture::SetUp();
        // Entry i's offset is at 0006h + 4i in the ROM: A0h at 0006h, A7h at 0022h, AFh at 0042h.
        for (int i = 0; i < 16; ++i)
            m->set_vector(uint8_t(0xA0 + i),
                          {0xF990, m->memory().read16(0xF990, uint16_t(0x0006 + 4 * i))});
    }

    GraphicsRom& rom() { return m->lio(); }
    // Values are cut to a byte, so -1 is stored as FFh; b16 likewise stores -5 as FFFBh, which is
    // how tests pass negative coordinates.
    void b8(int i, int v) { m->memory().write8(kBlockSeg, uint16_t(i), uint8_t(v)); }
    void b16(int i, int v) { m->memory().write16(kBlockSeg, uint16_t(i), uint16_t(v)); }
    uint16_t call(uint8_t n) {
        pc98::Regs r;
        // The caller sets only DS, so the block has to start at offset 0 of the segment, where b8
        // and b16 write.
        r.ds = kBlockSeg;
        m->software_interrupt(n, r);
        // AX carries kDone or kFailed for the drawing and copy calls the tests check, and the
        // colour in its low byte for AFh.
        return r.ax;
    }

    void screen(int byte0) {
        b8(0, byte0);
        call(0xA1);
    }
    // FFh for the fill or the edge means none, so by default the view port changes without
    // touching a pixel.
    void view(int x1, int y1, int x2, int y2, int fill = 0xFF, int edge = 0xFF) {
        b16(0, x1), b16(2, y1), b16(4, x2), b16(6, y2), b8(8, fill), b8(9, edge);
        call(0xA2);
    }
    // The kind selects a line (0), a box outline (1) or a filled box (2). For a filled box, a flag
    // of 1 takes the inside from colour2; with 0 the inside has the outline's colour. Colour2 is a
    // word at the odd offset 11.
    uint16_t shape(int x1, int y1, int x2, int y2, int colour, int kind, int flag = 0,
                   int colour2 = 0) {
        b16(0, x1), b16(2, y1), b16(4, x2), b16(6, y2), b8(8, colour), b8(9, kind);
        b8(10, flag), b16(11, colour2);
        return call(0xA7);
    }
    // Flag 20h asks for a filled ellipse, with the inside colour in byte 18. Bytes 10 to 17 are
    // not written and keep what an earlier helper left.
    void ellipse(int cx, int cy, int rx, int ry, int colour, int flags = 0, int inside = 0xFF) {
        b16(0, cx), b16(2, cy), b16(4, rx), b16(6, ry), b8(8, colour), b8(9, flags);
        b8(18, inside);
        call(0xA8);
    }
    void paint(int x, int y, int fill, int border) {
        b16(0, x), b16(2, y), b8(4, fill), b8(5, border);
        call(0xA9);
    }
    void pset(int x, int y, int colour) {
        b16(0, x), b16(2, y), b8(4, colour);
        call(0xA6);
    }
    // Off the screen the routine answers 0, the same as for a pixel of colour 0, so a 0 alone does
    // not show that a point is on the screen.
    uint8_t point(int x, int y) {
        b16(0, x), b16(2, y);
        return uint8_t(call(0xAF));
    }
    // Scans the whole screen of the current mode whatever the view port is, so pixels drawn
    // outside the port are counted as well.
    int lit(int colour) const {
        int n = 0;
        for (int y = 0; y < m->lio().height(); ++y)
            for (int x = 0; x < 640; ++x) n += m->lio().pixel(x, y) == colour;
        return n;
    }
    // Every byte of memory but the on-screen part of the planes.
    std::vector<uint8_t> outside_screen() const {
        const uint8_t* p = m->memory().raw();
        std::vector<uint8_t> out(p, p + (1u << 20));
        // The masked size depends on the current mode, so two snapshots compare only if the mode
        // did not change between them. At 200 lines, rows 200 to 399 of the planes stay in the
        // snapshot.
        uint32_t shown = uint32_t(m->lio().height()) * 80;
        for (uint32_t base : kPlanes)
            for (uint32_t i = 0; i < shown; ++i) out[base + i] = 0;
        // Every helper call rewrites the block; its first 32 bytes cover the highest offset used,
        // the ellipse's byte 18.
        for (uint32_t i = 0; i < 32; ++i) out[uint32_t(kBlockSeg) * 16 + i] = 0;  // the block
        return out;
    }
};

TEST_F(GraphicsRomTest, ScreenModeByteZeroChoosesTheLinesAndTheViewBecomesTheScreen) {
    struct Case {
        int byte0;
        int lines;
    };
    for (Case c : {Case{0, 200}, Case{1, 400}, Case{3, 400}, Case{0xFF, 400}}) {
        // A small port first, so that the full-screen port seen afterwards must come from the mode
        // call.
        view(10, 10, 20, 20);
        screen(c.byte0);
        EXPECT_EQ(rom().height(), c.lines) << "byte 0 = " << c.byte0;
        EXPECT_EQ(rom().view().x2, 639);
        EXPECT_EQ(rom().view().y2, c.lines - 1);
        EXPECT_EQ(rom().view().x1, 0);
    }
}

TEST_F(GraphicsRomTest, NothingIsDrawnBelowRow199InThe200LineMode) {
    screen(0);
    // Taken after the mode is set: byte 16,000 of each plane, where row 200 would begin, is then
    // watched for changes.
    std::vector<uint8_t> before = outside_screen();
    shape(-5, 150, 700, 450, 7, 2, 1, 3);
    ellipse(320, 199, 400, 300, 5, 0x20, 0xFF);
    shape(0, 0, 639, 399, 6, 0);
    pset(100, 200, 7);
    // No pixel has colour 9, so the fill has no border to stop it and runs to the edges of the
    // screen.
    paint(320, 100, 1, 9);
    EXPECT_EQ(outside_screen(), before);
    EXPECT_EQ(point(100, 200), 0) << "row 200 is off the 200-line screen";
}

TEST_F(GraphicsRomTest, ViewPortCutsEveryShapeAndCanBeFilledAndEdged) {
    screen(0);
    view(200, 80, 100, 50);  // corners in either order
    EXPECT_EQ(rom().view().x1, 100);
    EXPECT_EQ(rom().view().y2, 80);
    EXPECT_EQ(lit(0), 640 * 200) << "FFh in bytes 8 and 9: neither fill nor edge";
    shape(0, 60, 639, 60, 7, 0);
    // Columns 100 to 200 inclusive: 101 pixels of a line that spans the whole row.
    EXPECT_EQ(lit(7), 101);
    EXPECT_EQ(point(99, 60), 0);
    EXPECT_EQ(point(100, 60), 7) << "reads address the screen, not the view port";
    // Columns 99 and 201 lie one pixel outside either side, so an off-by-one in the limits shows.
    pset(99, 70, 3);
    pset(201, 70, 3);
    EXPECT_EQ(lit(3), 0);

    view(10, 10, 20, 15, 3, 7);
    EXPECT_EQ(point(10, 10), 7);
    EXPECT_EQ(point(20, 15), 7);
    EXPECT_EQ(point(15, 12), 3);
    EXPECT_EQ(point(9, 12), 0);
    // The port is 11 x 6 pixels and the edge takes one on every side, which leaves 9 x 4 in the
    // fill colour.
    EXPECT_EQ(lit(3), 9 * 4);

    // An empty port must stay empty; clamping its corners onto the screen would leave pixel (0, 0)
    // drawable.
    view(-100, -100, -1, -1);  // wholly off the screen: nothing can be drawn
    shape(-200, -200, 700, 500, 5, 2);
    ellipse(0, 0, 50, 50, 5, 0x20);
    paint(0, 0, 5, 9);
    EXPECT_EQ(lit(5), 0);
}

TEST_F(GraphicsRomTest, EightDigitalColoursAfterInitAndForAPaletteOfColourCodes) {
    // Bit 0 of a code is blue, bit 1 red and bit 2 green, so code 5 is blue with green: 00FFFFh.
    const uint32_t digital[8] = {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF,
                                 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
    call(0xA0);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(rom().colour_rgb(uint8_t(c)), digital[c]) << c;
    for (int i = 0; i < 8; ++i) {  // entry i takes the value i
        b8(0, i), b8(1, i), b8(2, 0);
        call(0xA4);
    }
    for (int c = 0; c < 8; ++c) EXPECT_EQ(rom().colour_rgb(uint8_t(c)), digital[c]) << c;

    b8(3, 1);  // A3h byte 3: the sixteen-colour mode, every value a 12-bit colour
    call(0xA3);
    EXPECT_EQ(rom().colour_mode(), GraphicsRom::ColourMode::Sixteen);
    EXPECT_EQ(rom().colour_rgb(1), 0x000011u);
    EXPECT_EQ(rom().colour_rgb(7), 0x000077u);
    // The palette is not written again, so the mode decides only how a stored value is read: 7 is
    // 000077h as a 12-bit colour and white as a colour code.
    b8(3, 0);
    call(0xA3);
    EXPECT_EQ(rom().colour_rgb(7), 0xFFFFFFu);
}

TEST_F(GraphicsRomTest, PaletteEntryTakesATwelveBitColour) {
    struct Case {
        int index, rb, g;
        uint16_t value;
        uint32_t rgb;
    };
    for (Case c : {Case{9, 0x0A, 0x00, 0x00A, 0x0000AA}, Case{4, 0x00, 0x0F, 0xF00, 0x00FF00},
                   Case{15, 0x5C, 0xF3, 0x35C, 0x5533CC}, Case{0, 0xF0, 0x0F, 0xFF0, 0xFFFF00}}) {
        // Byte 1 holds red in its high and blue in its low half, byte 2 green in its low half. 5Ch
        // with F3h gives 35Ch, the F being dropped, and each digit is doubled into a byte: red
        // 55h, green 33h, blue CCh.
        b8(0, c.index), b8(1, c.rb), b8(2, c.g);
        EXPECT_EQ(call(0xA4), GraphicsRom::kDone);
        EXPECT_EQ(rom().palette()[size_t(c.index)], c.value) << c.index;
        EXPECT_EQ(rom().colour_rgb(uint8_t(c.index)), c.rgb) << c.index;
    }
    auto before = rom().palette();
    // Entries run from 0 to 15, so 16 must be refused without changing any of them.
    b8(0, 16), b8(1, 0xFF), b8(2, 0x0F);
    EXPECT_EQ(call(0xA4), GraphicsRom::kFailed);
    EXPECT_EQ(rom().palette(), before);
    call(0xA0);
    EXPECT_EQ(rom().palette(), GraphicsRom::default_palette()) << "A0h restores the palette";
}

TEST_F(GraphicsRomTest, LinesLightBothEndsAndOnePixelAStep) {
    screen(1);
    struct Case {
        int x1, y1, x2, y2;
    };
    for (Case c : {Case{10, 10, 10, 10}, Case{5, 7, 300, 7}, Case{300, 7, 5, 7},
                   Case{50, 390, 50, 3}, Case{0, 0, 639, 399}, Case{600, 20, 17, 311},
                   Case{100, 100, 103, 180}, Case{639, 0, 0, 1}}) {
        // A5h clears the screen, so the count below sees this line alone.
        call(0xA5);
        shape(c.x1, c.y1, c.x2, c.y2, 6, 0);
        EXPECT_EQ(point(c.x1, c.y1), 6);
        EXPECT_EQ(point(c.x2, c.y2), 6);
        // A line takes one pixel for each step along its longer axis plus the starting one: (100,
        // 100) to (103, 180) has 80 steps and 81 pixels.
        int steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
        EXPECT_EQ(lit(6), steps + 1) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        // Counts lit pixels outside the rectangle spanned by the two ends, which the right total
        // alone would not rule out.
        int beyond = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                if (rom().pixel(x, y) && (x < std::min(c.x1, c.x2) || x > std::max(c.x1, c.x2) ||
                                          y < std::min(c.y1, c.y2) || y > std::max(c.y1, c.y2)))
                    ++beyond;
        EXPECT_EQ(beyond, 0);
    }
}

// A row's run is written a byte and a mask at either end and whole bytes between, or as one
// masked word when it fits in eight bytes: every start within a few bytes of either end of
// the row and every length up to past two words, over a background whose pixels all differ
// from their neighbours', in a colour that sets two planes and clears two.
TEST_F(GraphicsRomTest, HorizontalRunsChangeExactlyTheirPixelsInEveryPlane) {
    screen(1);
    constexpr int kRow = 123;
    // 7 and 16 share no factor, so any sixteen pixels in a row hold all sixteen codes; it starts
    // 3, 10, 1, 8.
    auto background = [](int x) { return uint8_t((x * 7 + 3) % 16); };
    std::vector<int> starts;
    for (int x = 0; x < 24; ++x) starts.push_back(x);
    for (int x = 560; x < 640; ++x) starts.push_back(x);
    for (int x1 : starts)
        for (int length = 1; length <= 44 && x1 + length <= 640; ++length) {
            const int x2 = x1 + length - 1;
            // The row is painted afresh for every run, or the previous run's pixels would be
            // mistaken for background.
            for (int x = 0; x < 640; ++x) rom().set_pixel(x, kRow, background(x));
            // The ends are passed right to left, so the routine also has to order them.
            shape(x2, kRow, x1, kRow, 0x5, 0);
            for (int x = 0; x < 640; ++x) {
                const int want = x >= x1 && x <= x2 ? 0x5 : background(x);
                // An assertion that ends the test, since one wrong mask could otherwise report
                // failures for thousands of runs.
                ASSERT_EQ(rom().pixel(x, kRow), want) << "run " << x1 << ".." << x2 << " at " << x;
            }
        }
    for (int x = 0; x < 640; ++x) rom().set_pixel(x, kRow, background(x));
    // Ah sets the two planes that 5 clears and clears the two it sets, so with the runs above
    // every plane is written both ways.
    shape(0, kRow, 639, kRow, 0xA, 0);  // the whole row
    for (int x = 0; x < 640; ++x) ASSERT_EQ(rom().pixel(x, kRow), 0xA) << x;
    EXPECT_EQ(rom().pixel(0, kRow - 1), 0);
    EXPECT_EQ(rom().pixel(0, kRow + 1), 0);
}

TEST_F(GraphicsRomTest, LineFromFarOffTheScreenLightsOnlyItsOnScreenPart) {
    screen(0);
    // The ends are 65,535 apart, more than a signed word can hold, so the difference needs wider
    // arithmetic.
    shape(-32768, 100, 32767, 100, 7, 0);
    EXPECT_EQ(lit(7), 640);
    call(0xA5);
    shape(-32768, -32768, 32767, 32767, 7, 0);  // the diagonal through (0, 0)
    // The slope is exactly one, so x equals y all along and only rows 0 to 199 are on the screen.
    EXPECT_EQ(lit(7), 200);
    EXPECT_EQ(point(0, 0), 7);
    EXPECT_EQ(point(199, 199), 7);
}

TEST_F(GraphicsRomTest, BoxesOutlineInTheColourAndFillInsideWithColour2) {
    screen(0);
    struct Case {
        int kind, flag, colour, colour2, edge, inside;
    };
    for (Case c : {Case{1, 0, 7, 3, 7, 0},  // box: the outline alone
                   Case{2, 1, 3, 1, 3, 1},  // filled box: outline 3, inside colour2 1
                   Case{2, 1, 1, 3, 1, 3}, Case{2, 1, 7, 7, 7, 7},  // equal colours: solid
                   Case{2, 0, 5, 2, 5, 5}}) {  // byte 10 = 0: inside in the colour too
        call(0xA5);
        shape(200, 63, 10, 55, c.colour, c.kind, c.flag, c.colour2);  // corners in any order
        // The scan goes one pixel past the box on every side, to catch an outline drawn too far
        // out.
        for (int y = 54; y <= 64; ++y)
            for (int x = 9; x <= 201; ++x) {
                bool in = x >= 10 && x <= 200 && y >= 55 && y <= 63;
                bool edge = in && (x == 10 || x == 200 || y == 55 || y == 63);
                int want = !in ? 0 : edge ? c.edge : c.inside;
                ASSERT_EQ(rom().pixel(x, y), want) << "kind " << c.kind << " at " << x << "," << y;
            }
    }
}

TEST_F(GraphicsRomTest, ThinBoxesAndUnknownShapes) {
    screen(0);
    shape(5, 5, 5, 9, 7, 2, 1, 3);    // one column: all outline
    shape(20, 5, 30, 5, 7, 1);        // one row
    shape(40, 5, 41, 9, 7, 2, 1, 3);  // two columns: no inside
    // Five pixels for the column, eleven for the row and ten for the two columns of five.
    EXPECT_EQ(lit(7), 5 + 11 + 10);
    EXPECT_EQ(lit(3), 0);
    EXPECT_EQ(shape(100, 100, 120, 120, 7, 3), GraphicsRom::kFailed);
    EXPECT_EQ(lit(7), 26) << "an unknown shape draws nothing";
}

TEST_F(GraphicsRomTest, EllipseReachesExactlyItsFourExtremePoints) {
    screen(0);
    struct Case {
        int cx, cy, rx, ry, flags;
    };
    for (Case c : {Case{300, 70, 95, 20, 0x20}, Case{300, 70, 95, 20, 0}, Case{320, 100, 40, 40, 0},
                   Case{100, 100, 1, 7, 0x20}, Case{50, 50, 30, 0, 0}, Case{50, 50, 0, 30, 0x20}}) {
        call(0xA5);
        ellipse(c.cx, c.cy, c.rx, c.ry, 1, c.flags);
        // The leftmost, rightmost, top and bottom points: for centre (300, 70) and radii 95 and 20
        // these are (205, 70), (395, 70), (300, 50) and (300, 90).
        for (auto [x, y] : {std::pair{c.cx - c.rx, c.cy}, std::pair{c.cx + c.rx, c.cy},
                            std::pair{c.cx, c.cy - c.ry}, std::pair{c.cx, c.cy + c.ry}})
            EXPECT_EQ(point(x, y), 1) << c.rx << "x" << c.ry << " at " << x << "," << y;
        int beyond = 0, lit_pixels = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) {
                if (!rom().pixel(x, y)) continue;
                ++lit_pixels;
                if (std::abs(x - c.cx) > c.rx || std::abs(y - c.cy) > c.ry) ++beyond;
            }
        EXPECT_EQ(beyond, 0);
        // With one radius zero the ellipse is a straight line through its centre: radii 30 and 0
        // give 61 pixels.
        if (c.rx == 0 || c.ry == 0) {
            EXPECT_EQ(lit_pixels, 2 * (c.rx + c.ry) + 1);
        }
    }
}

TEST_F(GraphicsRomTest, EllipseOutlineIsThinAndClosedAndTheFillTakesByte18) {
    screen(0);
    ellipse(320, 100, 60, 30, 7);
    EXPECT_EQ(point(320, 100), 0) << "the outline alone";
    // Closed: a fill from the centre stays inside it.
    paint(320, 100, 2, 7);
    // A gap in the outline would have let the fill out to the corner of the screen.
    EXPECT_EQ(point(0, 0), 0);
    EXPECT_EQ(point(320, 100), 2);
    EXPECT_EQ(point(300, 90), 2);
    // Thin: on the middle row only the two ends are outline.
    EXPECT_EQ(point(260, 100), 7);
    // The pixel right beside the leftmost outline pixel already belongs to the fill, so the
    // outline is one pixel wide there.
    EXPECT_EQ(point(261, 100), 2);

    call(0xA5);
    ellipse(320, 100, 60, 30, 7, 0x20, 4);
    EXPECT_EQ(point(260, 100), 7);
    EXPECT_EQ(point(320, 100), 4);
    EXPECT_EQ(point(320, 70), 7);
    EXPECT_EQ(lit(2), 0);
    ellipse(320, 100, 1, 1, 0, 0);  // radius 1: the centre and its four neighbours
    // The small ellipse is drawn unfilled in colour 0 over the inside colour 4, so its centre must
    // keep the 4 while the neighbours turn to 0.
    EXPECT_EQ(point(320, 100), 4);
    EXPECT_EQ(point(319, 100), 0);
    EXPECT_EQ(point(320, 101), 0);
}

TEST_F(GraphicsRomTest, ExtremeBlocksTouchNothingOffTheScreen) {
    screen(0);
    std::vector<uint8_t> before = outside_screen();
    struct Case {
        int x1, y1, x2, y2;
    };
    // Corner to corner and with x swapped, then a pair straddling the last row and one straddling
    // the last column.
    for (Case c : {Case{-32768, -32768, 32767, 32767}, Case{32767, -32768, -32768, 32767},
                   Case{-32768, 199, 32767, 200}, Case{639, -32768, 640, 32767}}) {
        for (int kind = 0; kind <= 2; ++kind) shape(c.x1, c.y1, c.x2, c.y2, 7, kind, 1, 5);
        ellipse(c.x1, c.y1, 0xFFFF, 0xFFFF, 3, 0x20, 6);
        ellipse(c.x2, c.y2, 0xFFFF, 1, 3);
        paint(c.x1, c.y1, 2, 1);
    }
    EXPECT_EQ(outside_screen(), before);
    // Routines that drew nothing would also leave the other memory unchanged, so some pixels must
    // have been lit.
    EXPECT_GT(lit(5) + lit(6) + lit(7), 0);
}

TEST_F(GraphicsRomTest, FloodFillStopsAtTheBorderColourAndEndsOnAnyPicture) {
    screen(0);
    shape(100, 50, 200, 90, 7, 1);
    shape(150, 51, 150, 89, 3, 0);  // another colour is no border: filled through
    paint(120, 70, 1, 7);
    EXPECT_EQ(point(101, 51), 1);
    EXPECT_EQ(point(199, 89), 1);
    EXPECT_EQ(point(150, 70), 1);
    EXPECT_EQ(point(100, 70), 7);
    EXPECT_EQ(point(99, 70), 0);
    // The inside of the box is x 101 to 199 and y 51 to 89, or 3861 pixels, including those of the
    // line that was filled over.
    EXPECT_EQ(lit(1), 99 * 39);

    paint(100, 50, 2, 7);  // seed on the border: nothing
    EXPECT_EQ(lit(2), 0);
    paint(-1, 50, 2, 7);  // seed off the screen: nothing
    EXPECT_EQ(lit(2), 0);

    // A checkerboard of border pixels; the fill colour is the border colour itself.
    call(0xA5);
    for (int y = 0; y < 200; ++y)
        for (int x = (y & 1); x < 640; x += 2) rom().set_pixel(x, y, 4);
    // The seed's four neighbours are all border pixels, so only the seed can be filled. As the
    // fill has the border's colour, a filled pixel looks like border afterwards.
    paint(1, 0, 4, 4);
    EXPECT_EQ(point(1, 0), 4);
    EXPECT_EQ(point(3, 0), 0) << "4-connected: diagonal neighbours are not reached";

    call(0xA5);  // an open picture fills the whole view port
    view(10, 10, 29, 19);
    // Colour 7 is nowhere on the screen, so the limits of the view port alone stop the fill.
    paint(15, 15, 6, 7);
    EXPECT_EQ(lit(6), 20 * 10);
}

// The flood fill against the plain rule on random pictures, view ports and seeds: every
// pixel 4-connected to the seed through pixels not in the border colour, inside the view
// port, takes the fill colour, nothing else changes, and the time charged is one pixel's a
// pixel filled.
TEST_F(GraphicsRomTest, FloodFillFillsExactlyTheSeedsRegionOfTheViewPort) {
    screen(0);
    // A fixed seed makes the pictures repeat from run to run, so a failing round can be reproduced
    // with the same library.
    std::srand(27);
    const auto& costs = m->costs();
    const int h = rom().height();
    for (int round = 0; round < 40; ++round) {
        // The port of the round before is still set while the picture is drawn and may cut the
        // shapes. That does no harm, as the expected result starts from the pixels read back
        // below.
        call(0xA5);
        // Blobs of colours, some of them the border colour, to make rooms, walls and gaps.
        for (int i = 0; i < 60; ++i) {
            const int x = std::rand() % 640, y = std::rand() % h;
            shape(x, y, x + std::rand() % 90, y + std::rand() % 50, std::rand() % 4,
                  1 + std::rand() % 2);
        }
        for (int i = 0; i < 400; ++i) rom().set_pixel(std::rand() % 640, std::rand() % h, 1);
        const int x1 = std::rand() % 640, y1 = std::rand() % h;
        // x1 is at most 639 and y1 at most h - 1, so the divisors are at least 1 and the far
        // corner stays on the screen.
        const int x2 = x1 + std::rand() % (640 - x1), y2 = y1 + std::rand() % (h - y1);
        if (round % 4 == 0) view(0, 0, 639, h - 1);
        else view(x1, y1, x2, y2);
        // Repeats the limits chosen just above, every fourth round being the full screen; the two
        // must agree or the model fills another area than the ROM.
        const int vx1 = round % 4 == 0 ? 0 : x1, vy1 = round % 4 == 0 ? 0 : y1;
        const int vx2 = round % 4 == 0 ? 639 : x2, vy2 = round % 4 == 0 ? h - 1 : y2;
        const int sx = vx1 + std::rand() % (vx2 - vx1 + 1),
                  sy = vy1 + std::rand() % (vy2 - vy1 + 1);
        // The border is one of the colours the shapes use. Every fifth round fills with the border
        // colour itself; otherwise the fill is 4 to 15 and differs from it.
        const int border = std::rand() % 4, fill = round % 5 == 0 ? border : 4 + std::rand() % 12;

        std::vector<uint8_t> want(640 * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 640; ++x) want[y * 640 + x] = rom().pixel(x, y);
        // Visited pixels are marked apart from the picture, so the search still compares original
        // colours and the fill colour cannot affect it.
        std::vector<uint8_t> reached(640 * h, 0);
        std::vector<std::pair<int, int>> todo;
        // A seed on the border fills nothing, and the time expected below is then the bare call.
        if (want[sy * 640 + sx] != border) todo.push_back({sx, sy});
        int64_t filled = 0;
        while (!todo.empty()) {
            auto [x, y] = todo.back();
            todo.pop_back();
            // The limits are tested before the array is indexed, since neighbours are pushed
            // unchecked and may lie off the screen. A pixel can be on the stack more than once;
            // the mark lets it count once.
            if (x < vx1 || x > vx2 || y < vy1 || y > vy2 || reached[y * 640 + x]) continue;
            if (want[y * 640 + x] == border) continue;
            reached[y * 640 + x] = 1;
            ++filled;
            todo.insert(todo.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
        }
        for (size_t i = 0; i < want.size(); ++i)
            if (reached[i]) want[i] = uint8_t(fill);

        const int64_t t = m->now_ns();
        paint(sx, sy, fill, border);
        // The count is of pixels filled, so looking at border pixels or at one pixel twice must
        // not add time.
        EXPECT_EQ(m->now_ns() - t, costs.lio_call_ns + filled * costs.lio_pixel_ns)
            << "round " << round;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 640; ++x) wrong += rom().pixel(x, y) != want[y * 640 + x];
        EXPECT_EQ(wrong, 0) << "round " << round << ": view (" << vx1 << ", " << vy1 << ")-(" << vx2
                            << ", " << vy2 << "), seed (" << sx << ", " << sy << ")";
    }
}

TEST_F(GraphicsRomTest, GetThenPutRestoresTheAreaInTheBufferFormat) {
    screen(0);
    rom().set_pixel(10, 20, 1);
    rom().set_pixel(17, 20, 15);
    rom().set_pixel(18, 21, 6);
    // ABh: area (10, 20)-(18, 21) into kBufferSeg:0010h.
    b16(0, 18), b16(2, 21), b16(4, 10), b16(6, 20), b16(8, 0x10), b16(10, kBufferSeg),
        b16(12, 4 + 4 * 2 * 2);
    // The length of 20 is exact: a header of 4 bytes, then four planes of two rows with 2 bytes
    // each, as 9 pixels round up to 2 bytes.
    EXPECT_EQ(call(0xAB), GraphicsRom::kDone);
    auto buf = [&](int i) { return m->memory().read8(kBufferSeg, uint16_t(0x10 + i)); };
    EXPECT_EQ(buf(0), 9);  // width
    // The planes follow one another whole: blue at bytes 4 to 7, red at 8 to 11, green at 12 to
    // 15, intensity at 16 to 19. The leftmost pixel is the top bit, so pixels 0 and 7 of row 0
    // give 81h.
    EXPECT_EQ(buf(2), 2);  // height
    // Blue plane: row 0 = 1000 0001 | 0..., row 1 = 0.
    EXPECT_EQ(buf(4), 0x81);
    EXPECT_EQ(buf(5), 0x00);
    EXPECT_EQ(buf(4 + 4 + 3), 0x80) << "red plane, row 1: pixel 8 of code 6";
    EXPECT_EQ(buf(4 + 12), 0x01) << "intensity plane, row 0";

    call(0xA5);
    // The block for a put is laid out differently: position, buffer offset and segment, length,
    // then the mode.
    b16(0, 100), b16(2, 50), b16(4, 0x10), b16(6, kBufferSeg), b16(8, 20), b16(10, 0);
    EXPECT_EQ(call(0xAC), GraphicsRom::kDone);
    // The area's corner moves from (10, 20) to (100, 50), so the pixel from (18, 21) is at (108,
    // 51).
    EXPECT_EQ(point(100, 50), 1);
    EXPECT_EQ(point(107, 50), 15);
    EXPECT_EQ(point(108, 51), 6);
    EXPECT_EQ(lit(0), 640 * 200 - 3);
}

TEST_F(GraphicsRomTest, PutModesCombineWithTheScreen) {
    screen(0);
    struct Case {
        int mode;
        uint8_t screen, image, want;
    };
    // With 5 on the screen and 3 in the image: 0 stores the image, 1 its complement (12), 2 is OR
    // (7), 3 is AND (1) and 4 is exclusive OR (6).
    for (Case c : {Case{0, 5, 3, 3}, Case{1, 5, 3, 12}, Case{2, 5, 3, 7}, Case{3, 5, 3, 1},
                   Case{4, 5, 3, 6}}) {
        rom().set_pixel(0, 0, c.image);
        b16(0, 0), b16(2, 0), b16(4, 0), b16(6, 0), b16(8, 0), b16(10, kBufferSeg), b16(12, 20);
        ASSERT_EQ(call(0xAB), GraphicsRom::kDone);
        rom().set_pixel(5, 5, c.screen);
        b16(0, 5), b16(2, 5), b16(4, 0), b16(6, kBufferSeg), b16(8, 20), b16(10, c.mode);
        EXPECT_EQ(call(0xAC), GraphicsRom::kDone);
        EXPECT_EQ(point(5, 5), c.want) << "mode " << c.mode;
    }
    rom().set_pixel(5, 5, 5);
    // The rest of the block still describes the last put: the pixel read in between rewrote words
    // 0 and 2 with the same 5 and 5. Only the mode changes, to one that does not exist.
    b16(10, 5);
    EXPECT_EQ(call(0xAC), GraphicsRom::kFailed);
    EXPECT_EQ(point(5, 5), 5);
}

TEST_F(GraphicsRomTest, CopiesThatDoNotFitAreRefusedWhole) {
    screen(0);
    // A lit row gives the copy data that is not zero, so a partly written buffer would differ from
    // the snapshot.
    for (int x = 0; x < 640; ++x) rom().set_pixel(x, 0, 15);
    struct Case {
        uint16_t off, length;
        int x2, y2;
    };
    for (Case c : {Case{0x0000, 4 + 4 * 8 - 1, 63, 0},  // one byte short
                   Case{0xFFF0, 0xFFFF, 639, 0},        // the segment ends first
                   Case{0x0000, 0xFFFF, 639, 205},      // 206 rows need 65924 bytes
                   Case{0x0000, 0xFFFF, 32767, 0}}) {   // wider than a word can say
        std::vector<uint8_t> before = outside_screen();
        // The left edge is -32768 only for the last case, which makes that area 65,536 pixels
        // wide; the others start at 0.
        b16(0, -32768 * (c.x2 == 32767)), b16(2, 0), b16(4, c.x2), b16(6, c.y2);
        b16(8, c.off), b16(10, kBufferSeg), b16(12, c.length);
        EXPECT_EQ(call(0xAB), GraphicsRom::kFailed) << c.x2 << " " << c.length;
        // The buffer is part of the snapshot, so a refused copy may not even leave its header
        // behind.
        EXPECT_EQ(outside_screen(), before);
    }
    // Exactly enough, up to the last byte of the segment.
    b16(0, 0), b16(2, 0), b16(4, 63), b16(6, 0), b16(8, 0x10000 - 36), b16(10, kBufferSeg),
        b16(12, 36);
    EXPECT_EQ(call(0xAB), GraphicsRom::kDone);
    // The copy starts at FFDCh and its 36 bytes end exactly at FFFFh, which holds the last eight
    // intensity bits.
    EXPECT_EQ(m->memory().read8(kBufferSeg, 0xFFFF), 0xFF);
    EXPECT_EQ(m->memory().read8(kBufferSeg + 0x1000, 0x0000), 0) << "next segment untouched";

    // A header that claims more than the length holds.
    m->memory().write16(kBufferSeg, 0, 640);
    // 640 x 205 pixels need 4 + 4 * 80 * 205 = 65,604 bytes, more than the largest length a word
    // can state.
    m->memory().write16(kBufferSeg, 2, 205);
    call(0xA5);
    b16(0, 0), b16(2, 0), b16(4, 0), b16(6, kBufferSeg), b16(8, 0xFFFF), b16(10, 0);
    EXPECT_EQ(call(0xAC), GraphicsRom::kFailed);
    b16(8, 3);
    EXPECT_EQ(call(0xAC), GraphicsRom::kFailed) << "shorter than a header";
}

TEST_F(GraphicsRomTest, PutFarOffTheScreenDrawsOnlyWhatLandsOnIt) {
    screen(0);
    for (int x = 0; x < 16; ++x) rom().set_pixel(x, 0, 7);
    // The area is two rows high but only the first is lit, which is what the case at y = -1 relies
    // on.
    b16(0, 0), b16(2, 0), b16(4, 15), b16(6, 1), b16(8, 0), b16(10, kBufferSeg), b16(12, 100);
    ASSERT_EQ(call(0xAB), GraphicsRom::kDone);
    call(0xA5);
    std::vector<uint8_t> before = outside_screen();
    struct Case {
        int x, y, lit;
    };
    // At x = -8 the right half of the sixteen pixels lands, and at 632 the left half. At y = -1
    // the lit row is off the top and only the blank one is on the screen.
    for (Case c : {Case{-8, 0, 8}, Case{632, 199, 8}, Case{-32768, 0, 0}, Case{32767, 32767, 0},
                   Case{0, -1, 0}}) {
        call(0xA5);
        b16(0, c.x), b16(2, c.y), b16(4, 0), b16(6, kBufferSeg), b16(8, 100), b16(10, 0);
        // Landing partly or wholly off the screen is no failure, unlike a buffer that is too
        // short.
        EXPECT_EQ(call(0xAC), GraphicsRom::kDone);
        EXPECT_EQ(lit(7), c.lit) << c.x << "," << c.y;
    }
    EXPECT_EQ(outside_screen(), before);
}

TEST_F(GraphicsRomTest, PixelReadsOffTheScreenGiveZero) {
    screen(1);
    // The row is lit so that a read clamped to the nearest pixel would give 7 at places such as
    // (-1, 0) and (640, 0).
    for (int x = 0; x < 640; ++x) rom().set_pixel(x, 0, 7);
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{640, 0}, std::pair{0, -1}, std::pair{0, 400},
                        std::pair{-32768, -32768}, std::pair{32767, 0}})
        EXPECT_EQ(point(x, y), 0) << x << "," << y;
    EXPECT_EQ(point(639, 0), 7);
}

TEST_F(GraphicsRomTest, EachRoutineChargesItsCallAndItsPixels) {
    screen(0);
    const auto& costs = m->costs();
    struct Case {
        const char* what;
        std::function<void()> draw;
        int64_t pixels;
    };
    // The pixel counts are those really drawn: the box is 201 x 50 with its outline charged once,
    // and the line wholly off the screen costs its call alone.
    std::vector<Case> cases = {
        {"pset", [&] { pset(5, 5, 7); }, 1},
        {"point", [&] { point(5, 5); }, 1},
        {"boxfill 201 x 50", [&] { shape(0, 50, 200, 99, 1, 2, 1, 1); }, 201 * 50},
        {"line of 32", [&] { shape(10, 190, 41, 190, 7, 0); }, 32},
        {"line far off", [&] { shape(-900, -900, -100, -5, 7, 0); }, 0},
    };
    for (auto& c : cases) {
        int64_t t = m->now_ns();
        c.draw();
        // The sum is exact, so writing the block through b8 and b16 must not advance the clock.
        EXPECT_EQ(m->now_ns() - t, costs.lio_call_ns + c.pixels * costs.lio_pixel_ns) << c.what;
    }
}

}  // namespace
