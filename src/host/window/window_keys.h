// The window's own keys and the player's pointer: what is the window's rather than the game's.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <string>
#include <utility>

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

// One press of kStateKey, from down to up. Held alone for kRewindAfterNs it rewinds; a slot's
// digit while it is held makes it a save or a load, and never a rewind, however slowly the
// chord is pressed: a rewind the press had begun before the digit is undone first (the game
// goes back to the moment the rewind began, and is saved there).
class StateKeyPress {
public:
    static constexpr int64_t kRewindAfterNs = 150'000'000;
    static constexpr int64_t kNone = INT64_MAX;

    void down(int64_t now_ns) {
        held_ = true;
        at_ns_ = now_ns;
        chord_ = rewound_ = false;
    }
    bool held() const { return held_; }
    // When the rewind is due (the window's clock): held alone and not begun; else kNone.
    int64_t rewind_due() const {
        return held_ && !chord_ && !rewound_ ? at_ns_ + kRewindAfterNs : kNone;
    }
    void rewind_begun() { rewound_ = true; }
    void no_rewind() { chord_ = true; }  // there is none to begin: said once a press
    // A slot's digit: true when the rewind this press began is to be undone first.
    bool chord() {
        chord_ = true;
        return std::exchange(rewound_, false);
    }
    // Let go: true when a rewind of this press ends here, the game playing on from there.
    bool up() {
        held_ = false;
        return std::exchange(rewound_, false);
    }

private:
    bool held_ = false;
    int64_t at_ns_ = 0;
    bool chord_ = false;    // a slot's digit came (or there is no rewind): no rewind this press
    bool rewound_ = false;  // the rewind began and goes on
};

// What F10 says: the sound turned off or on, or, where the run has none (`none` says why: no
// audio device, --mute at the start), that there is none to turn on.
std::string sound_notice(bool muted, const std::string& none);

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
