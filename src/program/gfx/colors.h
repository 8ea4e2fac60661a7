// Colour set-up, palette entries and the three preset palettes.
#pragma once

#include <cstdint>

namespace prog {

extern const uint16_t gr_preset0[8];
extern const uint16_t gr_preset1[8];
extern const uint16_t gr_preset2[16];

void gr_color1(int16_t a, int16_t b, int16_t c);
void gr_color2(int16_t index, int16_t value);  // value: 12-bit colour, green-red-blue nibbles
int16_t gr_palette_preset(int16_t n);          // 0..2; -1 otherwise

}  // namespace prog
