// Input from the outside world (a window, a script, the pilot) as the machine takes it.
// Every event goes through apply_input, so that a recording sees each one at the virtual
// time at which the machine applied it.
#pragma once

#include <cstdint>
#include <string>

namespace pc98 {
class Machine;
}

namespace host {

struct InputEvent {
    enum class Kind { KeyDown, KeyUp, Type, MouseMove, MouseButton };
    Kind kind;
    uint8_t key = 0;       // KeyDown, KeyUp: PC-9801 key code
    std::string text;      // Type: bytes for the type-ahead buffer
    int x = 0, y = 0;      // MouseMove: 640 x 400 space
    bool right = false;    // MouseButton: which
    bool down = false;     // MouseButton: pressed or released
};

class Recorder;  // writes what it is given as script lines (the headless runner's)

// Applies the event to the machine now; records it when a recorder is given.
void apply_input(pc98::Machine& m, const InputEvent& e, Recorder* recorder);

}  // namespace host
