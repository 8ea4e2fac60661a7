// An input from the outside world (a window, a script, the pilot) as the machine takes it.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct InputEvent {
    enum class Kind { KeyDown, KeyUp, Type, MouseMove, MouseButton };
    Kind kind = Kind::KeyDown;
    uint8_t key = 0;     // KeyDown, KeyUp: PC-9801 key code
    std::string text;    // Type: bytes for the type-ahead buffer
    int x = 0, y = 0;    // MouseMove: 640 x 400 space
    bool right = false;  // MouseButton: which
    bool down = false;   // MouseButton: pressed or released

    static InputEvent key_up(uint8_t code) {
        InputEvent e;
        e.kind = Kind::KeyUp;
        e.key = code;
        return e;
    }
};

}  // namespace host
