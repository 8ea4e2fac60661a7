// The drawing operations: exactly the parameter bytes each one writes, the ROM call it
// makes, the last point it keeps, and what reaches the planes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gfx/draw.h"
#include "gfx/view.h"
#include "gfx_fixture.h"

namespace {

using namespace prog;
using gfx_testing::GfxFixture;

constexpr int U = -1;  // a byte the operation must not write

// The tests call one drawing operation and compare the parameter block, the interrupt list,
// gr_last_x and gr_last_y, or the pixels. Coordinates in the expectations equal device coordinates
// unless a test sets its own window.
class DrawTest : public GfxFixture {
protected:
    void SetUp() override {
        GfxFixture::SetUp();
        // Has to follow the base set-up, which readies the ROM binding. It gives the full-screen
        // view and a window of the same size, so that mapping changes nothing; before any such
        // call every point maps to the origin.
        gr_screen(0, 0, 0, 1);
    }
};

// One row of the table: an operation and all it may leave behind. The bytes are ints so that U,
// being negative, can never equal a real byte value, and a trailing U guards the byte just past
// the block's end.
struct BlockCase {
    std::string what;
    std::function<void()> op;
    uint8_t rom_call;
    std::vector<int> bytes;  // from byte 0; U where nothing may be written
    int16_t last_x, last_y;  // the last point afterwards; (-9, -9) when left alone
};

TEST_F(DrawTest, EachOperationWritesExactlyItsBytesAndKeepsTheLastPoint) {
    const int S0 = 0x00, S1 = 0x18;  // lio_data_seg, 1800h, low byte first
    // The expected bytes S0 and S1 are written out by hand, so the table is meaningless if the
    // segment differs.
    ASSERT_EQ(lio_data_seg, 0x1800);
    std::vector<BlockCase> cases = {
        {"pset", [] { gr_pset(10, 20, 7); }, 0xA6, {0x0A, 0, 0x14, 0, 7, U, U}, 10, 20},
        {"line",
         [] { gr_line(280, 47, 319, 47, 3); },
         0xA7,
         {0x18, 1, 0x2F, 0, 0x3F, 1, 0x2F, 0, 3, 0, 0, 0, 0, 0, 0, 0, S0, S1, U, U},
         319,
         47},
        {"box",
         [] { gr_box(1, 2, 3, 4, 5); },
         0xA7,
         {1, 0, 2, 0, 3, 0, 4, 0, 5, 1, 0, 0, 0, 0, 0, 0, S0, S1, U},
         3,
         4},
        {"boxfill",
         [] { gr_boxfill(0, 55, 200, 63, 3, 1); },
         0xA7,
         {0, 0, 0x37, 0, 0xC8, 0, 0x3F, 0, 3, 2, 1, 1, 0, 0, 0, 0, S0, S1, U},
         200,
         63},
        {"boxfill colour2 word",
         [] { gr_boxfill(-1, 0, 0, 0, 0x1FF, 0x1234); },
         0xA7,
         {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 2, 1, 0x34, 0x12, 0, 0, 0, S0, S1, U},
         0,
         0},
        {"circle mode 1",
         [] { gr_circle(300, 70, 95, 20, 1, 1); },
         0xA8,
         {0x2C, 1, 0x46, 0, 0x5F, 0, 0x14, 0, 1, 0x20, U,  U,
          U,    U, U,    U, U,    U, 0xFF, U, U, S0,   S1, U},
         300,
         70},
        {"circle mode 0",
         [] { gr_circle(-2, 3, -1, 0, 6, 0); },
         0xA8,
         {0xFE, 0xFF, 3, 0, 0xFF, 0xFF, 0, 0, 6, 0, U, U, U, U, U, U, U, U, U, U, U, S0, S1, U},
         -2,
         3},
        {"circle mode 2",
         [] { gr_circle(1, 2, 3, 4, 5, 2); },
         0xA8,
         {1, 0, 2, 0, 3, 0, 4, 0, 5, U, U, U, U, U, U, U, U, U, U, U, U, S0, S1, U},
         1,
         2},
        {"paint",
         [] { gr_paint(5, 6, 1, 7); },
         0xA9,
         {5, 0, 6, 0, 1, 7, 0x00, 0x0A, 0xA0, 0x06, U},
         -9,
         -9},
        {"get",
         [] {
             // The pointer's segment, 5555h, must not show up: bytes 8 and 9 take the offset
             // 1234h, and bytes 10 and 11 take lio_data_seg instead.
             gr_get(1, 2, 3, 4, {0x1234, 0x5555}, 100);
         },
         0xAB,
         {1, 0, 2, 0, 3, 0, 4, 0, 0x34, 0x12, S0, S1, 100, 0, U},
         -9,
         -9},
        {"put",
         [] {
             // As with get, only the offset 0100h is used and the segment 9999h is dropped. The
             // length 50 and the mode 4 follow as words.
             gr_put(7, 8, {0x0100, 0x9999}, 50, 4);
         },
         0xAC,
         {7, 0, 8, 0, 0, 1, S0, S1, 50, 0, 4, 0, U},
         -9,
         -9},
        {"point", [] { gr_point(-3, 400); }, 0xAF, {0xFD, 0xFF, 0x90, 0x01, U}, -9, -9},
        {"line_to",
         [] { gr_line_to(600, 2, 7); },
         0xA7,
         {0xF7, 0xFF, 0xF7, 0xFF, 0x58, 2, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0, S0, S1, U},
         600,
         2},
    };
    for (const auto& c : cases) {
        mark_block();
        // Set before the operation because line_to reads it as its start: -9 appears in that
        // case's block as F7h FFh. For the others it shows whether the last point was written.
        gr_last_x = -9;
        gr_last_y = -9;
        clear_calls();
        c.op();
        // Comparing the whole list also catches a second ROM call, not just a wrong one.
        EXPECT_EQ(lio_calls(), std::vector<uint8_t>{c.rom_call}) << c.what;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            int want = c.bytes[i] == U ? kUntouched : c.bytes[i];
            EXPECT_EQ(block(int(i)), want) << c.what << ": byte " << i;
        }
        EXPECT_EQ(gr_last_x, c.last_x) << c.what;
        EXPECT_EQ(gr_last_y, c.last_y) << c.what;
    }
}

