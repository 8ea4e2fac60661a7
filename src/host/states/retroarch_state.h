// A state file that RetroArch writes for a core, and the core's own block inside it:
//
//   "RASTATE" 1                  the container, version 1: blocks, each a tag of four
//                                characters, a 32-bit size and its bytes padded to 8;
//                                "MEM " is the core's serialized state, "END " the last
//                                (others, such as achievements' "ACHV", are RetroArch's)
//   "#RZIPv" 1 "#"               or that container compressed: a 32-bit chunk size and the
//                                64-bit size of the whole, then chunks, each a 32-bit size
//                                and a zlib stream of at most a chunk's bytes
//
// Integers are little-endian. A file of an older RetroArch that is neither is the core's
// block itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Whether `bytes` begin as either of RetroArch's containers.
bool is_retroarch_state(std::string_view bytes);

// The core's block of a RetroArch state; nothing, with `why`, when the container is damaged,
// holds no core block, would inflate to more than `most` bytes, or is compressed where this
// build has no zlib (the page, whose own code inflates the chunks first).
std::optional<std::string> retroarch_core_block(std::string_view bytes, size_t most,
                                                std::string& why);

}  // namespace host
