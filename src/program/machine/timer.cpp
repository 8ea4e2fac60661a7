// The 100 Hz tick. Counter 0 is programmed for 10 ms in the machine's clock family and the
// program's own handler counts the ticks on vector 08h.
#include "machine/timer.h"

namespace prog {

uint16_t tick_count[2];
uint16_t tick_divisor;
svc::far_ptr saved_timer_vector;

namespace {

constexpr uint16_t kSystemPortB = 0x42;
constexpr uint16_t kPicCommand = 0x00;
constexpr uint16_t kPicMask = 0x02;
constexpr uint16_t kTimerCounter0 = 0x71;
constexpr uint16_t kTimerControl = 0x77;
constexpr uint8_t kTimerVector = 0x08;

constexpr uint16_t kDivisor1_9968MHz = 0x4E00;  // 19968 counts: 10 ms
constexpr uint16_t kDivisor2_4576MHz = 0x6000;  // 24576 counts: 10 ms
constexpr uint8_t kCounter0Mode3 = 0x36;  // counter 0, low then high byte, square wave, binary
constexpr uint8_t kStopMask = 0x3D;       // IRQs 0, 2, 3, 4, 5 masked; 1, 6, 7 open
constexpr uint8_t kEndOfInterrupt = 0x20;

// The settling time between two writes to one timer port: an empty counting loop from 1,
// the counter tested before each decrement; it makes two passes (for 1 and for 0).
void pause() {
    volatile int16_t n = 1;
    for (;;) {
        int16_t tested = n;
        n = int16_t(tested - 1);
        if (tested == 0) break;
    }
}

void set_timer_vector(svc::far_ptr handler) {
    svc::REGS r{};
    svc::SREGS s{};
    svc::segread(&s);
    r.h.ah = 0x25;
    r.h.al = kTimerVector;
    r.x.dx = handler.off;
    s.ds = handler.seg;
    svc::int86x(0x21, &r, &r, &s);
}

}  // namespace

uint8_t clock_kind() {
    switch (svc::inportb(kSystemPortB) & 0x22) {
        case 0x00: return 4;
        case 0x02: return 1;
        case 0x20: return 3;
        default: return 2;  // 22h
    }
}

void tmr_start() {
    {
        svc::REGS r{};
        svc::SREGS s{};
        svc::segread(&s);
        r.h.ah = 0x35;
        r.h.al = kTimerVector;
        svc::int86x(0x21, &r, &r, &s);
        saved_timer_vector = {r.x.bx, s.es};
    }
    uint8_t kind = clock_kind();
    tick_divisor = (kind == 2 || kind == 3) ? kDivisor1_9968MHz : kDivisor2_4576MHz;

    svc::disable();
    set_timer_vector(svc::interrupt_address(tmr_isr));
    svc::outportb(kTimerControl, kCounter0Mode3);
    pause();
    svc::outportb(kTimerCounter0, uint8_t(tick_divisor & 0xFF));
    pause();
    svc::outportb(kTimerCounter0, uint8_t(tick_divisor >> 8));
    svc::outportb(kPicMask, uint8_t(svc::inportb(kPicMask) & 0xFE));
    svc::enable();
}

void tmr_stop() {
    svc::disable();
    svc::outportb(kPicMask, kStopMask);
    // Nothing saved yet: the timer never ran, and the system's vector stays as it is.
    if (!saved_timer_vector.is_null()) set_timer_vector(saved_timer_vector);
    svc::enable();
}

void tmr_reset() {
    svc::disable();
    tick_count[0] = 0;
    tick_count[1] = 0;
    svc::enable();
}

int32_t tmr_ticks() {
    svc::disable();
    uint16_t low = tick_count[0];
    uint16_t high = tick_count[1];
    svc::enable();
    return int32_t(uint32_t(high) << 16 | low);
}

// Runs with interrupts disabled from entry to return; chains to no earlier handler.
void tmr_isr() {
    if (++tick_count[0] == 0) ++tick_count[1];
    svc::outportb(kTimerCounter0, uint8_t(tick_divisor & 0xFF));
    pause();
    svc::outportb(kTimerCounter0, uint8_t(tick_divisor >> 8));
    svc::outportb(kPicCommand, kEndOfInterrupt);
}

}  // namespace prog
