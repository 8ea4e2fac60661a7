// The window's own keys, and when the pointer hides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/window/window_keys.h"

namespace {

using host::WindowKey;

TEST(WindowKeys, HotKeysAreTheWindowsUnlessThePlayerBoundThem) {
    struct Case {
        SDL_Scancode sc;
        WindowKey key;
    };
    const host::KeyMap plain;
    for (Case c :
         {Case{SDL_SCANCODE_PAUSE, WindowKey::Pause}, Case{SDL_SCANCODE_F9, WindowKey::Pause},
          Case{SDL_SCANCODE_F10, WindowKey::Mute}, Case{SDL_SCANCODE_F11, WindowKey::Fullscreen},
          Case{SDL_SCANCODE_F12, WindowKey::Screenshot}, Case{SDL_SCANCODE_F8, WindowKey::Scale},
          Case{SDL_SCANCODE_F7, WindowKey::None}, Case{SDL_SCANCODE_ESCAPE, WindowKey::None},
          Case{SDL_SCANCODE_TAB, WindowKey::None}})
        EXPECT_EQ(host::window_key(c.sc, plain), c.key) << int(c.sc);
    // An entry in the map is enough to take a key from the window, whatever it is bound to. Each
    // key counts by itself: with F9 taken, the Pause key still pauses.
    host::KeyMap bound;
    bound.bind(SDL_SCANCODE_F9, 0x6A);           // the game's f9 again
    bound.bind(SDL_SCANCODE_F12, std::nullopt);  // even bound to nothing: the player's
    EXPECT_EQ(host::window_key(SDL_SCANCODE_F9, bound), WindowKey::None);
    EXPECT_EQ(host::window_key(SDL_SCANCODE_F12, bound), WindowKey::None);
    EXPECT_EQ(host::window_key(SDL_SCANCODE_PAUSE, bound), WindowKey::Pause);
}

TEST(WindowKeys, F8GoesThroughTheScaleModesAndSaysWhichItIs) {
    using host::ScaleMode;
    using host::Scaling;
    // Without a multiple asked for: fit and whole multiple in turn; with one, it is the third.
    Scaling s{ScaleMode::Fit, 1, true};
    // Each result is fed into the next call, so starting from Fit the four steps give Integer,
    // Fit, Integer, Fit. The 0 passed along stands for no multiple asked for.
    std::vector<ScaleMode> seen;
    for (int i = 0; i < 4; ++i) seen.push_back((s = host::next_scaling(s, 0)).mode);
    EXPECT_EQ(seen, (std::vector<ScaleMode>{ScaleMode::Integer, ScaleMode::Fit, ScaleMode::Integer,
                                            ScaleMode::Fit}));
    EXPECT_TRUE(s.four_three) << "the aspect stays";
    // With 3 asked for, the round has three stops and ends where it began. The multiple has to be
    // 3 again after passing through the two modes that do not use it.
    s = {ScaleMode::Multiple, 3, false};
    seen.clear();
    for (int i = 0; i < 3; ++i) seen.push_back((s = host::next_scaling(s, 3)).mode);
    EXPECT_EQ(seen,
              (std::vector<ScaleMode>{ScaleMode::Fit, ScaleMode::Integer, ScaleMode::Multiple}));
    EXPECT_EQ(s.multiple, 3);

    struct Case {
        Scaling s;
        int shown;
        const char* want;
    };
    // `shown` is the scale actually in use, which may be smaller than the one asked for: 3x asked
    // and 1x shown gives the "does not fit" wording. Fit names no number at all.
    const Case cases[] = {
        {{ScaleMode::Fit, 1, false}, 1, "Scale: fit, as large as the window allows"},
        {{ScaleMode::Integer, 1, false}, 2, "Scale: whole multiple, 2x"},
        {{ScaleMode::Multiple, 3, false}, 3, "Scale: 3x"},
        {{ScaleMode::Multiple, 3, false}, 1, "Scale: 3x does not fit, 1x instead"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::scale_notice(c.s, c.shown),
                  std::string(c.want) + " \u2014 F8 for the next");
}

TEST(WindowKeys, ThePointerHidesInFullScreenAndAfterTwoStillSeconds) {
    host::PointerIdle p;
    const int64_t s = 1'000'000'000;
    // The limit is inclusive: moved at 10 s, the pointer is still there one nanosecond before 12 s
    // and gone at 12 s exactly. In full screen it is hidden even at the instant of the movement.
    p.moved(10 * s);
    EXPECT_FALSE(p.hidden(10 * s, false));
    EXPECT_FALSE(p.hidden(12 * s - 1, false));
    EXPECT_TRUE(p.hidden(12 * s, false));
    EXPECT_TRUE(p.hidden(10 * s, true));
    // A new movement starts the count again, so at 14 s only one still second has passed and the
    // pointer is back.
    p.moved(13 * s);
    EXPECT_FALSE(p.hidden(14 * s, false));
}

}  // namespace
