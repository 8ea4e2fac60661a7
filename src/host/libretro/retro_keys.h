// The frontend's keyboard (libretro's key codes, which name keys by their place on a US
// layout) as USB HID usages, so that the keyboard callback reaches the PC-9801's matrix
// through the same position table as the window's and the page's keys.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

// The HID usage (keyboard page) of the key with libretro key code `retrok`; nothing for a
// code with no key of its own in the usage table (RETROK_UNKNOWN, the frontend's own keys).
std::optional<uint16_t> usage_of_retro_key(unsigned retrok);

}  // namespace host
