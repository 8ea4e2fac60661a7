// The beeper: on and off through the keyboard BIOS, its pitch a divisor of the timer clock
// loaded into the tone counter; and the console bell.
#pragma once

#include <cstdint>

namespace prog {

extern const uint16_t note_divisors[12];

int16_t bz_ctl(int16_t kind);  // 0 off, 1 bell character, 2 on; -1 out of range
int16_t bz_note(int16_t n);    // 1..36 a note, 0 silence at the default divisor, >36 off

}  // namespace prog
