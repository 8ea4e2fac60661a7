// The program's binding to the graphics ROM: the work area with its parameter block, the
// vectors, and the call gate every graphics operation goes through.
#pragma once

#include <cstdint>

#include "machine/services.h"

namespace prog {

extern svc::far_ptr lio_work;      // the 5120-byte work area, from the far heap
extern uint16_t lio_work_seg;      // its paragraph: DS of every LIO call
extern uint16_t lio_data_seg;      // the program's data segment, captured by lio_init
extern svc::REGS lio_in_regs;      // AX..DI into every call; only BX is ever written (0)
extern svc::REGS lio_out_regs;     // AX..DI and the carry flag after every call
extern svc::SREGS lio_seg_regs;    // ES, CS, SS, DS
extern int16_t gr_last_x, gr_last_y;  // last point, logical units
// The one-byte return-from-interrupt (CFh) that vector C5h points at, in the program's data;
// 0 until lio_init places it (a data offset is never 0).
extern uint16_t lio_hook_off;

// 1 when the binding is ready, -1 when the work area cannot be had (nothing changed then).
int16_t lio_init();
// Parameter block stores: the low byte of value at index; value as two bytes at index.
void lio_set_byte(int16_t index, int16_t value);
void lio_set_word(int16_t index, int16_t value);
// Issues LIO interrupt n; returns the AX the ROM returned.
int16_t lio_call(int16_t n);

}  // namespace prog
