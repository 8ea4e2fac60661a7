// Gamepads through SDL's game controller API, plugged in and out at any time, onto the same
// key matrix positions as the keyboard, by the gamepad table (host/media/gamepad.h); Start
// asks the window to pause.
#pragma once

#include <SDL_events.h>
#include <SDL_gamecontroller.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "host/media/gamepad.h"
#include "host/media/key_positions.h"

namespace host {

struct KeyChange {
    uint8_t code;
    bool down;
    bool operator==(const KeyChange&) const = default;
};

class Gamepads {
public:
    // The stick counts as pushed past kPush and as back once inside kLetGo.
    static constexpr int kPush = kStickPush, kLetGo = kStickLetGo;

    Gamepads();  // starts SDL's game controller subsystem; pads present arrive as events
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Takes a gamepad event: the PC-9801 keys that went down or up go into `changes`, held
    // through `keys` together with the keyboard's. True when the event was a gamepad's;
    // `pause` is set when it was a press of Start.
    bool handle(const SDL_Event& e, HostKeys& keys, std::vector<KeyChange>& changes, bool& pause);
    // Forgets what every pad holds (after keys.release_all(), when the window loses focus):
    // a button held through it counts again only once pressed anew.
    void forget();
    size_t connected() const { return pads_.size(); }

private:
    struct Pad {
        SDL_GameController* controller;
        std::array<bool, kPadControls> held{};
    };
    void set(Pad& pad, PadControl c, bool down, HostKeys& keys, std::vector<KeyChange>& changes);

    std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace host
