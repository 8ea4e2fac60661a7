// The page names keys by KeyboardEvent.code; it must reach the same PC-9801 key at each place
// as the window does by SDL scancode.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <optional>
#include <string>

#include "host/media/key_positions.h"
#include "host/window/sdl_keymap.h"
#include "pc98/key_names.h"

namespace {

using host::pc98_key_at;
using host::usage_of_code;

std::optional<uint8_t> key_of_code(const std::string& code) {
    auto usage = usage_of_code(code);
    return usage ? pc98_key_at(*usage) : std::nullopt;
}

struct Place {
    const char* code;  // the browser's name
    SDL_Scancode sdl;  // the window's name for the same key
    const char* pc98;  // the PC-9801 key there
};

// Every key whose browser name says nothing of the PC-9801 key at its place, and the rows'
// ends.
const Place kPlaces[] = {
    {"Escape", SDL_SCANCODE_ESCAPE, "ESC"},
    {"Minus", SDL_SCANCODE_MINUS, "MINUS"},
    {"Equal", SDL_SCANCODE_EQUALS, "CARET"},
    {"IntlYen", SDL_SCANCODE_INTERNATIONAL3, "YEN"},
    {"Backspace", SDL_SCANCODE_BACKSPACE, "BS"},
    {"BracketLeft", SDL_SCANCODE_LEFTBRACKET, "AT"},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET, "LBRACKET"},
    {"Enter", SDL_SCANCODE_RETURN, "RETURN"},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER, "RETURN"},
    {"Semicolon", SDL_SCANCODE_SEMICOLON, "SEMICOLON"},
    {"Quote", SDL_SCANCODE_APOSTROPHE, "COLON"},
    {"Backslash", SDL_SCANCODE_BACKSLASH, "RBRACKET"},
    {"IntlRo", SDL_SCANCODE_INTERNATIONAL1, "UNDERSCORE"},
    {"Space", SDL_SCANCODE_SPACE, "SPACE"},
    {"Convert", SDL_SCANCODE_INTERNATIONAL4, "XFER"},
    {"NonConvert", SDL_SCANCODE_INTERNATIONAL5, "NFER"},
    {"PageDown", SDL_SCANCODE_PAGEDOWN, "ROLLUP"},
    {"PageUp", SDL_SCANCODE_PAGEUP, "ROLLDOWN"},
    {"Home", SDL_SCANCODE_HOME, "HOME"},
    {"End", SDL_SCANCODE_END, "HELP"},
    {"ArrowLeft", SDL_SCANCODE_LEFT, "LEFT"},
    {"ArrowRight", SDL_SCANCODE_RIGHT, "RIGHT"},
    {"ArrowUp", SDL_SCANCODE_UP, "UP"},
    {"ArrowDown", SDL_SCANCODE_DOWN, "DOWN"},
    {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD, "KPDOT"},
    {"NumpadComma", SDL_SCANCODE_KP_COMMA, "KPCOMMA"},
    {"NumpadEqual", SDL_SCANCODE_KP_EQUALS, "KPEQ"},
    {"F13", SDL_SCANCODE_F13, "VF1"},
    {"F17", SDL_SCANCODE_F17, "VF5"},
    {"Pause", SDL_SCANCODE_PAUSE, "STOP"},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, "COPY"},
    {"KanaMode", SDL_SCANCODE_INTERNATIONAL2, "KANA"},
    {"AltRight", SDL_SCANCODE_RALT, "GRPH"},
    {"ControlLeft", SDL_SCANCODE_LCTRL, "CTRL"},
    {"ShiftRight", SDL_SCANCODE_RSHIFT, "SHIFT"},
};

TEST(KeyPositions, BrowserCodesReachTheWindowsKeyAtTheirPlace) {
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.code);
        EXPECT_EQ(usage_of_code(p.code), std::optional<uint16_t>(uint16_t(p.sdl)));
        EXPECT_EQ(key_of_code(p.code), pc98::key_code(p.pc98));
        EXPECT_EQ(host::pc98_key_for(p.sdl), pc98::key_code(p.pc98));
    }
}

// The letters, digits, function and keypad keys are named alike on both sides: each must
// come out at the same key, which catches a usage typed wrong in the table.
TEST(KeyPositions, NamedAlikeKeysMatchOneByOne) {
    for (char c = 'A'; c <= 'Z'; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(usage_of_code(std::string("Key") + c),
                  std::optional<uint16_t>(uint16_t(SDL_SCANCODE_A + (c - 'A'))));
        EXPECT_EQ(key_of_code(std::string("Key") + c), pc98::key_code(std::string(1, c)));
    }
    for (char c = '0'; c <= '9'; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(key_of_code(std::string("Digit") + c), pc98::key_code(std::string(1, c)));
        EXPECT_EQ(key_of_code(std::string("Numpad") + c), pc98::key_code(std::string("KP") + c));
    }
    for (int f = 1; f <= 10; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(key_of_code("F" + std::to_string(f)), pc98::key_code("F" + std::to_string(f)));
    }
}

TEST(KeyPositions, TheHostsOwnKeysAndUnknownCodesReachNothing) {
    for (const char* code : {"F11", "F12", "Backquote", "IntlBackslash", "MetaLeft", "ContextMenu",
                             "keya", "KeyA ", "", "Unidentified"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(key_of_code(code));
    }
    EXPECT_FALSE(pc98_key_at(0x100));
    EXPECT_FALSE(pc98_key_at(0xFFFF));
}

}  // namespace
