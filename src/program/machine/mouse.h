// The mouse, through the mouse driver (int 33h), in a 640 x 400 coordinate space.
#pragma once

#include <cstdint>

namespace prog {

int16_t ms_init();
int16_t ms_cursor(int16_t on);
int16_t ms_range(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
int16_t ms_ratio(int16_t h, int16_t v);
int16_t ms_read(int16_t sel);  // 1 x, 2 y, 3 left button, 4 right button
int16_t ms_select(int16_t s);
int16_t ms_locate(int16_t x, int16_t y);

}  // namespace prog
