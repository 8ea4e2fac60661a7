// The player's key bindings over the default places, and the settings file's names for host
// keys, which are SDL's.
#include <gtest/gtest.h>

#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include <optional>

#include "host/media/key_positions.h"
#include "host/window/sdl_keymap.h"

namespace {

constexpr uint16_t u(SDL_Scancode sc) { return uint16_t(sc); }

// A bound host key takes its new PC-9801 key (or none), and the rest keep their places.
TEST(KeyMap, BindingsMoveKeysAndLeaveTheRest) {
    host::KeyMap map;
    map.bind(u(SDL_SCANCODE_LSHIFT), 0x34);         // left shift as SPACE
    map.bind(u(SDL_SCANCODE_SPACE), std::nullopt);  // space does nothing
    map.bind(u(SDL_SCANCODE_F9), 0x6A);             // F9 back to the game, off the window
    EXPECT_EQ(map[u(SDL_SCANCODE_LSHIFT)], std::optional<uint8_t>(0x34));
    EXPECT_EQ(map[u(SDL_SCANCODE_SPACE)], std::nullopt);
    EXPECT_EQ(map[u(SDL_SCANCODE_RSHIFT)], std::optional<uint8_t>(0x70));
    EXPECT_EQ(map[u(SDL_SCANCODE_LEFT)], std::optional<uint8_t>(0x3B));
    EXPECT_EQ(map[u(SDL_SCANCODE_F12)], std::nullopt);
    EXPECT_TRUE(map.bound(u(SDL_SCANCODE_F9)));
    EXPECT_TRUE(map.bound(u(SDL_SCANCODE_SPACE)));
    EXPECT_FALSE(map.bound(u(SDL_SCANCODE_LEFT)));
    EXPECT_FALSE(map.bound(0x1234));
    map.bind(0x1234, 0x00);  // outside the keyboard page: ignored
    EXPECT_EQ(map[0x1234], std::nullopt);
}

TEST(KeyMap, HeldKeysFollowTheBindings) {
    host::KeyMap map;
    map.bind(u(SDL_SCANCODE_LSHIFT), 0x34);
    map.bind(u(SDL_SCANCODE_SPACE), std::nullopt);
    map.bind(u(SDL_SCANCODE_KP_4), 0x3B);  // keypad 4 as LEFT, beside the cursor key
    host::HostKeys keys(map);
    EXPECT_EQ(keys.press(u(SDL_SCANCODE_LSHIFT)), std::optional<uint8_t>(0x34));
    EXPECT_FALSE(keys.press(u(SDL_SCANCODE_SPACE)));
    EXPECT_EQ(keys.press(u(SDL_SCANCODE_RSHIFT)), std::optional<uint8_t>(0x70));
    // A bound key shares its PC-9801 key with the default one: released with the last.
    EXPECT_EQ(keys.press(u(SDL_SCANCODE_LEFT)), std::optional<uint8_t>(0x3B));
    EXPECT_FALSE(keys.press(u(SDL_SCANCODE_KP_4)));
    EXPECT_FALSE(keys.release(u(SDL_SCANCODE_LEFT)));
    EXPECT_EQ(keys.release(u(SDL_SCANCODE_KP_4)), std::optional<uint8_t>(0x3B));
    EXPECT_EQ(keys.release_all(), (std::vector<uint8_t>{0x34, 0x70}));
}

TEST(KeyMap, HostKeysAreFoundBySdlsNamesAndBrowserCodes) {
    struct Case {
        const char* name;
        std::optional<uint16_t> usage;
    };
    for (Case c :
         {Case{"Left", u(SDL_SCANCODE_LEFT)}, Case{"left shift", u(SDL_SCANCODE_LSHIFT)},
          Case{"Keypad 4", u(SDL_SCANCODE_KP_4)}, Case{"q", u(SDL_SCANCODE_Q)},
          Case{"F9", u(SDL_SCANCODE_F9)}, Case{"Lefty", std::nullopt}, Case{"", std::nullopt},
          Case{"ShiftLeft", u(SDL_SCANCODE_LSHIFT)},
          Case{"intlyen", u(SDL_SCANCODE_INTERNATIONAL3)}, Case{"F12", u(SDL_SCANCODE_F12)},
          Case{"Keypad ", std::nullopt}, Case{"Left Shift ", std::nullopt}})
        EXPECT_EQ(host::usage_named(c.name), c.usage) << c.name;
}

// The names are SDL's own, both ways, so that the window and every other reader of a settings
// file find the same key by a name.
TEST(KeyMap, EveryKeyNameIsSdlsNameForThatScancode) {
    for (const host::KeyName& k : host::key_names()) {
        EXPECT_EQ(int(SDL_GetScancodeFromName(k.name)), int(k.usage)) << k.name;
        EXPECT_STREQ(SDL_GetScancodeName(SDL_Scancode(k.usage)), k.name);
    }
}

}  // namespace
