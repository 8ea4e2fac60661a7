/*
 * Stateless decisions behind the window's own keys: which key means what, which scale comes next,
 * and how the notices read. The caller keeps the Scaling returned and passes it back at the next
 * press.
 */
#include "host/window/window_keys.h"

namespace host {

WindowKey window_key(SDL_Scancode sc, const KeyMap& map) {
    // Bindings are checked first: with F9 bound this gives None, while an unbound Pause key still
    // pauses.
    if (map.bound(uint16_t(sc))) return WindowKey::None;
    switch (sc) {
        case SDL_SCANCODE_PAUSE:
        case SDL_SCANCODE_F9: return WindowKey::Pause;
        case SDL_SCANCODE_F10: return WindowKey::Mute;
        case SDL_SCANCODE_F11: return WindowKey::Fullscreen;
        case SDL_SCANCODE_F12: return WindowKey::Screenshot;
        case SDL_SCANCODE_F8: return WindowKey::Scale;
        default: return WindowKey::None;
    }
}

int slot_key(SDL_Scancode sc) {
    // SDL numbers 1 to 9 consecutively and puts 0 after 9, so the 4 key gives 3 + 1 = 4 and the 0
    // key gives no slot.
    return sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9 ? int(sc - SDL_SCANCODE_1) + 1 : 0;
}

Scaling next_scaling(const Scaling& s, int asked) {
    Scaling next = s;
    switch (s.mode) {
        case ScaleMode::Fit: next.mode = ScaleMode::Integer; break;
        case ScaleMode::Integer:
            // With `asked` 0, Integer goes straight back to Fit and the old multiple is kept.
            next.mode = asked > 0 ? ScaleMode::Multiple : ScaleMode::Fit;
            next.multiple = asked > 0 ? asked : s.multiple;
            break;
        case ScaleMode::Multiple: next.mode = ScaleMode::Fit; break;
    }
    return next;
}

std::string sound_notice(bool muted, const std::string& none) {
    // A reason in `none` outranks `muted`.
    if (!none.empty()) return "No sound: " + none;
    return muted ? "Sound off \u2014 press F10 to turn it on" : "Sound on";
}

std::string scale_notice(const Scaling& s, int shown) {
    const std::string times = std::to_string(shown) + "x";
    std::string what;
    switch (s.mode) {
        case ScaleMode::Fit: what = "fit, as large as the window allows"; break;
        case ScaleMode::Integer: what = "whole multiple, " + times; break;
        case ScaleMode::Multiple:
            // Asked for 4x but shown at 3x, it reads "4x does not fit, 3x instead".
            what = shown < s.multiple
                       ? std::to_string(s.multiple) + "x does not fit, " + times + " instead"
                       : times;
            break;
    }
    return "Scale: " + what + " \u2014 F8 for the next";
}

}  // namespace host
