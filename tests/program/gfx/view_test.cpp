// Screen mode, view port and window: the bytes they hand the ROM, the corners and scale
// factors they keep, and the two mappings' double arithmetic where it bites.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/draw.h"
#include "gfx/view.h"
#include "gfx_fixture.h"

namespace {

using namespace prog;
using gfx_testing::GfxFixture;

// The fixture makes no screen call, so each test sets its own mode first. The corners and scale
// factors are globals that outlive a test, and a test that skipped this would work with those of
// the one before.
class ViewTest : public GfxFixture {};

// Returns a plain bool because it runs in a child process, where the exit code carries the answer
// back. The attribute is for the build in which its only caller is compiled out.
[[maybe_unused]] bool every_point_maps_to_the_origin() {
    for (auto [x, y] : {std::pair<int16_t, int16_t>{0, 0}, {639, 199}, {-32768, 32767}}) {
        DevicePoint a = map_first(x, y), b = map_second(x, y);
        if (a.x != 0 || a.y != 0 || b.x != 0 || b.y != 0) return false;
    }
    return true;
}

TEST_F(ViewTest, BeforeAnyViewOrWindowEveryPointMapsToTheOrigin) {
    // In a process of its own, so that no earlier test's corners are left over.
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs fork: the check runs in a death test's process of its own";
#else
    // This style starts the test program again for the child and does not just fork it, so the
    // globals have their initial values there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(every_point_maps_to_the_origin() ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
#endif
}

TEST_F(ViewTest, ScreenWritesItsBytesAndSetsViewAndWindowForTheMode) {
    struct Case {
        int16_t mode;
        double y2;
        int lines;
    };
    // y2 is the last row, one less than the line count. In the block 199 is stored as C7h 00h and
    // 399 as 8Fh 01h.
    for (Case c : {Case{0, 199.0, 200}, Case{3, 399.0, 400}, Case{1, 399.0, 400}}) {
        mark_block();
        clear_calls();
        gr_screen(c.mode, 0x102, 0, 1);
        EXPECT_EQ(lio_calls(), (std::vector<uint8_t>{0xA1, 0xA2}));
        // A2h's block overwrites A1h's bytes 0-3; the bytes it leaves show A1h's.
        EXPECT_EQ(block_bytes(12), (std::vector<uint8_t>{0, 0, 0, 0, 0x7F, 0x02, uint8_t(c.y2),
                                                         uint8_t(int(c.y2) >> 8), 0xFF, 0xFF,
                                                         kUntouched, kUntouched}));
        EXPECT_EQ(m->lio().height(), c.lines);
        EXPECT_EQ(gr_view_y2, c.y2);
        EXPECT_EQ(gr_win_y2, c.y2);
        EXPECT_EQ(gr_view_x2, 639.0);
        EXPECT_EQ(gr_win_x2, 639.0);
        EXPECT_EQ(gr_view_x1 + gr_view_y1 + gr_win_x1 + gr_win_y1, 0.0);
        EXPECT_EQ(gr_scale_x, 1.0);
        EXPECT_EQ(gr_scale_y, 1.0);
    }
}

TEST_F(ViewTest, ScreenModeBytesReachTheRom) {
    std::vector<uint8_t> bytes;
    // The bytes must be caught during the A1h call itself, since the view port call that follows
    // in gr_screen overwrites bytes 0 to 3.
    m->set_vector(LIO_SCREEN, m->add_system_native("probe", pc98::CostClass::Lio, [&](pc98::Regs&) {
        for (int i = 0; i < 4; ++i) bytes.push_back(block(i));
    }));
    // Each argument is cut to its low byte: 300h gives 00h, and both 1FFh and -1 give FFh.
    gr_screen(0x300, 0x1FF, -1, 1);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0x01}));
}

TEST_F(ViewTest, DefaultMappingIsTheIdentityForEverySixteenBitValue) {
    gr_screen(0, 0, 0, 1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            DevicePoint a = map_first(int16_t(x), int16_t(y)),
                        b = map_second(int16_t(x), int16_t(y));
            ASSERT_TRUE(a.x == x && a.y == y && b.x == x && b.y == y) << x << "," << y;
        }
    for (int v = -32768; v <= 32767; ++v) {
        // -v - 1 stays within 16 bits for every v, whereas -v would not: for -32768 it would be
        // 32768.
        DevicePoint a = map_first(int16_t(v), int16_t(-v - 1));
        DevicePoint b = map_second(int16_t(v), int16_t(-v - 1));
        ASSERT_TRUE(a.x == v && b.x == v && a.y == -v - 1 && b.y == -v - 1) << v;
    }
}

TEST_F(ViewTest, NineteenTimesSixThirtyNineOverNineteenFallsShortOf639) {
    gr_screen(0, 0, 0, 1);
    gr_window(0, 0, 19, 199);
    EXPECT_EQ(gr_scale_x, 639.0 / 19.0);
    // In double arithmetic 19 x (639/19) comes out slightly below 639 and is cut to 638. The
    // second mapping reaches 639 for the same point, so the two cannot be exchanged without moving
    // pixels.
    EXPECT_EQ(map_first(19, 0).x, 638);
    EXPECT_EQ(map_second(19, 0).x, 639);
    gr_pset(19, 0, 7);
    EXPECT_EQ(pixel(638, 0), 7);
    EXPECT_EQ(pixel(639, 0), 0);
    gr_line(0, 1, 19, 1, 6);
    // The line's end reaches column 639 while a plot at the same logical x stops at 638: a plot
    // goes through the first mapping and a line's end through the second.
    EXPECT_EQ(pixel(639, 1), 6);
}

