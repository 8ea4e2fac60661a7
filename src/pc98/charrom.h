// The character-generator ROM: 8x16 glyphs for the 256 half-width codes and 16x16 glyphs
// for JIS X 0208, generated at build time from unifont, so nothing is read at run time.
// Rows are top to bottom, the most significant bit leftmost.
#pragma once

#include <cstdint>

namespace pc98::charrom {

extern const uint8_t kHalf[256][16];
extern const uint16_t kFull[94 * 94][16];

// The glyph of a half-width code (ASCII, half-width katakana, graphic characters).
inline const uint8_t* half(uint8_t code) { return kHalf[code]; }

// The glyph of JIS row/cell (each 1..94); nullptr outside the table.
inline const uint16_t* full(int row, int cell) {
    if (row < 1 || row > 94 || cell < 1 || cell > 94) return nullptr;
    return kFull[(row - 1) * 94 + (cell - 1)];
}

}  // namespace pc98::charrom
