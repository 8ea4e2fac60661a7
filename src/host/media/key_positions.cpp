#include "host/media/key_positions.h"

#include "pc98/key_names.h"

namespace host {

namespace {

using pc98::key;

struct Place {
    uint16_t usage;    // USB HID keyboard page
    const char* code;  // the browser's KeyboardEvent.code; nullptr where it has none
    uint8_t pc98;
};

// Host positions that differ from the PC-9801 layout take the PC-9801 key at that place: the
// row of digits ends "- ^ yen", the letter rows end "@ [" and "; : ]", the bottom row ends
// ", . / _". The Japanese keyboard's own keys (yen, ro, kana, henkan, muhenkan) land on theirs.
// The PC-9801's vf1-vf5 have no place on a PC keyboard; F13-F17 reach them where they exist.
// Left as they are: the key left of 1 (grave / hankaku-zenkaku), the ISO key left of Z, the
// Windows and menu keys, and F11/F12, which the hosts keep for themselves.
constexpr Place kPlaces[] = {
    {0x29, "Escape", key("ESC")},
    {0x1E, "Digit1", key("1")},
    {0x1F, "Digit2", key("2")},
    {0x20, "Digit3", key("3")},
    {0x21, "Digit4", key("4")},
    {0x22, "Digit5", key("5")},
    {0x23, "Digit6", key("6")},
    {0x24, "Digit7", key("7")},
    {0x25, "Digit8", key("8")},
    {0x26, "Digit9", key("9")},
    {0x27, "Digit0", key("0")},
    {0x2D, "Minus", key("MINUS")},
    {0x2E, "Equal", key("CARET")},
    {0x89, "IntlYen", key("YEN")},
    {0x2A, "Backspace", key("BS")},
    {0x2B, "Tab", key("TAB")},
    {0x14, "KeyQ", key("Q")},
    {0x1A, "KeyW", key("W")},
    {0x08, "KeyE", key("E")},
    {0x15, "KeyR", key("R")},
    {0x17, "KeyT", key("T")},
    {0x1C, "KeyY", key("Y")},
    {0x18, "KeyU", key("U")},
    {0x0C, "KeyI", key("I")},
    {0x12, "KeyO", key("O")},
    {0x13, "KeyP", key("P")},
    {0x2F, "BracketLeft", key("AT")},
    {0x30, "BracketRight", key("LBRACKET")},
    // Return, keypad Enter, the second Return
    {0x28, "Enter", key("RETURN")},
    {0x58, "NumpadEnter", key("RETURN")},
    {0x9E, nullptr, key("RETURN")},
    {0x04, "KeyA", key("A")},
    {0x16, "KeyS", key("S")},
    {0x07, "KeyD", key("D")},
    {0x09, "KeyF", key("F")},
    {0x0A, "KeyG", key("G")},
    {0x0B, "KeyH", key("H")},
    {0x0D, "KeyJ", key("J")},
    {0x0E, "KeyK", key("K")},
    {0x0F, "KeyL", key("L")},
    {0x33, "Semicolon", key("SEMICOLON")},
    {0x34, "Quote", key("COLON")},
    // the ISO keyboard's # is the browser's Backslash too
    {0x31, "Backslash", key("RBRACKET")},
    {0x32, nullptr, key("RBRACKET")},
    {0x1D, "KeyZ", key("Z")},
    {0x1B, "KeyX", key("X")},
    {0x06, "KeyC", key("C")},
    {0x19, "KeyV", key("V")},
    {0x05, "KeyB", key("B")},
    {0x11, "KeyN", key("N")},
    {0x10, "KeyM", key("M")},
    {0x36, "Comma", key("COMMA")},
    {0x37, "Period", key("PERIOD")},
    {0x38, "Slash", key("SLASH")},
    {0x87, "IntlRo", key("UNDERSCORE")},
    {0x2C, "Space", key("SPACE")},
    {0x8A, "Convert", key("XFER")},     // henkan -> XFER
    {0x4E, "PageDown", key("ROLLUP")},  // ROLL UP
    {0x4B, "PageUp", key("ROLLDOWN")},  // ROLL DOWN
    {0x49, "Insert", key("INS")},
    {0x4C, "Delete", key("DEL")},
    {0x52, "ArrowUp", key("UP")},
    {0x50, "ArrowLeft", key("LEFT")},
    {0x4F, "ArrowRight", key("RIGHT")},
    {0x51, "ArrowDown", key("DOWN")},
    {0x4A, "Home", key("HOME")},  // HOME/CLR
    {0x4D, "End", key("HELP")},   // HELP
    {0x56, "NumpadSubtract", key("KPMINUS")},
    {0x54, "NumpadDivide", key("KPDIV")},
    {0x5F, "Numpad7", key("KP7")},
    {0x60, "Numpad8", key("KP8")},
    {0x61, "Numpad9", key("KP9")},
    {0x55, "NumpadMultiply", key("KPMUL")},
    {0x5C, "Numpad4", key("KP4")},
    {0x5D, "Numpad5", key("KP5")},
    {0x5E, "Numpad6", key("KP6")},
    {0x57, "NumpadAdd", key("KPPLUS")},
    {0x59, "Numpad1", key("KP1")},
    {0x5A, "Numpad2", key("KP2")},
    {0x5B, "Numpad3", key("KP3")},
    {0x67, "NumpadEqual", key("KPEQ")},
    {0x62, "Numpad0", key("KP0")},
    {0x85, "NumpadComma", key("KPCOMMA")},
    {0x63, "NumpadDecimal", key("KPDOT")},
    {0x8B, "NonConvert", key("NFER")},  // muhenkan -> NFER
    {0x68, "F13", key("VF1")},
    {0x69, "F14", key("VF2")},
    {0x6A, "F15", key("VF3")},
    {0x6B, "F16", key("VF4")},
    {0x6C, "F17", key("VF5")},
    {0x48, "Pause", key("STOP")},        // STOP
    {0x46, "PrintScreen", key("COPY")},  // COPY
    {0x3A, "F1", key("F1")},
    {0x3B, "F2", key("F2")},
    {0x3C, "F3", key("F3")},
    {0x3D, "F4", key("F4")},
    {0x3E, "F5", key("F5")},
    {0x3F, "F6", key("F6")},
    {0x40, "F7", key("F7")},
    {0x41, "F8", key("F8")},
    {0x42, "F9", key("F9")},
    {0x43, "F10", key("F10")},
    {0xE1, "ShiftLeft", key("SHIFT")},
    {0xE5, "ShiftRight", key("SHIFT")},
    {0x39, "CapsLock", key("CAPS")},
    {0x88, "KanaMode", key("KANA")},  // katakana/hiragana -> KANA
    {0xE2, "AltLeft", key("GRPH")},
    {0xE6, "AltRight", key("GRPH")},  // GRPH
    {0xE0, "ControlLeft", key("CTRL")},
    {0xE4, "ControlRight", key("CTRL")},
};

// The host keys' names in the settings file, spelled as SDL spells them, so that a settings
// file written for the window reads the same everywhere. The Japanese keyboard's own keys have
// no such name; the browser's codes above name those (and every other key with a place).
constexpr KeyName kNames[] = {
    {0x04, "A"},
    {0x05, "B"},
    {0x06, "C"},
    {0x07, "D"},
    {0x08, "E"},
    {0x09, "F"},
    {0x0A, "G"},
    {0x0B, "H"},
    {0x0C, "I"},
    {0x0D, "J"},
    {0x0E, "K"},
    {0x0F, "L"},
    {0x10, "M"},
    {0x11, "N"},
    {0x12, "O"},
    {0x13, "P"},
    {0x14, "Q"},
    {0x15, "R"},
    {0x16, "S"},
    {0x17, "T"},
    {0x18, "U"},
    {0x19, "V"},
    {0x1A, "W"},
    {0x1B, "X"},
    {0x1C, "Y"},
    {0x1D, "Z"},
    {0x1E, "1"},
    {0x1F, "2"},
    {0x20, "3"},
    {0x21, "4"},
    {0x22, "5"},
    {0x23, "6"},
    {0x24, "7"},
    {0x25, "8"},
    {0x26, "9"},
    {0x27, "0"},
    {0x28, "Return"},
    {0x29, "Escape"},
    {0x2A, "Backspace"},
    {0x2B, "Tab"},
    {0x2C, "Space"},
    {0x2D, "-"},
    {0x2E, "="},
    {0x2F, "["},
    {0x30, "]"},
    {0x31, "\\"},
    {0x32, "#"},
    {0x33, ";"},
    {0x34, "'"},
    {0x35, "`"},
    {0x36, ","},
    {0x37, "."},
    {0x38, "/"},
    {0x39, "CapsLock"},
    {0x3A, "F1"},
    {0x3B, "F2"},
    {0x3C, "F3"},
    {0x3D, "F4"},
    {0x3E, "F5"},
    {0x3F, "F6"},
    {0x40, "F7"},
    {0x41, "F8"},
    {0x42, "F9"},
    {0x43, "F10"},
    {0x44, "F11"},
    {0x45, "F12"},
    {0x46, "PrintScreen"},
    {0x47, "ScrollLock"},
    {0x48, "Pause"},
    {0x49, "Insert"},
    {0x4A, "Home"},
    {0x4B, "PageUp"},
    {0x4C, "Delete"},
    {0x4D, "End"},
    {0x4E, "PageDown"},
    {0x4F, "Right"},
    {0x50, "Left"},
    {0x51, "Down"},
    {0x52, "Up"},
    {0x53, "Numlock"},
    {0x54, "Keypad /"},
    {0x55, "Keypad *"},
    {0x56, "Keypad -"},
    {0x57, "Keypad +"},
    {0x58, "Keypad Enter"},
    {0x59, "Keypad 1"},
    {0x5A, "Keypad 2"},
    {0x5B, "Keypad 3"},
    {0x5C, "Keypad 4"},
    {0x5D, "Keypad 5"},
    {0x5E, "Keypad 6"},
    {0x5F, "Keypad 7"},
    {0x60, "Keypad 8"},
    {0x61, "Keypad 9"},
    {0x62, "Keypad 0"},
    {0x63, "Keypad ."},
    {0x65, "Application"},
    {0x67, "Keypad ="},
    {0x68, "F13"},
    {0x69, "F14"},
    {0x6A, "F15"},
    {0x6B, "F16"},
    {0x6C, "F17"},
    {0x6D, "F18"},
    {0x6E, "F19"},
    {0x6F, "F20"},
    {0x70, "F21"},
    {0x71, "F22"},
    {0x72, "F23"},
    {0x73, "F24"},
    {0x85, "Keypad ,"},
    {0xE0, "Left Ctrl"},
    {0xE1, "Left Shift"},
    {0xE2, "Left Alt"},
    {0xE3, "Left GUI"},
    {0xE4, "Right Ctrl"},
    {0xE5, "Right Shift"},
    {0xE6, "Right Alt"},
    {0xE7, "Right GUI"},
};

constexpr uint8_t kNoKey = 0xFF;

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

constexpr std::array<uint8_t, 256> build_table() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = kNoKey;
    for (const Place& p : kPlaces) t[p.usage] = p.pc98;
    return t;
}

constexpr auto kTable = build_table();

}  // namespace

