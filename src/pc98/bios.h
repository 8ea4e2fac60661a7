// The keyboard/CRT BIOS, int 18h: 04h senses a key-matrix group, 17h and 18h switch the
// beeper on and off. Other functions return with the registers as they came.
#pragma once

#include "pc98/regs.h"

namespace pc98 {

class Machine;
void crt_bios(Machine& m, Regs& r);

}  // namespace pc98
