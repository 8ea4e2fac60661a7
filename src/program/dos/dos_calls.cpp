/*
 * Wraps DOS (INT 21h) and disk BIOS (INT 1Bh) services: each wrapper loads a register set, raises
 * the interrupt and turns the registers that come back into a plain result. Two vectors can be
 * silenced through one helper, which remembers a handler byte for each. Nothing else is kept
 * between calls.
 */
#include "dos/dos_calls.h"

#include "machine/services.h"

namespace prog {

namespace {

// The return-at-once handler of each vector that is switched off: one IRET byte of its own
// in the data segment, taken on first use.
uint16_t g_break_hook = 0;
uint16_t g_vector5_hook = 0;

void point_vector_at_iret(uint8_t vector, uint16_t& hook) {
    // Offset 0 means no byte has been taken yet, so repeated calls reuse the first one.
    if (hook == 0) hook = svc::near_alloc(1);
    svc::SREGS s;
    svc::segread(&s);
    // The IRET must be in place before function 25h points the vector at DS:DX.
    svc::pokeb(s.ds, hook, 0xCF);
    svc::REGS r{};
    r.h.ah = 0x25;
    r.h.al = vector;
    r.x.dx = hook;
    svc::int86x(0x21, &r, &r, &s);
}

}  // namespace

int16_t sign(int16_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

void swap_int(int16_t* a, int16_t* b) {
    int16_t t = *a;
    *a = *b;
    *b = t;
}

uint32_t dos_free_space(int16_t drive) {
    if (drive < 0 || drive > 3) return 0xFFFFFFFFu;
    svc::REGS r{};
    r.h.ah = 0x36;
    r.h.dl = uint8_t(drive);
    svc::int86(0x21, &r, &r);
    // Free clusters times bytes per sector times sectors per cluster, widened first because 16
    // bits overflow: 500 x 1024 x 1 = 512000.
    return uint32_t(r.x.bx) * uint32_t(r.x.cx) * uint32_t(r.x.ax);
}

int16_t drive_sense(int16_t d) {
    // The unsigned cast also rejects negatives: -1 becomes 65535.
    if (uint16_t(d) > 3) return -1;
    svc::REGS r{};
    r.h.ah = 0x04;
    r.h.al = uint8_t(d);
    svc::int86(0x1B, &r, &r);
    // Only the high nibble of AH decides: 60h gives 1, 10h gives 2.
    switch (r.h.ah >> 4) {
        case 0x1: return 2;
        case 0x6: return 1;
        default: return 0;
    }
}

void dos_break_off() { point_vector_at_iret(0x23, g_break_hook); }

void dos_vector5_off() { point_vector_at_iret(0x05, g_vector5_hook); }

int16_t dos_set_time(int16_t h, int16_t m, int16_t s) {
    svc::REGS r{};
    r.h.ah = 0x2D;
    r.h.ch = uint8_t(h);
    r.h.cl = uint8_t(m);
    r.h.dh = uint8_t(s);
    r.h.dl = 0;
    svc::int86(0x21, &r, &r);
    return r.h.al == 0xFF ? -1 : 1;
}

void dos_get_time(int16_t* h, int16_t* m, int16_t* s) {
    svc::REGS r{};
    r.h.ah = 0x2C;
    svc::int86(0x21, &r, &r);
    *h = r.h.ch;
    *m = r.h.cl;
    *s = r.h.dh;
}

int16_t dos_set_date(int16_t y, int16_t mo, int16_t d) {
    svc::REGS r{};
    r.h.ah = 0x2B;
    r.x.cx = uint16_t(y);
    r.h.dh = uint8_t(mo);
    r.h.dl = uint8_t(d);
    svc::int86(0x21, &r, &r);
    return r.h.al == 0xFF ? -1 : 1;
}

void dos_get_date(int16_t* y, int16_t* mo, int16_t* d, int16_t* wd) {
    svc::REGS r{};
    r.h.ah = 0x2A;
    svc::int86(0x21, &r, &r);
    *y = int16_t(r.x.cx);
    *mo = r.h.dh;
    *d = r.h.dl;
    *wd = r.h.al;
}

int16_t dos_find_first(uint16_t pattern, int16_t attr) {
    svc::SREGS s;
    svc::segread(&s);
    svc::REGS r{};
    r.h.ah = 0x4E;
    r.x.cx = uint16_t(attr);
    r.x.dx = pattern;
    svc::int86x(0x21, &r, &r, &s);
    // DOS sets carry when nothing matches or the search fails; a match's details go to the current
    // disk transfer area.
    return r.x.cflag ? 0 : 1;
}

}  // namespace prog
