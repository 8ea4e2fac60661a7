// The PC-9801 key names that scripts and the window use, and their key codes
// (code = matrix group * 8 + bit).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pc98 {

// The key code of a name: a key name in any letter case (ESC, RETURN, A, F1, KP7, ...), or a
// code written 0xNN for any position of the matrix (groups 0..16). Nothing for anything else.
std::optional<uint8_t> key_code(std::string_view name);

// The key's own name, upper case; nullptr for a code with no key.
const char* key_name(uint8_t code);

}  // namespace pc98
