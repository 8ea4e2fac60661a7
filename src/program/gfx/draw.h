// Drawing through the graphics ROM: each operation fills the parameter block and makes one
// LIO call. Coordinates are logical unless marked device.
#pragma once

#include <cstdint>

#include "machine/services.h"

namespace prog {

void gr_pset(int16_t x, int16_t y, int16_t colour);
void gr_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void gr_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void gr_boxfill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour, int16_t colour2);
void gr_circle(int16_t x, int16_t y, int16_t rx, int16_t ry, int16_t colour, int16_t mode);
void gr_paint(int16_t x, int16_t y, int16_t c1, int16_t c2);
void gr_get(int16_t x1, int16_t y1, int16_t x2, int16_t y2, svc::far_ptr buffer,
            int16_t length);                                                           // device
void gr_put(int16_t x, int16_t y, svc::far_ptr buffer, int16_t length, int16_t mode);  // device
int16_t gr_point(int16_t x, int16_t y);  // device; the colour code there, 0..255
void gr_line_to(int16_t x, int16_t y, int16_t colour);

}  // namespace prog
