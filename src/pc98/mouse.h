// The mouse driver, int 33h, in a 640 x 400 space: presence, cursor, position and buttons,
// limits, motion ratio.
#pragma once

#include <cstdint>

namespace pc98 {

class Machine;

class Mouse {
public:
    void attach(Machine& m);

    // Host side: where the mouse is (in the 640 x 400 space) and its buttons.
    void move_to(int x, int y);
    void set_button(bool right, bool down);

    // State the display reads.
    bool cursor_shown() const { return cursor_shown_; }
    int x() const { return x_; }
    int y() const { return y_; }

private:
    Machine* m_ = nullptr;
    bool cursor_shown_ = false;
    int x_ = 0;
    int y_ = 0;
};

}  // namespace pc98
