// The built-in beeper: switched by the keyboard BIOS (int 18h functions 17h and 18h), its pitch
// the timer clock over counter 1's divisor. The sound output reads this state.
#pragma once

#include <cstdint>

namespace pc98 {

class Machine;

class Beeper {
public:
    void attach(Machine& m);
    void set_on(bool on);
    bool on() const { return on_; }
    // The console bell: a short beep of its own that leaves the program's beeper alone.
    void bell();

private:
    Machine* m_ = nullptr;
    bool on_ = false;
};

}  // namespace pc98
