// The program's keyboard: the key matrix sensed group by group through the keyboard BIOS,
// and typed characters through DOS.
#pragma once

#include <cstdint>

namespace prog {

uint16_t kb_flush();              // empties DOS's type-ahead buffer; DOS's AX
int16_t kb_sense(int16_t group);  // the held keys of group 0..16 as bits; -1 above 16
uint8_t kb_getch();               // flushes, then waits for a typed character
uint16_t kb_inkey();              // a waiting character in the low byte, or 0; never waits

}  // namespace prog
