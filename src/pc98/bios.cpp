/*
 * Answers int 18h: attach() installs int18() as the vector's native handler, which picks by AH
 * between the keyboard's matrix and the beeper's switch.
 */
#include "pc98/bios.h"

#include "pc98/machine.h"

namespace pc98 {

void CrtBios::attach(Machine& m, const Keyboard& keyboard, Beeper& beeper) {
    keyboard_ = &keyboard;
    beeper_ = &beeper;
    m.set_vector(0x18, m.add_system_native("keyboard/CRT BIOS", CostClass::Bios,
                                           Machine::native<&CrtBios::int18>(), this));
}

void CrtBios::int18(Regs& r) {
    switch (r.ah()) {
        case 0x04:  // key-matrix sense: AH = the bits of group AL
            // A group number past the matrix gives 0 and never reaches group().
            r.set_ah(r.al() < Keyboard::kGroups ? keyboard_->group(r.al()) : 0);
            break;
        case 0x17: beeper_->set_on(true); break;
        case 0x18: beeper_->set_on(false); break;
        default: break;
    }
}

}  // namespace pc98
