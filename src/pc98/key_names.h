// The PC-9801 key names that scripts and the window use, and their key codes
// (code = matrix group * 8 + bit).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pc98 {

struct KeyEntry {
    const char* name;
    uint8_t code;  // matrix group * 8 + bit
};

// The keyboard's keys, one canonical name each (key_name gives these): the one table of the
// machine's key codes; everything else names a key by its name here.
inline constexpr KeyEntry kKeys[] = {
    {"ESC", 0x00},      {"1", 0x01},      {"2", 0x02},         {"3", 0x03},
    {"4", 0x04},        {"5", 0x05},      {"6", 0x06},         {"7", 0x07},
    {"8", 0x08},        {"9", 0x09},      {"0", 0x0A},         {"MINUS", 0x0B},
    {"CARET", 0x0C},    {"YEN", 0x0D},    {"BS", 0x0E},        {"TAB", 0x0F},
    {"Q", 0x10},        {"W", 0x11},      {"E", 0x12},         {"R", 0x13},
    {"T", 0x14},        {"Y", 0x15},      {"U", 0x16},         {"I", 0x17},
    {"O", 0x18},        {"P", 0x19},      {"AT", 0x1A},        {"LBRACKET", 0x1B},
    {"RETURN", 0x1C},   {"A", 0x1D},      {"S", 0x1E},         {"D", 0x1F},
    {"F", 0x20},        {"G", 0x21},      {"H", 0x22},         {"J", 0x23},
    {"K", 0x24},        {"L", 0x25},      {"SEMICOLON", 0x26}, {"COLON", 0x27},
    {"RBRACKET", 0x28}, {"Z", 0x29},      {"X", 0x2A},         {"C", 0x2B},
    {"V", 0x2C},        {"B", 0x2D},      {"N", 0x2E},         {"M", 0x2F},
    {"COMMA", 0x30},    {"PERIOD", 0x31}, {"SLASH", 0x32},     {"UNDERSCORE", 0x33},
    {"SPACE", 0x34},    {"XFER", 0x35},   {"ROLLUP", 0x36},    {"ROLLDOWN", 0x37},
    {"INS", 0x38},      {"DEL", 0x39},    {"UP", 0x3A},        {"LEFT", 0x3B},
    {"RIGHT", 0x3C},    {"DOWN", 0x3D},   {"HOME", 0x3E},      {"HELP", 0x3F},
    {"KPMINUS", 0x40},  {"KPDIV", 0x41},  {"KP7", 0x42},       {"KP8", 0x43},
    {"KP9", 0x44},      {"KPMUL", 0x45},  {"KP4", 0x46},       {"KP5", 0x47},
    {"KP6", 0x48},      {"KPPLUS", 0x49}, {"KP1", 0x4A},       {"KP2", 0x4B},
    {"KP3", 0x4C},      {"KPEQ", 0x4D},   {"KP0", 0x4E},       {"KPCOMMA", 0x4F},
    {"KPDOT", 0x50},    {"NFER", 0x51},   {"VF1", 0x52},       {"VF2", 0x53},
    {"VF3", 0x54},      {"VF4", 0x55},    {"VF5", 0x56},       {"STOP", 0x60},
    {"COPY", 0x61},     {"F1", 0x62},     {"F2", 0x63},        {"F3", 0x64},
    {"F4", 0x65},       {"F5", 0x66},     {"F6", 0x67},        {"F7", 0x68},
    {"F8", 0x69},       {"F9", 0x6A},     {"F10", 0x6B},       {"SHIFT", 0x70},
    {"CAPS", 0x71},     {"KANA", 0x72},   {"GRPH", 0x73},      {"CTRL", 0x74},
};

// The code of a key's canonical name, worked out while compiling: a name that is no key here
// does not compile.
consteval uint8_t key(std::string_view name) {
    for (const KeyEntry& k : kKeys)
        if (name == k.name) return k.code;
    throw "no such key";
}

// The key code of a name: a key name in any letter case (ESC, RETURN, A, F1, KP7, ...), or a
// code written 0xNN for any position of the matrix (groups 0..16). Nothing for anything else.
std::optional<uint8_t> key_code(std::string_view name);

// The key's own name, upper case; nullptr for a code with no key.
const char* key_name(uint8_t code);

}  // namespace pc98