TEST_F(DrawTest, CircleAfterABoxfillFindsTheBoxfillsBytes10To17) {
    // The box fill leaves 1, 1, 0, 0, 0, 0 in bytes 10 to 15 and the segment 1800h in 16 and 17.
    // The circle skips all eight, so the ROM sees whatever the previous operation put there.
    gr_boxfill(400, 50, 620, 95, 1, 1);
    gr_circle(300, 70, 95, 20, 1, 1);
    EXPECT_EQ(block_bytes(19), (std::vector<uint8_t>{0x2C, 1, 0x46, 0, 0x5F, 0, 0x14, 0, 1, 0x20, 1,
                                                     1, 0, 0, 0, 0, 0x00, 0x18, 0xFF}));
    EXPECT_EQ(block(21), 0x00);
    EXPECT_EQ(block(22), 0x18);
}

TEST_F(DrawTest, CircleModeTwoLeavesBytes9And18AsThePreviousCallLeftThem) {
    // Mode 1 writes 20h to byte 9 and FFh to byte 18. The box fill then changes byte 9 but does
    // not reach byte 18, so the two bytes seen after the mode 2 circle come from two different
    // earlier calls.
    gr_circle(10, 10, 5, 5, 7, 1);
    gr_boxfill(0, 0, 1, 1, 7, 7);  // byte 9 becomes 2
    gr_circle(50, 50, 5, 5, 3, 2);
    EXPECT_EQ(block(9), 2);
    EXPECT_EQ(block(18), 0xFF);
}

TEST_F(DrawTest, RadiiAreNotMappedButTheCentreIs) {
    // A window of 320 by 100 on a screen of 640 by 200 scales x by 639/319 and y by 199/99. The
    // centre x of 100 becomes 200.3, cut to 200, while the radii 95 and 20 go to the ROM as given.
    gr_window(0, 0, 319, 99);
    gr_circle(100, 50, 95, 20, 1, 0);
    EXPECT_EQ(block(0) | block(1) << 8, 200);
    EXPECT_EQ(block(2) | block(3) << 8, 100);  // 50 x 199/99 = 100.505...
    EXPECT_EQ(block(4), 95);
    EXPECT_EQ(block(6), 20);
}

TEST_F(DrawTest, LineToStartsAtTheOriginAfterInitAndFollowsOn) {
    gr_line_to(5, 5, 7);
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(pixel(i, i), 7) << i;
    // The start point (5, 5) is where the first line ended, and it is drawn again, so its colour
    // turns from 7 to 6.
    gr_line_to(10, 5, 6);
    EXPECT_EQ(pixel(5, 5), 6);
    EXPECT_EQ(pixel(10, 5), 6);
    EXPECT_EQ(gr_last_x, 10);
    EXPECT_EQ(gr_last_y, 5);
}

