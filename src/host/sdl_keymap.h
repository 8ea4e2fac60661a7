// The host keyboard onto the PC-9801 key matrix, by physical position (SDL scancodes), and
// the bookkeeping that turns host key events into matrix presses and releases.
#pragma once

#include <SDL_scancode.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace host {

// The PC-9801 key code (group * 8 + bit) at the position of a host key; nothing for a host
// key with no PC-9801 counterpart and for the window's own keys (F11, F12).
std::optional<uint8_t> pc98_key_for(SDL_Scancode sc);

// The control character a key types into the DOS type-ahead buffer beside the printable text
// the host's text input gives: Return (either one) CR, Backspace BS, Tab HT, Escape ESC.
std::optional<uint8_t> control_char_for(SDL_Scancode sc);

// Which host keys are down, so that two host keys on one PC-9801 key (both shifts, both
// Return keys) release it only when the last of them goes up, and host auto-repeat presses
// nothing twice.
class HostKeys {
public:
    // The PC-9801 key that went down now, if any.
    std::optional<uint8_t> press(SDL_Scancode sc);
    // The PC-9801 key that went up now, if any.
    std::optional<uint8_t> release(SDL_Scancode sc);
    // Every PC-9801 key still held, all forgotten (the window lost the keyboard).
    std::vector<uint8_t> release_all();

private:
    std::array<bool, SDL_NUM_SCANCODES> down_{};
    std::array<uint8_t, 256> holders_{};  // per PC-9801 code: host keys holding it
};

}  // namespace host
