/*
 * Drives the mouse driver through software interrupt 33h, as a program would, while host-side
 * moves and button presses go straight to the device. Each test gets a fresh machine, so limits,
 * ratios and the show count never carry over. Answers are read back from the registers or through
 * the mouse's accessors.
 */
#include "pc98/mouse.h"

#include <gtest/gtest.h>

#include "pc98/machine.h"

namespace {

class MouseDriverTest : public ::testing::Test {
protected:
    pc98::Regs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc98::Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        m.software_interrupt(0x33, r);
        return r;
    }
    // Function 3 leaves the position in CX and DX; the signed casts keep a negative coordinate
    // from reading as a large positive one.
    std::pair<int, int> where() {
        pc98::Regs r = call(3);
        return {int16_t(r.cx), int16_t(r.dx)};
    }
    pc98::Machine m;
    // Must stay declared after m, since members are initialised in declaration order.
    pc98::Mouse& mouse = m.mouse();
};

TEST_F(MouseDriverTest, ResetAnswersPresentWithTwoButtonsAndCentresTheCursor) {
    // Move the cursor and narrow the limits first, so the reset has something to undo.
    call(4, 0, 10, 10);
    call(0x10, 0, 100, 200);
    pc98::Regs r = call(0);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    EXPECT_FALSE(mouse.cursor_shown());
    EXPECT_EQ(where(), std::make_pair(320, 200));
    EXPECT_EQ(mouse.x_min(), 0);
    EXPECT_EQ(mouse.x_max(), 639);
}

TEST_F(MouseDriverTest, ShowAndHideCountAsMouseDriversCountThem) {
    EXPECT_FALSE(mouse.cursor_shown());
    call(1);
    EXPECT_TRUE(mouse.cursor_shown());
    call(1);  // a second show does not need a second hide
    call(2);
    EXPECT_FALSE(mouse.cursor_shown());
    // With shown as 0, the count goes from -1 to -2 here, so the next show only brings it back to
    // -1.
    call(2);
    call(1);
    EXPECT_FALSE(mouse.cursor_shown()) << "two hides need two shows";
    call(1);
    EXPECT_TRUE(mouse.cursor_shown());
}

TEST_F(MouseDriverTest, ButtonsAreZeroOrAllOnesWords) {
    pc98::Regs r = call(3);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bx, 0);
    // The first argument picks the button: false shows up in AX, true in BX.
    mouse.set_button(false, true);
    r = call(3);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 0);
    mouse.set_button(true, true);
    mouse.set_button(false, false);
    r = call(3);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bx, 0xFFFF);
}

TEST_F(MouseDriverTest, HostMovesAreMotionScaledByTheRatio) {
    mouse.move_to(100, 50);  // the first report puts the cursor under the pointer
    EXPECT_EQ(where(), std::make_pair(100, 50));
    mouse.move_to(110, 60);
    EXPECT_EQ(where(), std::make_pair(110, 60));
    call(0x0F, 0, 16, 4);  // half as fast across, twice as fast down
    // 11 across at half speed is 5.5, so 110 becomes 115 with a half kept; 10 down doubled is 20,
    // so 60 becomes 80.
    mouse.move_to(121, 70);
    EXPECT_EQ(where(), std::make_pair(115, 80));
    mouse.move_to(122, 70);  // the half point left over from before makes a whole one now
    EXPECT_EQ(where(), std::make_pair(116, 80));
    call(0x0F, 0, 0, 0xFFFF);  // ratios below 1 are ignored
    EXPECT_EQ(mouse.ratio_h(), 16);
    EXPECT_EQ(mouse.ratio_v(), 4);
}

TEST_F(MouseDriverTest, LimitsClampThePositionWhereverItComesFrom) {
    mouse.move_to(300, 300);
    call(0x10, 0, 100, 200);
    call(0x11, 0, 50, 150);
    EXPECT_EQ(where(), std::make_pair(200, 150));  // clamped at once
    mouse.move_to(0, 0);
    EXPECT_EQ(where(), std::make_pair(100, 50));
    struct Case {
        int x, y, want_x, want_y;
    } cases[] = {{150, 100, 150, 100}, {639, 399, 200, 150}, {0, 0, 100, 50}, {-5, 1000, 100, 150}};
    for (const auto& c : cases) {
        // -5 travels as FFFBh and must be taken as signed, or it would clamp to 200 instead of
        // 100.
        call(4, 0, uint16_t(c.x), uint16_t(c.y));
        EXPECT_EQ(where(), std::make_pair(c.want_x, c.want_y)) << c.x << "," << c.y;
    }
}

TEST_F(MouseDriverTest, LimitsTheWrongWayRoundOrPastTheScreenStillLeaveAPlace) {
    call(0x10, 0, 500, 100);  // swapped
    EXPECT_EQ(mouse.x_min(), 100);
    EXPECT_EQ(mouse.x_max(), 500);
    call(0x11, 0, uint16_t(-20), 900);
    EXPECT_EQ(mouse.y_min(), 0);
    EXPECT_EQ(mouse.y_max(), 399);
}

TEST_F(MouseDriverTest, FunctionTwelveKeepsTheCursorForm) {
    call(0x12, 2);
    EXPECT_EQ(mouse.cursor_form(), 2);
}

}  // namespace
