#include "pc98/mouse.h"

#include <algorithm>
#include <utility>

#include "pc98/machine.h"

namespace pc98 {

void Mouse::attach(Machine& m) {
    m_ = &m;
    m.set_vector(0x33, m.add_system_native("mouse driver", CostClass::Bios,
                                           Machine::native<&Mouse::int33>(), this));
    reset();
}

void Mouse::reset() {
    hide_level_ = -1;
    x_min_ = 0;
    x_max_ = kWidth - 1;
    y_min_ = 0;
    y_max_ = kHeight - 1;
    ratio_h_ = ratio_v_ = kDefaultRatio;
    rest_x_ = rest_y_ = 0;
    x_ = kWidth / 2;
    y_ = kHeight / 2;
}

void Mouse::clamp_cursor() {
    x_ = std::clamp(x_, x_min_, x_max_);
    y_ = std::clamp(y_, y_min_, y_max_);
}

void Mouse::int33(Regs& r) {
    switch (r.ax) {
        case 0x00:
            reset();
            r.ax = 0xFFFF;  // a driver is there
            r.bx = 2;       // with two buttons
            break;
        case 0x01: hide_level_ = std::min(hide_level_ + 1, 0); break;
        case 0x02: --hide_level_; break;
        case 0x03:
            r.ax = left_ ? 0xFFFF : 0;
            r.bx = right_ ? 0xFFFF : 0;
            r.cx = uint16_t(x_);
            r.dx = uint16_t(y_);
            break;
        case 0x04:
            x_ = int16_t(r.cx);
            y_ = int16_t(r.dx);
            clamp_cursor();
            break;
        case 0x0F:  // a ratio below 1 would stop or reverse the cursor: it is ignored
            if (int16_t(r.cx) >= 1) ratio_h_ = int16_t(r.cx);
            if (int16_t(r.dx) >= 1) ratio_v_ = int16_t(r.dx);
            rest_x_ = rest_y_ = 0;
            break;
        case 0x10:
        case 0x11: {
            // Limits given the wrong way round are swapped, and limits past the screen are
            // cut to it, so the cursor always has a place on the screen.
            int lo = int16_t(r.cx), hi = int16_t(r.dx);
            if (lo > hi) std::swap(lo, hi);
            int last = (r.ax == 0x10 ? kWidth : kHeight) - 1;
            lo = std::clamp(lo, 0, last);
            hi = std::clamp(hi, 0, last);
            if (r.ax == 0x10) {
                x_min_ = lo;
                x_max_ = hi;
            } else {
                y_min_ = lo;
                y_max_ = hi;
            }
            clamp_cursor();
            break;
        }
        case 0x12: form_ = r.bx; break;
        default: break;
    }
}

void Mouse::move_to(int x, int y) {
    if (!host_seen_) {  // the first report puts the cursor under the pointer
        host_seen_ = true;
        host_x_ = x_ = x;
        host_y_ = y_ = y;
        clamp_cursor();
        return;
    }
    // Host points are mickeys at 8 a cursor step of 8 points; the driver divides by the ratio.
    rest_x_ += (x - host_x_) * 8;
    rest_y_ += (y - host_y_) * 8;
    host_x_ = x;
    host_y_ = y;
    int dx = rest_x_ / ratio_h_, dy = rest_y_ / ratio_v_;
    rest_x_ -= dx * ratio_h_;
    rest_y_ -= dy * ratio_v_;
    x_ += dx;
    y_ += dy;
    clamp_cursor();
}

void Mouse::set_button(bool right, bool down) { (right ? right_ : left_) = down; }

}  // namespace pc98
