// The window's keyboard: SDL scancodes are USB HID usages, so the window looks its keys up
// in the one table of places every host shares (key_positions.h).
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/media/key_positions.h"

namespace host {

// The PC-9801 key code at the position of a host key; nothing for a host key with no PC-9801
// counterpart and for the window's own keys (F11, F12).
std::optional<uint8_t> pc98_key_for(SDL_Scancode sc);

// The control character a key types into the DOS type-ahead buffer beside SDL's text input.
std::optional<uint8_t> control_char_for(SDL_Scancode sc);

}  // namespace host