TEST_F(ViewTest, NegativeValuesTruncateTowardZero) {
    gr_screen(0, 0, 0, 1);
    mark_block();
    // The view is 639.0 wide, the same as the window, so the scale is exactly 1 and only the
    // fractions of the corner matter.
    gr_view(-1.7, -0.5, 637.3, 198.5);
    EXPECT_EQ(block(0), 0xFF) << "view corner -1.7 is stored as -1";
    EXPECT_EQ(block(1), 0xFF);
    EXPECT_EQ(block(2), 0x00) << "-0.5 is stored as 0";
    EXPECT_EQ(block(4), 0x7D);  // 637
    EXPECT_EQ(block(6), 0xC6);  // 198
    EXPECT_EQ(gr_scale_x, 1.0);
    EXPECT_EQ(map_first(0, 0).x, -1);
    EXPECT_EQ(map_first(0, 0).y, 0);
    EXPECT_EQ(map_first(1, 1).x, 0) << "-0.7 gives 0";
    // The mapping uses the corner with its fraction, -1.7 + 3 = 1.3. Had it started from the
    // stored corner -1, the result would be 2.
    EXPECT_EQ(map_first(3, 3).x, 1) << "1.3 gives 1";
}

TEST_F(ViewTest, MirroredWindowPutsLargerXFurtherLeft) {
    gr_screen(0, 0, 0, 1);
    // The left edge is larger than the right, so the width is -639 and the scale -1. Logical 100
    // then lands at 639 - 100 = 539.
    gr_window(639, 0, 0, 199);
    EXPECT_EQ(gr_scale_x, -1.0);
    EXPECT_EQ(map_first(0, 5).x, 639);
    EXPECT_EQ(map_first(639, 5).x, 0);
    EXPECT_EQ(map_second(639, 5).x, 0);
    EXPECT_EQ(map_second(100, 5).x, 539);
    EXPECT_EQ(map_first(100, 5).y, 5);
}

TEST_F(ViewTest, MappedValuesKeepTheirLowSixteenBits) {
    gr_screen(0, 0, 0, 1);
    gr_view(0, 0, 63900, 199);  // 100 device pixels a logical unit
    EXPECT_EQ(gr_scale_x, 100.0);
    // 1000 x 100 = 100000 does not fit in 16 bits; what remains is -31072. The step from 327 to
    // 328 shows the limit, with 32700 kept and 32800 turned negative.
    EXPECT_EQ(map_first(1000, 0).x, int16_t(100000 - 65536));
    EXPECT_EQ(map_first(-1000, 0).x, int16_t(-100000 + 131072));
    EXPECT_EQ(map_first(327, 0).x, 32700);
    EXPECT_EQ(map_first(328, 0).x, int16_t(32800 - 65536));
    // The scale is now 1e12, so 1000 maps to 1e15. The conversion yields 80000000h, whose low 16
    // bits are 0 for either sign.
    gr_view(0, 0, 639e12, 199);  // far past 32 bits: the integer indefinite, low bits 0
    EXPECT_EQ(map_first(1000, 0).x, 0);
    EXPECT_EQ(map_first(-1000, 0).x, 0);
}

TEST_F(ViewTest, ZeroWidthWindowMapsToZeroWithoutTrapping) {
    gr_screen(0, 0, 0, 1);
    // With no width or height the scale is a division by zero, which in doubles gives infinity. A
    // point on the corner becomes NaN and any other becomes infinite, and both end up as 0.
    gr_window(5, 5, 5, 5);
    EXPECT_EQ(map_first(5, 5).x, 0) << "0 x infinity is NaN";
    EXPECT_EQ(map_first(7, 9).y, 0) << "infinity";
    gr_pset(7, 7, 7);  // stored as (0, 0)
    EXPECT_EQ(pixel(0, 0), 7);
}

TEST_F(ViewTest, WindowAloneLeavesTheRomsViewPort) {
    gr_screen(0, 0, 0, 1);
    gr_view(100, 50, 199, 99);
    clear_calls();
    // Only the scale is worked out anew, from the view kept earlier: 99/9 = 11 across, so x = 9
    // maps to 100 + 99 = 199.
    gr_window(0, 0, 9, 9);
    EXPECT_TRUE(lio_calls().empty());
    EXPECT_EQ(m->lio().view().x1, 100);
    EXPECT_EQ(m->lio().view().y2, 99);
    EXPECT_EQ(gr_scale_x, 99.0 / 9.0);
    EXPECT_EQ(gr_scale_y, 49.0 / 9.0);
    EXPECT_EQ(map_second(9, 9).x, 199);
    EXPECT_EQ(map_first(0, 0).y, 50);
}

TEST_F(ViewTest, HalfSizeWindowDoublesPlotsButPointReadsDevicePixels) {
    gr_screen(0, 0, 0, 1);
    gr_window(0, 0, 319, 99);
    // 10 x 639/319 = 20.03 and 10 x 199/99 = 20.1, so the plot lands on (20, 20). Code that reads
    // back what it plotted must pass the device point, because gr_point does no mapping.
    gr_pset(10, 10, 5);
    EXPECT_EQ(pixel(20, 20), 5);
    EXPECT_EQ(gr_point(10, 10), 0);
    EXPECT_EQ(gr_point(20, 20), 5);
}

}  // namespace
