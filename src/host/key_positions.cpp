#include "host/key_positions.h"

namespace host {

namespace {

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
    {0x29, "Escape", 0x00},
    {0x1E, "Digit1", 0x01}, {0x1F, "Digit2", 0x02}, {0x20, "Digit3", 0x03},
    {0x21, "Digit4", 0x04}, {0x22, "Digit5", 0x05}, {0x23, "Digit6", 0x06},
    {0x24, "Digit7", 0x07}, {0x25, "Digit8", 0x08}, {0x26, "Digit9", 0x09},
    {0x27, "Digit0", 0x0A},
    {0x2D, "Minus", 0x0B}, {0x2E, "Equal", 0x0C}, {0x89, "IntlYen", 0x0D},
    {0x2A, "Backspace", 0x0E}, {0x2B, "Tab", 0x0F},
    {0x14, "KeyQ", 0x10}, {0x1A, "KeyW", 0x11}, {0x08, "KeyE", 0x12},
    {0x15, "KeyR", 0x13}, {0x17, "KeyT", 0x14}, {0x1C, "KeyY", 0x15},
    {0x18, "KeyU", 0x16}, {0x0C, "KeyI", 0x17}, {0x12, "KeyO", 0x18},
    {0x13, "KeyP", 0x19},
    {0x2F, "BracketLeft", 0x1A}, {0x30, "BracketRight", 0x1B},
    {0x28, "Enter", 0x1C}, {0x58, "NumpadEnter", 0x1C}, {0x9E, nullptr, 0x1C},  // Return, keypad, second Return
    {0x04, "KeyA", 0x1D}, {0x16, "KeyS", 0x1E}, {0x07, "KeyD", 0x1F},
    {0x09, "KeyF", 0x20}, {0x0A, "KeyG", 0x21}, {0x0B, "KeyH", 0x22},
    {0x0D, "KeyJ", 0x23}, {0x0E, "KeyK", 0x24}, {0x0F, "KeyL", 0x25},
    {0x33, "Semicolon", 0x26}, {0x34, "Quote", 0x27},
    {0x31, "Backslash", 0x28}, {0x32, nullptr, 0x28},  // the ISO keyboard's # is the browser's Backslash too
    {0x1D, "KeyZ", 0x29}, {0x1B, "KeyX", 0x2A}, {0x06, "KeyC", 0x2B},
    {0x19, "KeyV", 0x2C}, {0x05, "KeyB", 0x2D}, {0x11, "KeyN", 0x2E},
    {0x10, "KeyM", 0x2F},
    {0x36, "Comma", 0x30}, {0x37, "Period", 0x31}, {0x38, "Slash", 0x32},
    {0x87, "IntlRo", 0x33},
    {0x2C, "Space", 0x34},
    {0x8A, "Convert", 0x35},              // henkan -> XFER
    {0x4E, "PageDown", 0x36},             // ROLL UP
    {0x4B, "PageUp", 0x37},               // ROLL DOWN
    {0x49, "Insert", 0x38}, {0x4C, "Delete", 0x39},
    {0x52, "ArrowUp", 0x3A}, {0x50, "ArrowLeft", 0x3B}, {0x4F, "ArrowRight", 0x3C},
    {0x51, "ArrowDown", 0x3D},
    {0x4A, "Home", 0x3E},                 // HOME/CLR
    {0x4D, "End", 0x3F},                  // HELP
    {0x56, "NumpadSubtract", 0x40}, {0x54, "NumpadDivide", 0x41},
    {0x5F, "Numpad7", 0x42}, {0x60, "Numpad8", 0x43}, {0x61, "Numpad9", 0x44},
    {0x55, "NumpadMultiply", 0x45},
    {0x5C, "Numpad4", 0x46}, {0x5D, "Numpad5", 0x47}, {0x5E, "Numpad6", 0x48},
    {0x57, "NumpadAdd", 0x49},
    {0x59, "Numpad1", 0x4A}, {0x5A, "Numpad2", 0x4B}, {0x5B, "Numpad3", 0x4C},
    {0x67, "NumpadEqual", 0x4D}, {0x62, "Numpad0", 0x4E},
    {0x85, "NumpadComma", 0x4F}, {0x63, "NumpadDecimal", 0x50},
    {0x8B, "NonConvert", 0x51},           // muhenkan -> NFER
    {0x68, "F13", 0x52}, {0x69, "F14", 0x53}, {0x6A, "F15", 0x54},
    {0x6B, "F16", 0x55}, {0x6C, "F17", 0x56},
    {0x48, "Pause", 0x60},                // STOP
    {0x46, "PrintScreen", 0x61},          // COPY
    {0x3A, "F1", 0x62}, {0x3B, "F2", 0x63}, {0x3C, "F3", 0x64},
    {0x3D, "F4", 0x65}, {0x3E, "F5", 0x66}, {0x3F, "F6", 0x67},
    {0x40, "F7", 0x68}, {0x41, "F8", 0x69}, {0x42, "F9", 0x6A},
    {0x43, "F10", 0x6B},
    {0xE1, "ShiftLeft", 0x70}, {0xE5, "ShiftRight", 0x70},
    {0x39, "CapsLock", 0x71},
    {0x88, "KanaMode", 0x72},             // katakana/hiragana -> KANA
    {0xE2, "AltLeft", 0x73}, {0xE6, "AltRight", 0x73},  // GRPH
    {0xE0, "ControlLeft", 0x74}, {0xE4, "ControlRight", 0x74},
};

constexpr uint8_t kNoKey = 0xFF;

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

std::optional<uint8_t> control_char_at(uint16_t usage) {
    switch (usage) {
        case 0x28:  // Return
        case 0x9E:  // the second Return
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

bool HostKeys::any_down() const {
    for (uint8_t h : holders_)
        if (h) return true;
    return false;
}

}  // namespace host
