/*
 * Turns SDL controller events into presses and releases of PC-9801 keys. handle() finds the pad by
 * its instance id, reads a button or the left stick as a Source and passes it to set(), which
 * drops repeats by the pad's held flags and asks the caller's HostKeys whether a KeyChange is due.
 * Pads enter pads_ with a device-added event and leave it with a removal; input from a pad not in
 * the map changes nothing.
 */
#include "host/window/sdl_gamepad.h"

#include <SDL.h>

namespace host {

namespace {

// The PC-9801 keys the pad reaches.
constexpr uint8_t kEsc = 0x00, kReturn = 0x1C, kSpace = 0x34, kLeft = 0x3B, kRight = 0x3C;

}  // namespace

Gamepads::Gamepads() { SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER); }

// The controllers are closed first, while the subsystem they belong to still runs.
Gamepads::~Gamepads() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void Gamepads::set(Pad& pad, Source s, bool down, HostKeys& keys, std::vector<KeyChange>& changes) {
    // Indexed by Source, so the order has to follow the enum: entries 0 and 2, left on the d-pad
    // and on the stick, both give 0x3B.
    static constexpr uint8_t kCode[kSources] = {kLeft, kRight, kLeft,  kRight, kReturn,
                                                kEsc,  kEsc,   kSpace, kSpace, kSpace};
    if (pad.held[s] == down) return;
    pad.held[s] = down;
    // Several sources share a code, so HostKeys may answer with nothing, and then no change is
    // reported.
    if (auto code = down ? keys.hold(kCode[s]) : keys.let_go(kCode[s]))
        changes.push_back({*code, down});
}

bool Gamepads::handle(const SDL_Event& e, HostKeys& keys, std::vector<KeyChange>& changes,
                      bool& pause) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);  // a device index
            if (!c) return true;
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            // Opening a controller twice gives the same handle with its count raised; this close
            // takes back the extra one.
            if (!pads_.emplace(id, Pad{c}).second) SDL_GameControllerClose(c);  // already open
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {  // an instance id: whatever it held is let go
            auto it = pads_.find(e.cdevice.which);
            if (it == pads_.end()) return true;
            for (int s = 0; s < kSources; ++s) set(it->second, Source(s), false, keys, changes);
            SDL_GameControllerClose(it->second.controller);
            pads_.erase(it);
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            auto it = pads_.find(e.cbutton.which);
            if (it == pads_.end()) return true;
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            Source s;
            switch (e.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT: s = kDpadLeft; break;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: s = kDpadRight; break;
                case SDL_CONTROLLER_BUTTON_A: s = kA; break;
                case SDL_CONTROLLER_BUTTON_B: s = kB; break;
                case SDL_CONTROLLER_BUTTON_BACK: s = kBack; break;
                case SDL_CONTROLLER_BUTTON_X: s = kX; break;
                case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: s = kLeftShoulder; break;
                case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: s = kRightShoulder; break;
                case SDL_CONTROLLER_BUTTON_START:
                    // Set here but not cleared, so the caller has to start it at false.
                    if (down) pause = true;
                    return true;
                default: return true;
            }
            set(it->second, s, down, keys, changes);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            auto it = pads_.find(e.caxis.which);
            if (it == pads_.end() || e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX) return true;
            Pad& pad = it->second;
            // At 14000 a stick already held right stays so, being above 12000, while a resting one
            // does not start, being below 16000.
            const int v = e.caxis.value;
            // Past kPush it is pushed; it stays so until back inside kLetGo, so a stick
            // resting near the line does not chatter. Let go before pushing, so that a flick
            // across never holds both.
            const bool left = pad.held[kStickLeft] ? v < -kLetGo : v < -kPush;
            const bool right = pad.held[kStickRight] ? v > kLetGo : v > kPush;
            if (!left) set(pad, kStickLeft, false, keys, changes);
            if (!right) set(pad, kStickRight, false, keys, changes);
            if (left) set(pad, kStickLeft, true, keys, changes);
            if (right) set(pad, kStickRight, true, keys, changes);
            return true;
        }
        default: return false;
    }
}

// Clears the flags without telling HostKeys, so the caller has to release its keys as well. A
// later button-up finds its flag already false and does nothing; a stick still past kPush counts
// as pushed anew at its next motion event.
void Gamepads::forget() {
    for (auto& [id, pad] : pads_) pad.held.fill(false);
}

}  // namespace host