std::optional<uint8_t> pc98_key_at(uint16_t usage) {
    if (usage >= kTable.size() || kTable[usage] == kNoKey) return std::nullopt;
    return kTable[usage];
}

std::optional<uint16_t> usage_of_code(std::string_view code) {
    for (const Place& p : kPlaces)
        if (p.code && code == p.code) return p.usage;
    return std::nullopt;
}

std::optional<uint16_t> usage_named(std::string_view name) {
    for (const KeyName& k : kNames)
        if (same_name(name, k.name)) return k.usage;
    for (const Place& p : kPlaces)
        if (p.code && same_name(name, p.code)) return p.usage;
    return std::nullopt;
}

std::span<const KeyName> key_names() { return kNames; }

std::optional<uint8_t> control_char_at(uint16_t usage) {
    switch (usage) {
        case 0x28:               // Return
        case 0x9E:               // the second Return
        case 0x58: return 0x0D;  // keypad Enter
        case 0x2A: return 0x08;  // Backspace
        case 0x2B: return 0x09;  // Tab
        case 0x29: return 0x1B;  // Escape
        default: return std::nullopt;
    }
}

KeyMap::KeyMap() : code_(kTable) {}

void KeyMap::bind(uint16_t usage, std::optional<uint8_t> code) {
    if (usage >= code_.size()) return;
    code_[usage] = code ? *code : kNoKey;
    bound_[usage] = true;
}

