#include "host/window/window_keys.h"

namespace host {

WindowKey window_key(SDL_Scancode sc, const KeyMap& map) {
    if (map.bound(uint16_t(sc))) return WindowKey::None;
    switch (sc) {
        case SDL_SCANCODE_PAUSE:
        case SDL_SCANCODE_F9: return WindowKey::Pause;
        case SDL_SCANCODE_F10: return WindowKey::Mute;
        case SDL_SCANCODE_F11: return WindowKey::Fullscreen;
        case SDL_SCANCODE_F12: return WindowKey::Screenshot;
        default: return WindowKey::None;
    }
}

}  // namespace host
