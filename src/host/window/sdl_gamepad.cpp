/*
 * Turns SDL controller events into key changes for the game. handle() looks up the pad by its SDL
 * instance id in pads_, works out which control changed, and passes it to set(), which compares it
 * with that pad's held flags and asks HostKeys for the key code to report. Events for a pad that
 * is not in the map count as handled but change nothing. The held flags and HostKeys have to
 * agree, so forget() belongs with a release of the keys in HostKeys itself.
 */
#include "host/window/sdl_gamepad.h"

#include <SDL.h>

#include <optional>

namespace host {

namespace {

// The pad control an SDL button is, for the buttons the game uses (Start pauses instead).
std::optional<PadControl> control_of(uint8_t button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadControl::DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadControl::DpadRight;
        case SDL_CONTROLLER_BUTTON_A: return PadControl::A;
        case SDL_CONTROLLER_BUTTON_B: return PadControl::B;
        case SDL_CONTROLLER_BUTTON_BACK: return PadControl::Back;
        case SDL_CONTROLLER_BUTTON_X: return PadControl::X;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadControl::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadControl::RightShoulder;
        // Other buttons, D-pad up for one, still count as gamepad events in handle() but change no
        // key.
        default: return std::nullopt;
    }
}

}  // namespace

Gamepads::Gamepads() { SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER); }

Gamepads::~Gamepads() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void Gamepads::set(Pad& pad, PadControl c, bool down, HostKeys& keys,
                   std::vector<KeyChange>& changes) {
    bool& held = pad.held[size_t(c)];
    // Stick motion calls this over and over with an unchanged state; stopping here gives HostKeys
    // one let_go() for one hold().
    if (held == down) return;
    held = down;
    // With no code from HostKeys nothing is reported, though the held flag has changed all the
    // same.
    if (auto code = down ? keys.hold(pad_key(c)) : keys.let_go(pad_key(c)))
        changes.push_back({*code, down});
}

bool Gamepads::handle(const SDL_Event& e, HostKeys& keys, std::vector<KeyChange>& changes,
                      bool& pause) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);  // a device index
            if (!c) return true;
            // Later events name the pad by instance id, not by device index, so the map is keyed
            // by it.
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            // Opening an open device again only adds a reference in SDL; this close drops it and
            // leaves the stored handle usable.
            if (!pads_.emplace(id, Pad{c}).second) SDL_GameControllerClose(c);  // already open
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {  // an instance id: whatever it held is let go
            auto it = pads_.find(e.cdevice.which);
            if (it == pads_.end()) return true;
            for (int c = 0; c < kPadControls; ++c)
                set(it->second, PadControl(c), false, keys, changes);
            SDL_GameControllerClose(it->second.controller);
            pads_.erase(it);
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            auto it = pads_.find(e.cbutton.which);
            if (it == pads_.end()) return true;
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START) {
                if (down) pause = true;
            } else if (const auto c = control_of(e.cbutton.button)) {
                set(it->second, *c, down, keys, changes);
            }
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            auto it = pads_.find(e.caxis.which);
            if (it == pads_.end() || e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX) return true;
            Pad& pad = it->second;
            const int v = e.caxis.value;
            // Past kPush it is pushed; it stays so until back inside kLetGo, so a stick
            // resting near the line does not chatter. Let go before pushing, so that a flick
            // across never holds both.
            constexpr PadControl kLeft = PadControl::StickLeft, kRight = PadControl::StickRight;
            // Left is negative. If kPush were 100 and kLetGo 60, v = -80 would not start a push,
            // but would keep one begun at -101.
            const bool left = pad.held[size_t(kLeft)] ? v < -kLetGo : v < -kPush;
            const bool right = pad.held[size_t(kRight)] ? v > kLetGo : v > kPush;
            if (!left) set(pad, kLeft, false, keys, changes);
            if (!right) set(pad, kRight, false, keys, changes);
            if (left) set(pad, kLeft, true, keys, changes);
            if (right) set(pad, kRight, true, keys, changes);
            return true;
        }
        default: return false;
    }
}

void Gamepads::forget() {
    // The release event of a button still down then finds its flag false and stops in set(), so
    // HostKeys gets no second let_go().
    for (auto& [id, pad] : pads_) pad.held.fill(false);
}

}  // namespace host
