// What the pilot sees on the graphics planes: the first red pixel of the screen as the ball,
// wherever it lies and whatever other colours share its bytes, and the white run on row 190
// as the paddle.
#include "host/run/pilot.h"

#include <gtest/gtest.h>

#include "host/run/input_feed.h"
#include "pc98/machine.h"

namespace {

constexpr uint8_t kRed = 2, kWhite = 7;

// A screen and a pilot looking at it: the fixture's own, or a fresh one for each case.
struct Sight {
    pc98::Machine m;
    host::InputFeed feed;
    host::Pilot pilot;

    void paint(int x, int y, uint8_t colour) { m.lio().set_pixel(x, y, colour); }
    void act() { pilot.act(m, feed, nullptr); }
    // Acts until a whole-screen search has been made (the pilot makes one at its tenth act
    // without a ball); true when it found one.
    bool look() {
        for (int i = 0; i < 10; ++i) {
            act();
            if (pilot.ball_x() >= 0) return true;
        }
        return false;
    }
};

class PilotTest : public ::testing::Test, protected Sight {};

TEST_F(PilotTest, TheBallIsTheFirstRedPixelOfTheScreen) {
    struct Case {
        int x, y;
    };
    // Every bit of a byte, every byte of a 32-byte stretch, the first and last pixels of the
    // screen and of a row; the last stretch of four (bytes 96-127 of the screen, after a
    // stretch with other red colours) and the first of the next four.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{7, 0}, Case{8, 0}, Case{63, 0}, Case{64, 0},
                   Case{127, 0}, Case{128, 0}, Case{255, 0}, Case{256, 0}, Case{639, 0}, Case{0, 1},
                   Case{128, 1}, Case{383, 1}, Case{384, 1}, Case{317, 100}, Case{639, 198},
                   Case{5, 399}, Case{639, 399}}) {
        Sight fresh;
        fresh.paint(c.x, c.y, kRed);
        // Other colours with red in them, and a later red pixel, come before or after it.
        if (c.x > 0) fresh.paint(c.x - 1, c.y, 3);    // red and blue
        if (c.x < 639) fresh.paint(c.x + 1, c.y, 6);  // red and green
        if (c.y < 399) fresh.paint(c.x, c.y + 1, kRed);
        if (c.y > 0) fresh.paint(639 - c.x, c.y - 1, 10);  // red, intensity
        fresh.look();
        EXPECT_EQ(fresh.pilot.ball_x(), c.x) << c.x << "," << c.y;
        EXPECT_EQ(fresh.pilot.ball_y(), c.y) << c.x << "," << c.y;
    }
}

TEST_F(PilotTest, NoRedPixelIsNoBallAndColoursWithOtherPlanesAreNotRed) {
    for (int x = 0; x < 640; ++x) {
        paint(x, 50, uint8_t(x % 16 == 2 ? 3 : x % 16));  // every colour but plain red
        paint(x, 399, 6);
    }
    EXPECT_FALSE(look());
    EXPECT_EQ(pilot.ball_y(), -1);
}

// The search around the last place reaches two bytes to either side and six rows up and
// down: a move to any edge of that is followed, past colours with red in them, and a red
// pixel elsewhere (first in the screen's order) does not draw the pilot away.
TEST_F(PilotTest, TheBallIsFollowedToTheEdgesOfTheSearchAroundIt) {
    struct Case {
        int x, y;
    };
    // From (300, 120) the search covers byte columns 35-39, pixels 280-319, rows 114-126;
    // from (630, 195) columns 76-79 and rows 189-201.
    for (Case c : {Case{280, 114}, Case{319, 126}, Case{280, 126}, Case{319, 114}, Case{301, 120},
                   Case{639, 201}, Case{608, 189}}) {
        Sight fresh;
        const bool low = c.y > 150;
        const int from_x = low ? 630 : 300, from_y = low ? 195 : 120;
        fresh.paint(from_x, from_y, kRed);
        fresh.look();
        ASSERT_EQ(fresh.pilot.ball_x(), from_x);
        fresh.paint(from_x, from_y, 0);
        fresh.paint(0, 0, kRed);  // what a search of the whole screen would find
        for (int x = c.x - 4; x < c.x; ++x) fresh.paint(x, c.y, 3);  // red and blue
        fresh.paint(c.x, c.y, kRed);
        fresh.act();
        EXPECT_EQ(fresh.pilot.ball_x(), c.x) << c.x << "," << c.y;
        EXPECT_EQ(fresh.pilot.ball_y(), c.y) << c.x << "," << c.y;
    }
}

TEST_F(PilotTest, TheBallIsFollowedNearWhereItWasAndFoundAgainWhenItJumps) {
    paint(300, 120, kRed);
    ASSERT_TRUE(look());
    paint(300, 120, 0);
    paint(303, 122, kRed);  // a near move: found by the search around the last place
    act();
    EXPECT_EQ(pilot.ball_x(), 303);
    EXPECT_EQ(pilot.ball_y(), 122);
    paint(303, 122, 0);
    paint(20, 45, kRed);  // far away: the next act looks at the whole screen
    act();
    EXPECT_EQ(pilot.ball_x(), 20);
    EXPECT_EQ(pilot.ball_y(), 45);
}

TEST_F(PilotTest, ThePaddleIsTheWhiteRunOnItsRow) {
    struct Case {
        int left, right;
    };
    for (Case c : {Case{0, 31}, Case{1, 32}, Case{7, 8}, Case{100, 131}, Case{605, 636},
                   Case{608, 639}, Case{333, 333}}) {
        Sight fresh;
        for (int x = c.left; x <= c.right; ++x) fresh.paint(x, 190, kWhite);
        // Other colours beside it on the row, and white on the rows around, are not paddle.
        if (c.left > 0) fresh.paint(c.left - 1, 190, 15);
        if (c.right < 639) fresh.paint(c.right + 1, 190, 3);
        fresh.paint(0, 189, kWhite);
        fresh.paint(639, 191, kWhite);
        fresh.act();
        EXPECT_EQ(fresh.pilot.paddle_centre(), (c.left + c.right) / 2) << c.left << ".." << c.right;
    }
    act();
    EXPECT_EQ(pilot.paddle_centre(), -1) << "no white on the row: no paddle";
}

}  // namespace
