// How text from the outside (an option's value, a script's word, a file name) appears in a
// message: whole, and safe to print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

constexpr size_t kShownBytes = 80;
constexpr size_t kShownNameBytes = 4096;

// Control bytes (NUL among them) and DEL as \xNN, so that nothing cuts the message or
// reaches the terminal as a command; a value longer than kShownBytes shortened to its first
// bytes and "..." (never inside a UTF-8 character). File names pass `most` = SIZE_MAX:
// they are shown whole up to kShownNameBytes, the longest path the kernel takes (a longer one
// names no file, and a message stays a line).
std::string shown(std::string_view value, size_t most = kShownBytes);

}  // namespace host
