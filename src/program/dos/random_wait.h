// Random numbers from the C runtime's generator, and a wait of whole seconds on its clock.
#pragma once

#include <cstdint>

namespace prog {

void rnd_init();            // seeds from the low 8 bits of the time
int16_t rnd(int16_t n);     // 1..n; -1 when n < 1
void wait_sec(uint16_t n);  // until the clock has moved n seconds on; flushes the keyboard

}  // namespace prog