TEST_F(DrawTest, LastPointIsLogicalAndKeptOffTheScreen) {
    gr_window(0, 0, 319, 99);
    // The end point is far outside the screen and the window, yet it is kept as passed, neither
    // clipped nor mapped. A later line_to therefore starts from the logical point.
    gr_line(0, 0, 2000, -300, 7);
    EXPECT_EQ(gr_last_x, 2000);
    EXPECT_EQ(gr_last_y, -300);
    gr_pset(5, 6, 7);
    EXPECT_EQ(gr_last_x, 5);
    EXPECT_EQ(gr_last_y, 6);
    // The plot was mapped, 5 x 639/319 = 10.02 and 6 x 199/99 = 12.06, though the last point
    // stayed (5, 6).
    EXPECT_EQ(pixel(10, 12), 7);
}

TEST_F(DrawTest, PointReadsEachColourCodeAndWidensAlWithoutSign) {
    for (int16_t c = 0; c < 16; ++c) gr_pset(int16_t(100 + c), 10, c);
    for (int16_t c = 0; c < 16; ++c) EXPECT_EQ(gr_point(int16_t(100 + c), 10), c);
    // Points off the screen read as 0, which the caller cannot tell from a pixel of colour 0.
    EXPECT_EQ(gr_point(-1, 10), 0);
    EXPECT_EQ(gr_point(640, 10), 0);
    EXPECT_EQ(gr_point(0, 200), 0);
    // AH is 12h and AL is F0h. The expected F0h shows that AH is dropped and that AL's top bit is
    // not spread as a sign, which would give a negative result.
    m->set_vector(LIO_POINT, m->add_system_native("probe", pc98::CostClass::Lio,
                                                  [](pc98::Regs& r) { r.ax = 0x12F0; }));
    EXPECT_EQ(gr_point(0, 0), 0xF0);
}

TEST_F(DrawTest, OffScreenPlotsLeaveNothing) {
    for (auto [x, y] : {std::pair<int16_t, int16_t>{-1, 100},
                        {640, 100},
                        {-4, 0},
                        {643, 199},
                        {0, -1},
                        {0, 200},
                        {-32768, -32768},
                        {32767, 32767}})
        gr_pset(x, y, 7);
    // All 400 rows are searched although this mode shows 200, so a plot at row 200 cannot hide
    // below the visible part.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
}

TEST_F(DrawTest, GetAndPutUseTheOffsetInTheProgramsDataSegment) {
    // Two header words, then four planes of one row each. The 10 pixels from x = 3 to 12 round up
    // to 16 bits, so a row takes 2 bytes and the total is 12, the length passed to get and put.
    uint16_t off = svc::near_alloc(4 + 4 * 2 * 1);
    gr_pset(3, 3, 5);
    gr_pset(12, 3, 2);
    // 7777h here and 2222h below are wrong segments on purpose; the image is found only because
    // the segment is replaced by the program's own.
    gr_get(3, 3, 12, 3, {off, 0x7777}, 12);
    // The header holds the width and height in pixels, 10 and 1, not in bytes.
    EXPECT_EQ(m->memory().read16(m->data_segment(), off), 10);
    EXPECT_EQ(m->memory().read16(m->data_segment(), uint16_t(off + 2)), 1);
    gr_put(100, 150, {off, 0x2222}, 12, 0);
    EXPECT_EQ(pixel(100, 150), 5);
    EXPECT_EQ(pixel(109, 150), 2);
    EXPECT_EQ(pixel(101, 150), 0);
}

TEST_F(DrawTest, PaintFillsTheMappedSeedsArea) {
    gr_box(10, 10, 30, 20, 7);
    // The window changes after the box is drawn, so the box stays in device coordinates and only
    // the seed is mapped. Unmapped, the seed (10, 7) would lie above the box, and the fill would
    // spread outside it.
    gr_window(0, 0, 319, 99);
    gr_paint(10, 7, 1, 7);  // device (20, 14)
    EXPECT_EQ(pixel(11, 11), 1);
    EXPECT_EQ(pixel(29, 19), 1);
    EXPECT_EQ(pixel(31, 11), 0);
    EXPECT_EQ(gr_last_x, 30) << "paint leaves the box's last point";
    EXPECT_EQ(gr_last_y, 20);
}

}  // namespace
