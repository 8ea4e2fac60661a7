#include "host/window/sdl_keymap.h"

namespace host {

namespace {

// SDL numbers its scancodes by the USB HID keyboard page.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_RETURN == 0x28 && SDL_SCANCODE_LEFT == 0x50 &&
              SDL_SCANCODE_INTERNATIONAL3 == 0x89 && SDL_SCANCODE_RETURN2 == 0x9E &&
              SDL_SCANCODE_RCTRL == 0xE4);

uint16_t usage(SDL_Scancode sc) {
    return int(sc) >= 0 && int(sc) < 0x10000 ? uint16_t(sc) : 0xFFFF;
}

}  // namespace

std::optional<uint8_t> pc98_key_for(SDL_Scancode sc) { return pc98_key_at(usage(sc)); }

std::optional<uint8_t> control_char_for(SDL_Scancode sc) { return control_char_at(usage(sc)); }

}  // namespace host
