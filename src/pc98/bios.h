// The keyboard/CRT BIOS, int 18h: 04h senses a key-matrix group, 17h and 18h switch the
// beeper on and off. Other functions return with the registers as they came.
#pragma once

#include "pc98/regs.h"

namespace pc98 {

class Beeper;
class Keyboard;
class Machine;

class CrtBios {
public:
    // Takes int 18h: its senses read `keyboard`'s matrix, its switches turn `beeper`.
    void attach(Machine& m, const Keyboard& keyboard, Beeper& beeper);
    void int18(Regs& r);

private:
    const Keyboard* keyboard_ = nullptr;
    Beeper* beeper_ = nullptr;
};

}  // namespace pc98
