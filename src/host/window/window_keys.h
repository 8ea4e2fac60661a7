// The window's own keys and the player's pointer: what is the window's rather than the game's.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <string>

#include "host/media/key_positions.h"
#include "host/media/letterbox.h"

namespace host {

enum class WindowKey { None, Pause, Mute, Fullscreen, Screenshot, Scale };

// The key of the saved states: ` (the key left of 1; hankaku/zenkaku on a Japanese
// keyboard), which has no PC-9801 key at its place, so the game never needs it. Held alone
// it rewinds; held, it takes the digits for the save slots: ` and 1-9 save to slot N, ` and
// Shift and 1-9 load slot N. While it is held no key reaches the game. A binding of it in
// [keys] makes it the game's.
inline constexpr SDL_Scancode kStateKey = SDL_SCANCODE_GRAVE;
// The slot a digit key names while kStateKey is held: 1-9, else 0.
int slot_key(SDL_Scancode sc);

// F8 the next scale mode, Pause and F9 pause and resume, F10 turns the sound off and on, F11
// full screen, F12 a screenshot; a key the player bound in [keys] is the game's instead.
WindowKey window_key(SDL_Scancode sc, const KeyMap& map);

// The scale mode after `s` for F8: fit, then the whole multiple, then the multiple the run
// was started with (`asked`, 0 for none), then fit again.
Scaling next_scaling(const Scaling& s, int asked);

// What the notice says of `s` with the picture at `shown` times (a whole multiple's own).
std::string scale_notice(const Scaling& s, int shown);

// The mouse pointer: hidden in full screen, and in a window once it has not moved for
// kStillNs; shown again by any motion.
class PointerIdle {
public:
    static constexpr int64_t kStillNs = 2'000'000'000;
    void moved(int64_t now_ns) { last_motion_ns_ = now_ns; }
    bool hidden(int64_t now_ns, bool fullscreen) const {
        return fullscreen || now_ns - last_motion_ns_ >= kStillNs;
    }

private:
    int64_t last_motion_ns_ = 0;
};

}  // namespace host
