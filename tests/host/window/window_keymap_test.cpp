#include <gtest/gtest.h>

#include <optional>

#include "host/run/input_feed.h"
#include "host/window/sdl_keymap.h"
#include "pc98/key_names.h"
#include "pc98/machine.h"

namespace {

using host::HostKeys;
using host::pc98_key_for;

struct Position {
    SDL_Scancode host;
    const char* pc98;  // the PC-9801 key name that must be at that place
};

// Each row of the keyboard at its ends and its odd places, and every key whose host name
// differs from the PC-9801 one.
const Position kPositions[] = {
    {SDL_SCANCODE_ESCAPE, "ESC"},
    {SDL_SCANCODE_1, "1"},
    {SDL_SCANCODE_0, "0"},
    {SDL_SCANCODE_BACKSPACE, "BS"},
    {SDL_SCANCODE_TAB, "TAB"},
    {SDL_SCANCODE_Q, "Q"},
    {SDL_SCANCODE_P, "P"},
    {SDL_SCANCODE_RETURN, "RETURN"},
    {SDL_SCANCODE_KP_ENTER, "RETURN"},
    {SDL_SCANCODE_A, "A"},
    {SDL_SCANCODE_L, "L"},
    {SDL_SCANCODE_Z, "Z"},
    {SDL_SCANCODE_M, "M"},
    {SDL_SCANCODE_SPACE, "SPACE"},
    {SDL_SCANCODE_LEFT, "LEFT"},
    {SDL_SCANCODE_RIGHT, "RIGHT"},
    {SDL_SCANCODE_UP, "UP"},
    {SDL_SCANCODE_DOWN, "DOWN"},
    {SDL_SCANCODE_F1, "F1"},
    {SDL_SCANCODE_F10, "F10"},
    {SDL_SCANCODE_INSERT, "INS"},
    {SDL_SCANCODE_DELETE, "DEL"},
    {SDL_SCANCODE_LSHIFT, "SHIFT"},
    {SDL_SCANCODE_RSHIFT, "SHIFT"},
    {SDL_SCANCODE_LCTRL, "CTRL"},
    {SDL_SCANCODE_CAPSLOCK, "CAPS"},
    {SDL_SCANCODE_KP_7, "KP7"},
    {SDL_SCANCODE_KP_0, "KP0"},
};

TEST(WindowKeymap, HostKeysLandOnThePc98KeyAtTheirPlace) {
    for (const auto& p : kPositions) {
        SCOPED_TRACE(int(p.host));
        auto want = pc98::key_code(p.pc98);
        ASSERT_TRUE(want) << p.pc98;
        EXPECT_EQ(pc98_key_for(p.host), want);
    }
}

struct Code {
    SDL_Scancode host;
    uint8_t code;
};

// The keys a PC keyboard names otherwise, by their PC-9801 codes.
const Code kRenamed[] = {
    {SDL_SCANCODE_PAGEDOWN, 0x36},  // ROLL UP
    {SDL_SCANCODE_PAGEUP, 0x37},    // ROLL DOWN
    {SDL_SCANCODE_HOME, 0x3E},      // HOME/CLR
    {SDL_SCANCODE_END, 0x3F},       // HELP
    {SDL_SCANCODE_LALT, 0x73},      // GRPH
    {SDL_SCANCODE_RALT, 0x73},
    {SDL_SCANCODE_PAUSE, 0x60},           // STOP
    {SDL_SCANCODE_PRINTSCREEN, 0x61},     // COPY
    {SDL_SCANCODE_INTERNATIONAL4, 0x35},  // henkan: XFER
    {SDL_SCANCODE_INTERNATIONAL5, 0x51},  // muhenkan: NFER
    {SDL_SCANCODE_MINUS, 0x0B},
    {SDL_SCANCODE_EQUALS, 0x0C},  // - ^
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},  // @ [
    {SDL_SCANCODE_SEMICOLON, 0x26},
    {SDL_SCANCODE_APOSTROPHE, 0x27},  // ; :
    {SDL_SCANCODE_BACKSLASH, 0x28},
    {SDL_SCANCODE_SLASH, 0x32},
    {SDL_SCANCODE_KP_MINUS, 0x40},
    {SDL_SCANCODE_KP_DIVIDE, 0x41},
    {SDL_SCANCODE_KP_MULTIPLY, 0x45},
    {SDL_SCANCODE_KP_PLUS, 0x49},
    {SDL_SCANCODE_KP_PERIOD, 0x50},
};

TEST(WindowKeymap, RenamedKeysTakeTheirPc98Codes) {
    for (const auto& c : kRenamed) {
        SCOPED_TRACE(int(c.host));
        EXPECT_EQ(pc98_key_for(c.host), std::optional<uint8_t>(c.code));
    }
}

