// The window's own keys, and when the pointer hides.
#include <gtest/gtest.h>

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
          Case{SDL_SCANCODE_F12, WindowKey::Screenshot}, Case{SDL_SCANCODE_F8, WindowKey::None},
          Case{SDL_SCANCODE_ESCAPE, WindowKey::None}, Case{SDL_SCANCODE_TAB, WindowKey::None}})
        EXPECT_EQ(host::window_key(c.sc, plain), c.key) << int(c.sc);
    host::KeyMap bound;
    bound.bind(SDL_SCANCODE_F9, 0x6A);           // the game's f9 again
    bound.bind(SDL_SCANCODE_F12, std::nullopt);  // even bound to nothing: the player's
    EXPECT_EQ(host::window_key(SDL_SCANCODE_F9, bound), WindowKey::None);
    EXPECT_EQ(host::window_key(SDL_SCANCODE_F12, bound), WindowKey::None);
    EXPECT_EQ(host::window_key(SDL_SCANCODE_PAUSE, bound), WindowKey::Pause);
}

TEST(WindowKeys, ThePointerHidesInFullScreenAndAfterTwoStillSeconds) {
    host::PointerIdle p;
    const int64_t s = 1'000'000'000;
    p.moved(10 * s);
    EXPECT_FALSE(p.hidden(10 * s, false));
    EXPECT_FALSE(p.hidden(12 * s - 1, false));
    EXPECT_TRUE(p.hidden(12 * s, false));
    EXPECT_TRUE(p.hidden(10 * s, true));
    p.moved(13 * s);
    EXPECT_FALSE(p.hidden(14 * s, false));
}

}  // namespace
