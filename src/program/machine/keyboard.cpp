#include "machine/keyboard.h"

#include "machine/services.h"

namespace prog {

uint16_t kb_flush() {
    svc::REGS r{};
    r.h.ah = 0x0C;
    r.h.al = 0x00;  // names no input function: flush only
    svc::int86(0x21, &r, &r);
    return r.x.ax;
}

int16_t kb_sense(int16_t group) {
    if (uint16_t(group) > 16) return -1;
    svc::REGS r{};
    r.h.ah = 0x04;
    r.h.al = uint8_t(group);
    svc::int86(0x18, &r, &r);
    return int16_t(r.h.ah);
}

uint8_t kb_getch() {
    svc::REGS r{};
    r.h.ah = 0x0C;
    r.h.al = 0x08;  // flush, then console input without echo
    svc::int86(0x21, &r, &r);
    return r.h.al;
}

uint16_t kb_inkey() {
    svc::REGS r{};
    r.h.ah = 0x06;
    r.h.dl = 0xFF;
    svc::int86(0x21, &r, &r);
    return r.x.ax;
}

}  // namespace prog