TEST(WindowKeymap, TheWindowsOwnKeysAndUnknownCodesReachNothing) {
    for (SDL_Scancode sc : {SDL_SCANCODE_F11, SDL_SCANCODE_F12, SDL_SCANCODE_UNKNOWN,
                            SDL_SCANCODE_LGUI, SDL_NUM_SCANCODES}) {
        EXPECT_FALSE(pc98_key_for(sc)) << int(sc);
    }
}

TEST(WindowKeymap, EveryMappedCodeLiesInTheSensedMatrix) {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        auto code = pc98_key_for(SDL_Scancode(sc));
        if (code) {
            EXPECT_LT(*code, 17 * 8) << sc;
        }
    }
}

TEST(WindowKeymap, ControlCharactersForTheTypeAheadBuffer) {
    EXPECT_EQ(host::control_char_for(SDL_SCANCODE_RETURN), std::optional<uint8_t>(0x0D));
    EXPECT_EQ(host::control_char_for(SDL_SCANCODE_KP_ENTER), std::optional<uint8_t>(0x0D));
    EXPECT_EQ(host::control_char_for(SDL_SCANCODE_BACKSPACE), std::optional<uint8_t>(0x08));
    EXPECT_EQ(host::control_char_for(SDL_SCANCODE_ESCAPE), std::optional<uint8_t>(0x1B));
    EXPECT_FALSE(host::control_char_for(SDL_SCANCODE_A));  // printable: from the text input
}

TEST(WindowKeymap, TwoHostKeysOnOneKeyReleaseItWithTheLast) {
    HostKeys keys;
    EXPECT_EQ(keys.press(SDL_SCANCODE_LSHIFT), std::optional<uint8_t>(0x70));
    EXPECT_FALSE(keys.press(SDL_SCANCODE_RSHIFT));    // already held
    EXPECT_FALSE(keys.release(SDL_SCANCODE_LSHIFT));  // the right one still holds it
    EXPECT_EQ(keys.release(SDL_SCANCODE_RSHIFT), std::optional<uint8_t>(0x70));
}

TEST(WindowKeymap, AutoRepeatAndStrayReleasesChangeNothing) {
    HostKeys keys;
    EXPECT_FALSE(keys.release(SDL_SCANCODE_LEFT));  // up without down (pressed before focus)
    EXPECT_EQ(keys.press(SDL_SCANCODE_LEFT), std::optional<uint8_t>(0x3B));
    EXPECT_FALSE(keys.press(SDL_SCANCODE_LEFT));  // repeat
    EXPECT_EQ(keys.release(SDL_SCANCODE_LEFT), std::optional<uint8_t>(0x3B));
    EXPECT_FALSE(keys.release(SDL_SCANCODE_LEFT));
    EXPECT_FALSE(keys.press(SDL_SCANCODE_F12));  // the window's own
}

TEST(WindowKeymap, ReleaseAllGivesEachHeldKeyOnceAndForgetsThem) {
    HostKeys keys;
    keys.press(SDL_SCANCODE_LEFT);
    keys.press(SDL_SCANCODE_SPACE);
    keys.press(SDL_SCANCODE_LCTRL);
    keys.press(SDL_SCANCODE_RCTRL);
    EXPECT_EQ(keys.release_all(), (std::vector<uint8_t>{0x34, 0x3B, 0x74}));
    EXPECT_TRUE(keys.release_all().empty());
    EXPECT_FALSE(keys.release(SDL_SCANCODE_LEFT));  // its late release is a stray one now
    EXPECT_EQ(keys.press(SDL_SCANCODE_LEFT), std::optional<uint8_t>(0x3B));
}

// A tap that comes and goes within one event pump reaches the feed as a press and then a
// release at the same moment; the feed keeps the key down long enough for the program's
// senses to see it, and lets it go after that.
TEST(WindowKeymap, ATapWithinOnePumpIsSeenBySensesForTheShortestPress) {
    pc98::Machine m;
    HostKeys keys;
    host::InputFeed feed;
    auto apply = [&](std::optional<uint8_t> code, bool down) {
        ASSERT_TRUE(code);
        host::InputEvent e;
        e.kind = down ? host::InputEvent::Kind::KeyDown : host::InputEvent::Kind::KeyUp;
        e.key = *code;
        feed.apply(m, e, nullptr);
    };
    apply(keys.press(SDL_SCANCODE_RETURN), true);
    apply(keys.release(SDL_SCANCODE_RETURN), false);
    EXPECT_EQ(m.keyboard().group(3), 16);  // RETURN, alone in group 3
    EXPECT_EQ(m.keyboard().group(3), 16);
    m.idle_for(host::InputFeed::kMinPressNs);
    feed.release_due(m, nullptr);
    EXPECT_EQ(m.keyboard().group(3), 0);

    // The window losing the keyboard releases what was held, and a held key is then up.
    apply(keys.press(SDL_SCANCODE_LEFT), true);
    EXPECT_EQ(m.keyboard().group(7), 8);
    m.idle_for(host::InputFeed::kMinPressNs);
    for (uint8_t code : keys.release_all()) apply(code, false);
    EXPECT_EQ(m.keyboard().group(7), 0);
}

}  // namespace
