// The playfield scene drawn call by call as the game draws it, then checked on the planes:
// box corners, the ellipse's reach, line ends, and every colour read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/draw.h"
#include "gfx/view.h"
#include "gfx_fixture.h"

namespace {

using namespace prog;
using gfx_testing::GfxFixture;

// Shapes are drawn with the game's coordinates and read back mostly through gr_point, which takes
// device coordinates. The screen call in the set-up makes logical and device points the same, so
// one set of numbers serves for both.
class SceneTest : public GfxFixture {
protected:
    void SetUp() override {
        GfxFixture::SetUp();
        gr_screen(0, 0, 0, 1);
    }
    // Every pixel of the rectangle in `inside`, the one-pixel ring around it untouched (0).
    void expect_box(int x1, int y1, int x2, int y2, int edge, int inside) {
        // The loops run one pixel beyond the box on each side, so a fill that is too large fails
        // as surely as one that is too small.
        for (int y = y1 - 1; y <= y2 + 1; ++y)
            for (int x = x1 - 1; x <= x2 + 1; ++x) {
                bool in = x >= x1 && x <= x2 && y >= y1 && y <= y2;
                // Edge pixels belong to the box. In a box two rows high, such as rows 64 to 65,
                // every pixel is an edge and the inside colour is never expected.
                bool on_edge = in && (x == x1 || x == x2 || y == y1 || y == y2);
                int want = !in ? 0 : on_edge ? edge : inside;
                // A box that starts at x = 0 has its left ring at x = -1, where there is no pixel
                // to check.
                if (!m->lio().on_screen(x, y)) continue;
                // A failed assertion leaves only this helper, so one wrong box reports its first
                // bad pixel and the calling test goes on.
                ASSERT_EQ(gr_point(int16_t(x), int16_t(y)), want) << x << "," << y;
            }
    }
};

TEST_F(SceneTest, FilledBoxesCoverExactlyTheirCorners) {
    struct Case {
        int16_t x1, y1, x2, y2, colour, colour2;
    };
    for (Case c :
         {Case{0, 50, 200, 99, 1, 1}, Case{0, 55, 200, 63, 3, 1}, Case{0, 64, 200, 65, 7, 7},
          Case{400, 50, 620, 95, 1, 1}, Case{441, 55, 600, 59, 1, 3}}) {
        // Cleared straight in the planes before each case, because the boxes overlap: the second
        // lies inside the first, and its ring would read 1, not 0.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x) m->lio().set_pixel(x, y, 0);
        gr_boxfill(c.x1, c.y1, c.x2, c.y2, c.colour, c.colour2);
        expect_box(c.x1, c.y1, c.x2, c.y2, c.colour, c.colour2);
    }
}

// The order of the calls matters, as later shapes cover parts of earlier ones. Each group is
// checked before the next is drawn, while its surroundings are still known.
TEST_F(SceneTest, TheWholeSceneCallByCall) {
    gr_boxfill(0, 50, 200, 99, 1, 1);
    expect_box(0, 50, 200, 99, 1, 1);
    gr_boxfill(0, 55, 200, 63, 3, 1);
    EXPECT_EQ(gr_point(0, 55), 3);
    // The band's inside has the same colour as the panel beneath, so only its outline of 3 is
    // visible.
    EXPECT_EQ(gr_point(100, 59), 1);
    EXPECT_EQ(gr_point(200, 63), 3);
    EXPECT_EQ(gr_point(100, 54), 1);
    gr_boxfill(0, 64, 200, 65, 7, 7);
    for (int x = 0; x <= 200; ++x) {
        ASSERT_EQ(gr_point(int16_t(x), 64), 7);
        ASSERT_EQ(gr_point(int16_t(x), 65), 7);
    }
    EXPECT_EQ(gr_point(201, 64), 0);
    EXPECT_EQ(gr_point(100, 66), 1);

    gr_circle(300, 70, 95, 20, 1, 1);
    // Columns 201 to 399 lie between the left panel, which ends at 200, and the right one, which
    // starts at 400 and is not drawn yet. Any colour found here must come from the ellipse.
    for (int y = 0; y < 200; ++y)
        for (int x = 201; x < 400; ++x) {
            uint8_t c = pixel(x, y);
            if (c) {
                ASSERT_EQ(c, 1);
                ASSERT_LE(std::abs(x - 300), 95) << x << "," << y;
                ASSERT_LE(std::abs(y - 70), 20) << x << "," << y;
            }
        }
    // The reach is centre plus or minus radius, inclusive: 300 - 95 = 205 and 300 + 95 = 395 are
    // set, and the next pixel outward is not.
    EXPECT_EQ(gr_point(205, 70), 1);
    EXPECT_EQ(gr_point(395, 70), 1);
    EXPECT_EQ(gr_point(204, 70), 0);
    EXPECT_EQ(gr_point(396, 70), 0);
    EXPECT_EQ(gr_point(300, 50), 1);
    EXPECT_EQ(gr_point(300, 90), 1);
    EXPECT_EQ(gr_point(300, 49), 0);
    EXPECT_EQ(gr_point(300, 91), 0);
    EXPECT_EQ(gr_point(300, 70), 1) << "mode 1 is a filled ellipse";

    // Rows 47 and 98 are clear of the ellipse, which covers rows 50 to 90, so the pixels next to
    // both line ends must still be 0.
    gr_line(280, 47, 319, 47, 3);
    gr_line(260, 98, 339, 98, 6);
    for (auto [x1, x2, y, c] : {std::tuple{280, 319, 47, 3}, std::tuple{260, 339, 98, 6}}) {
        EXPECT_EQ(gr_point(int16_t(x1 - 1), int16_t(y)), 0);
        EXPECT_EQ(gr_point(int16_t(x1), int16_t(y)), c);
        EXPECT_EQ(gr_point(int16_t(x2), int16_t(y)), c);
        EXPECT_EQ(gr_point(int16_t(x2 + 1), int16_t(y)), 0);
    }

    // The panel comes first, then the hole of colour 0 cut into it, then the band above the hole
    // and the line inside it. Drawn in another order, the panel would cover the rest.
    gr_boxfill(400, 50, 620, 95, 1, 1);
    gr_boxfill(440, 60, 600, 80, 0, 0);
    gr_boxfill(441, 55, 600, 59, 1, 3);
    gr_line(440, 65, 600, 65, 7);
    gr_line(100, 42, 539, 42, 3);
    EXPECT_EQ(gr_point(400, 50), 1);
    EXPECT_EQ(gr_point(620, 95), 1);
    EXPECT_EQ(gr_point(621, 95), 0);
    EXPECT_EQ(gr_point(440, 60), 0);
    EXPECT_EQ(gr_point(600, 80), 0);
    EXPECT_EQ(gr_point(601, 80), 1);
    // Column 439 is still panel, which places the hole's left edge at exactly 440.
    EXPECT_EQ(gr_point(439, 60), 1);
    EXPECT_EQ(gr_point(441, 55), 1) << "outline of the band";
    EXPECT_EQ(gr_point(500, 57), 3) << "inside of the band";
    EXPECT_EQ(gr_point(440, 65), 7);
    EXPECT_EQ(gr_point(600, 65), 7);
    EXPECT_EQ(gr_point(439, 65), 1);
    EXPECT_EQ(gr_point(100, 42), 3);
    EXPECT_EQ(gr_point(539, 42), 3);
    EXPECT_EQ(gr_point(540, 42), 0);
    EXPECT_EQ(gr_point(99, 42), 0);

    // The bar and a paddle and a ball, as play draws them.
    gr_line(0, 135, 63, 135, 6);
    gr_line(600, 190, 631, 190, 7);
    // One row above the paddle, so ball and paddle touch but share no pixel.
    gr_pset(610, 189, 2);
    EXPECT_EQ(gr_point(63, 135), 6);
    EXPECT_EQ(gr_point(64, 135), 0);
    EXPECT_EQ(gr_point(631, 190), 7);
    EXPECT_EQ(gr_point(610, 189), 2);

    // Only the scene's colours, and nothing at all below row 135 but the three.
    int stray = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t c = pixel(x, y);
            if (c != 0 && c != 1 && c != 2 && c != 3 && c != 6 && c != 7) ++stray;
            // A pixel below row 135 is accepted only on the paddle's row and columns or at the
            // ball's single point. One with a colour outside the scene's set counts twice, which
            // does no harm since the total must be 0.
            if (y > 135 && c && !(y == 190 && x >= 600 && x <= 631) && !(x == 610 && y == 189))
                ++stray;
        }
    EXPECT_EQ(stray, 0);
}

TEST_F(SceneTest, BallPixelsJustOffTheSidesLeaveNothingAndReadAsNothingTheBallReactsTo) {
    // Both sides are tried at one pixel and at four pixels beyond the edge.
    for (int16_t x : {-4, -1, 640, 643}) {
        gr_pset(x, 100, 2);
        int16_t c = gr_point(x, 100);
        EXPECT_TRUE(c != 1 && c != 3 && c != 6 && c != 7) << x;
    }
    // All rows are searched, not only row 100: a plot at x = -1 that wrapped would land at column
    // 639 of the row above, and one at x = 640 at column 0 of the row below.
    for (int y = 0; y < 200; ++y) {
        EXPECT_EQ(pixel(0, y), 0);
        EXPECT_EQ(pixel(639, y), 0);
    }
}

}  // namespace