std::optional<uint8_t> KeyMap::operator[](uint16_t usage) const {
    if (usage >= code_.size() || code_[usage] == kNoKey) return std::nullopt;
    return code_[usage];
}

bool KeyMap::bound(uint16_t usage) const { return usage < bound_.size() && bound_[usage]; }

std::optional<uint8_t> HostKeys::press(uint16_t usage) {
    auto code = map_[usage];
    if (!code || down_[usage]) return std::nullopt;  // auto-repeat: already down
    down_[usage] = true;
    return holders_[*code]++ == 0 ? code : std::nullopt;
}

std::optional<uint8_t> HostKeys::release(uint16_t usage) {
    if (usage >= down_.size() || !down_[usage]) return std::nullopt;
    down_[usage] = false;
    auto code = map_[usage];
    return --holders_[*code] == 0 ? code : std::nullopt;
}

std::optional<uint8_t> HostKeys::hold(uint8_t code) {
    return holders_[code]++ == 0 ? std::optional<uint8_t>(code) : std::nullopt;
}

std::optional<uint8_t> HostKeys::let_go(uint8_t code) {
    if (holders_[code] == 0) return std::nullopt;
    return --holders_[code] == 0 ? std::optional<uint8_t>(code) : std::nullopt;
}

std::vector<uint8_t> HostKeys::release_all() {
    std::vector<uint8_t> held;
    for (size_t c = 0; c < holders_.size(); ++c)
        if (holders_[c]) held.push_back(uint8_t(c));
    down_.fill(false);
    holders_.fill(0);
    return held;
}

}  // namespace host
