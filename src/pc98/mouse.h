// The mouse driver, int 33h, in a 640 x 400 space: presence, cursor, position and buttons,
// limits, motion ratio.
//
// Functions: 0 reset (AX = FFFFh, BX = 2 buttons), 1 show and 2 hide the cursor, 3 position
// (CX, DX) and buttons (AX left, BX right: 0 released, FFFFh pressed), 4 put the cursor at
// CX, DX, 0Fh motion ratio, 10h and 11h horizontal and vertical limits, 12h cursor form.
//
// The host's pointer is the mouse itself: its moves are motion, which the driver scales by
// the ratio and adds to the cursor, and the cursor keeps within the limits. So function 4 and
// the limits move the cursor away from the host's pointer, as they moved it away from where
// a real mouse lay on the desk.
#pragma once

#include <cstdint>

#include "pc98/display.h"
#include "pc98/regs.h"

namespace pc98 {

class Machine;
class StateReader;
class StateWriter;

class Mouse {
public:
    static constexpr int kWidth = kFrameWidth;  // the screen's points
    static constexpr int kHeight = kFrameHeight;
    // Mouse motion (mickeys) per 8 points of cursor motion after a reset: the host pointer's
    // moves come as 8 mickeys per 8 points, so the cursor follows the pointer one to one on
    // the square points of the 640 x 400 screen.
    static constexpr int kDefaultRatio = 8;

    void attach(Machine& m);
    void int33(Regs& r);

    // Host side: where the mouse is (in the 640 x 400 space) and its buttons.
    void move_to(int x, int y);
    void set_button(bool right, bool down);

    // State the display reads.
    bool cursor_shown() const { return hide_level_ == 0; }
    int x() const { return x_; }
    int y() const { return y_; }
    bool right_down() const { return right_; }
    int x_min() const { return x_min_; }
    int x_max() const { return x_max_; }
    int y_min() const { return y_min_; }
    int y_max() const { return y_max_; }
    int ratio_h() const { return ratio_h_; }
    int ratio_v() const { return ratio_v_; }
    // The setting of function 12h (0, 1 or 2): kept for the display as the cursor's form.
    int cursor_form() const { return form_; }

    // Its fields into and out of a machine state (machine_state.cpp).
    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    void reset();
    void clamp_cursor();

    Machine* m_ = nullptr;
    // Shown at 0; each hide takes one off, each show gives one back up to 0, as mouse
    // drivers count them, so nested hides need as many shows.
    int hide_level_ = -1;
    int x_ = kWidth / 2, y_ = kHeight / 2;
    int host_x_ = 0, host_y_ = 0;
    bool host_seen_ = false;
    int rest_x_ = 0, rest_y_ = 0;  // motion not yet a whole point, in mickeys x 8
    int x_min_ = 0, x_max_ = kWidth - 1, y_min_ = 0, y_max_ = kHeight - 1;
    int ratio_h_ = kDefaultRatio, ratio_v_ = kDefaultRatio;
    int form_ = 0;
    bool left_ = false, right_ = false;
};

}  // namespace pc98
