#include "pc98/bios.h"

#include "pc98/machine.h"

namespace pc98 {

void crt_bios(Machine& m, Regs& r) {
    switch (r.ah()) {
        case 0x04:  // key-matrix sense: AH = the bits of group AL
            r.set_ah(r.al() < Keyboard::kGroups ? m.keyboard().group(r.al()) : 0);
            break;
        case 0x17: m.beeper().set_on(true); break;
        case 0x18: m.beeper().set_on(false); break;
        default: break;
    }
}

}  // namespace pc98
