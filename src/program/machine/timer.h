// The 100 Hz tick: counter 0 of the interval timer on IRQ 0 (vector 08h), counted by the
// program's own handler between tmr_start and tmr_stop.
#pragma once

#include <cstdint>

#include "machine/services.h"

namespace prog {

extern uint16_t tick_count[2];           // [0] low word, [1] high word; 10 ms ticks
extern uint16_t tick_divisor;            // counter 0's reload: 4E00h or 6000h
extern svc::far_ptr saved_timer_vector;  // vector 08h as tmr_start found it; null: none saved

uint8_t clock_kind();  // 1..4 from system port 42h; 2 and 3 are the 1.9968 MHz family
void tmr_start();
void tmr_stop();
void tmr_reset();
int32_t tmr_ticks();
void tmr_isr();  // the IRQ 0 handler; never called by the program

}  // namespace prog
