#include "pc98/key_names.h"

#include <array>

#include "pc98/keyboard.h"

namespace pc98 {

namespace {

struct KeyEntry {
    const char* name;
    uint8_t code;
};

// The keyboard's keys, one canonical name each; key_name gives these.
constexpr KeyEntry kKeys[] = {
    {"ESC", 0x00},
    {"1", 0x01}, {"2", 0x02}, {"3", 0x03}, {"4", 0x04}, {"5", 0x05},
    {"6", 0x06}, {"7", 0x07}, {"8", 0x08}, {"9", 0x09}, {"0", 0x0A},
    {"MINUS", 0x0B}, {"CARET", 0x0C}, {"YEN", 0x0D},
    {"BS", 0x0E}, {"TAB", 0x0F},
    {"Q", 0x10}, {"W", 0x11}, {"E", 0x12}, {"R", 0x13}, {"T", 0x14},
    {"Y", 0x15}, {"U", 0x16}, {"I", 0x17}, {"O", 0x18}, {"P", 0x19},
    {"AT", 0x1A}, {"LBRACKET", 0x1B},
    {"RETURN", 0x1C},
    {"A", 0x1D}, {"S", 0x1E}, {"D", 0x1F}, {"F", 0x20}, {"G", 0x21},
    {"H", 0x22}, {"J", 0x23}, {"K", 0x24}, {"L", 0x25},
    {"SEMICOLON", 0x26}, {"COLON", 0x27}, {"RBRACKET", 0x28},
    {"Z", 0x29}, {"X", 0x2A}, {"C", 0x2B}, {"V", 0x2C}, {"B", 0x2D}, {"N", 0x2E}, {"M", 0x2F},
    {"COMMA", 0x30}, {"PERIOD", 0x31}, {"SLASH", 0x32}, {"UNDERSCORE", 0x33},
    {"SPACE", 0x34}, {"XFER", 0x35},
    {"ROLLUP", 0x36}, {"ROLLDOWN", 0x37},
    {"INS", 0x38}, {"DEL", 0x39},
    {"UP", 0x3A}, {"LEFT", 0x3B}, {"RIGHT", 0x3C}, {"DOWN", 0x3D},
    {"HOME", 0x3E}, {"HELP", 0x3F},
    {"KPMINUS", 0x40}, {"KPDIV", 0x41},
    {"KP7", 0x42}, {"KP8", 0x43}, {"KP9", 0x44}, {"KPMUL", 0x45},
    {"KP4", 0x46}, {"KP5", 0x47}, {"KP6", 0x48}, {"KPPLUS", 0x49},
    {"KP1", 0x4A}, {"KP2", 0x4B}, {"KP3", 0x4C}, {"KPEQ", 0x4D},
    {"KP0", 0x4E}, {"KPCOMMA", 0x4F}, {"KPDOT", 0x50},
    {"NFER", 0x51},
    {"VF1", 0x52}, {"VF2", 0x53}, {"VF3", 0x54}, {"VF4", 0x55}, {"VF5", 0x56},
    {"STOP", 0x60}, {"COPY", 0x61},
    {"F1", 0x62}, {"F2", 0x63}, {"F3", 0x64}, {"F4", 0x65}, {"F5", 0x66},
    {"F6", 0x67}, {"F7", 0x68}, {"F8", 0x69}, {"F9", 0x6A}, {"F10", 0x6B},
    {"SHIFT", 0x70}, {"CAPS", 0x71}, {"KANA", 0x72}, {"GRPH", 0x73}, {"CTRL", 0x74},
};

// Other spellings people reach for; they name the same keys.
constexpr KeyEntry kAliases[] = {
    {"ENTER", 0x1C},     {"ESCAPE", 0x00},   {"BACKSPACE", 0x0E}, {"INSERT", 0x38},
    {"DELETE", 0x39},    {"CLR", 0x3E},      {"ROLL_UP", 0x36},   {"ROLL_DOWN", 0x37},
    {"DOT", 0x31},       {"KPPERIOD", 0x50}, {"ALT", 0x73},       {"CONTROL", 0x74},
};

constexpr int kCodes = Keyboard::kGroups * 8;

const std::array<const char*, 256> kNameOfCode = [] {
    std::array<const char*, 256> names{};
    for (const KeyEntry& k : kKeys) names[k.code] = k.name;
    return names;
}();

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, const char* b) {
    std::string_view bv(b);
    if (a.size() != bv.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != bv[i]) return false;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = upper(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<uint8_t> key_code(std::string_view name) {
    if (name.size() >= 3 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        if (name.size() > 4) return std::nullopt;
        int value = 0;
        for (char c : name.substr(2)) {
            int d = hex_digit(c);
            if (d < 0) return std::nullopt;
            value = value * 16 + d;
        }
        if (value >= kCodes) return std::nullopt;
        return uint8_t(value);
    }
    for (const KeyEntry& k : kKeys)
        if (same_name(name, k.name)) return k.code;
    for (const KeyEntry& k : kAliases)
        if (same_name(name, k.name)) return k.code;
    return std::nullopt;
}

const char* key_name(uint8_t code) { return kNameOfCode[code]; }

}  // namespace pc98
