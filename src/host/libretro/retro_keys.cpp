/*
 * Turns a libretro key code into a USB HID usage by searching a fixed table. The table is constant
 * and private to this file, and the lookup keeps no state, so it needs no setup and can be called
 * in any order. A code without a row gives an empty optional, which callers must check before
 * using the number.
 */
#include "host/libretro/retro_keys.h"

#include <libretro-common/libretro.h>

#include <array>
#include <utility>

namespace host {

namespace {

// Each row pairs a libretro code with its HID keyboard usage. Usages follow the HID order, not the
// character codes: letters run alphabetically from 0x04, so q, sixteen places after a, is 0x04 +
// 16 = 0x14, and the digit 0 (0x27) comes after 9 (0x26). A right-hand modifier is its left one
// plus 4, as with shift at 0xE1 and 0xE5.
constexpr std::pair<unsigned, uint16_t> kKeys[] = {
    {RETROK_ESCAPE, 0x29},    {RETROK_1, 0x1E},           {RETROK_2, 0x1F},
    {RETROK_3, 0x20},         {RETROK_4, 0x21},           {RETROK_5, 0x22},
    {RETROK_6, 0x23},         {RETROK_7, 0x24},           {RETROK_8, 0x25},
    {RETROK_9, 0x26},         {RETROK_0, 0x27},           {RETROK_MINUS, 0x2D},
    {RETROK_EQUALS, 0x2E},    {RETROK_BACKSPACE, 0x2A},   {RETROK_TAB, 0x2B},
    {RETROK_q, 0x14},         {RETROK_w, 0x1A},           {RETROK_e, 0x08},
    {RETROK_r, 0x15},         {RETROK_t, 0x17},           {RETROK_y, 0x1C},
    {RETROK_u, 0x18},         {RETROK_i, 0x0C},           {RETROK_o, 0x12},
    {RETROK_p, 0x13},         {RETROK_LEFTBRACKET, 0x2F}, {RETROK_RIGHTBRACKET, 0x30},
    {RETROK_RETURN, 0x28},    {RETROK_KP_ENTER, 0x58},    {RETROK_a, 0x04},
    {RETROK_s, 0x16},         {RETROK_d, 0x07},           {RETROK_f, 0x09},
    {RETROK_g, 0x0A},         {RETROK_h, 0x0B},           {RETROK_j, 0x0D},
    {RETROK_k, 0x0E},         {RETROK_l, 0x0F},           {RETROK_SEMICOLON, 0x33},
    {RETROK_QUOTE, 0x34},     {RETROK_BACKSLASH, 0x31},   {RETROK_z, 0x1D},
    {RETROK_x, 0x1B},         {RETROK_c, 0x06},           {RETROK_v, 0x19},
    {RETROK_b, 0x05},         {RETROK_n, 0x11},           {RETROK_m, 0x10},
    {RETROK_COMMA, 0x36},     {RETROK_PERIOD, 0x37},      {RETROK_SLASH, 0x38},
    {RETROK_SPACE, 0x2C},     {RETROK_PAGEDOWN, 0x4E},    {RETROK_PAGEUP, 0x4B},
    {RETROK_INSERT, 0x49},    {RETROK_DELETE, 0x4C},      {RETROK_UP, 0x52},
    {RETROK_LEFT, 0x50},      {RETROK_RIGHT, 0x4F},       {RETROK_DOWN, 0x51},
    {RETROK_HOME, 0x4A},      {RETROK_END, 0x4D},         {RETROK_KP_MINUS, 0x56},
    {RETROK_KP_DIVIDE, 0x54}, {RETROK_KP7, 0x5F},         {RETROK_KP8, 0x60},
    {RETROK_KP9, 0x61},       {RETROK_KP_MULTIPLY, 0x55}, {RETROK_KP4, 0x5C},
    {RETROK_KP5, 0x5D},       {RETROK_KP6, 0x5E},         {RETROK_KP_PLUS, 0x57},
    {RETROK_KP1, 0x59},       {RETROK_KP2, 0x5A},         {RETROK_KP3, 0x5B},
    {RETROK_KP_EQUALS, 0x67}, {RETROK_KP0, 0x62},         {RETROK_KP_PERIOD, 0x63},
    {RETROK_F13, 0x68},       {RETROK_F14, 0x69},         {RETROK_F15, 0x6A},
    {RETROK_PAUSE, 0x48},     {RETROK_PRINT, 0x46},       {RETROK_F1, 0x3A},
    {RETROK_F2, 0x3B},        {RETROK_F3, 0x3C},          {RETROK_F4, 0x3D},
    {RETROK_F5, 0x3E},        {RETROK_F6, 0x3F},          {RETROK_F7, 0x40},
    {RETROK_F8, 0x41},        {RETROK_F9, 0x42},          {RETROK_F10, 0x43},
    {RETROK_LSHIFT, 0xE1},    {RETROK_RSHIFT, 0xE5},      {RETROK_CAPSLOCK, 0x39},
    {RETROK_LALT, 0xE2},      {RETROK_RALT, 0xE6},        {RETROK_LCTRL, 0xE0},
    {RETROK_RCTRL, 0xE4},
};

}  // namespace

std::optional<uint16_t> usage_of_retro_key(unsigned retrok) {
    // The scan compares codes only and stops at the first match, so row order is free as long as
    // no code appears twice.
    for (const auto& [k, usage] : kKeys)
        if (k == retrok) return usage;
    return std::nullopt;
}

}  // namespace host
