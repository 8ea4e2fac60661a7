#include "machine/mouse.h"

#include "machine/services.h"

namespace prog {

namespace {

constexpr int16_t kMaxX = 639;
constexpr int16_t kMaxY = 399;

// One call of the mouse driver: function ax with bx, cx, dx; the answer comes back in r.
svc::REGS mouse_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    svc::REGS r{};
    r.x.ax = ax;
    r.x.bx = bx;
    r.x.cx = cx;
    r.x.dx = dx;
    svc::int86(0x33, &r, &r);
    return r;
}

}  // namespace

int16_t ms_init() { return mouse_call(0).x.ax != 0 ? 1 : -1; }

int16_t ms_cursor(int16_t on) {
    if (on != 0 && on != 1) return -1;
    mouse_call(on == 1 ? 1 : 2);
    return 1;
}

int16_t ms_range(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Only the outer bounds are tested; the driver gets the limits as they are.
    if (x1 < 0 || x2 > kMaxX || y1 < 0 || y2 > kMaxY) return -1;
    mouse_call(16, 0, uint16_t(x1), uint16_t(x2));
    mouse_call(17, 0, uint16_t(y1), uint16_t(y2));
    return 1;
}

int16_t ms_ratio(int16_t h, int16_t v) {
    if (h < 1 || v < 1) return -1;  // 32767 is the largest int16_t: no upper test is needed
    mouse_call(15, 0, uint16_t(h), uint16_t(v));
    return 1;
}

int16_t ms_read(int16_t sel) {
    if (sel < 1 || sel > 4) return -1;
    svc::REGS r = mouse_call(3);
    switch (sel) {
        case 1: return int16_t(r.x.cx);
        case 2: return int16_t(r.x.dx);
        case 3: return int16_t(-int16_t(r.x.ax));
        default: return int16_t(-int16_t(r.x.bx));
    }
}

int16_t ms_select(int16_t s) {
    if (s < 0 || s > 2) return -1;
    mouse_call(18, uint16_t(s));
    return 1;
}

int16_t ms_locate(int16_t x, int16_t y) {
    if (x < 0 || x > kMaxX || y < 0 || y > kMaxY) return -1;
    mouse_call(4, 0, uint16_t(x), uint16_t(y));
    return 1;
}

}  // namespace prog
