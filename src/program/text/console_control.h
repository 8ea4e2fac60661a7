// Placing and colouring text on the console, the cursor and function-key line switches, and
// clearing the text and graphics screens. All of it is escape sequences on standard output,
// except the graphics clear, which is the graphics ROM's.
#pragma once

#include <cstdint>

namespace prog {

extern const char color_digits[8];  // "04152637": colour code -> SGR colour digit

// Cursor to column 0..79, row 0..24. 1, or -1 (nothing sent) when out of range.
int16_t txt_locate(int16_t column, int16_t row);
// kind 0 normal, 1 reverse, 2 blinking; colour 0..7. 1, or -1 (nothing sent).
int16_t txt_color(int16_t kind, int16_t colour);
// 0 hides, 1 shows. 1, or -1 (nothing sent).
int16_t txt_cursor(int16_t state);
int16_t txt_fkey_line(int16_t state);
// 1 text screen, 2 graphics screen, 3 both (text first); anything else does nothing.
void cls(int16_t mode);

}  // namespace prog
