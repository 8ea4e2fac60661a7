// Screen mode, view port and window, and the two mappings from logical to device points.
#pragma once

#include <cstdint>

namespace prog {

extern double gr_view_x1, gr_view_y1, gr_view_x2, gr_view_y2;  // device pixels
extern double gr_win_x1, gr_win_y1, gr_win_x2, gr_win_y2;      // logical units
extern double gr_scale_x, gr_scale_y;

void gr_screen(int16_t mode, int16_t b1, int16_t b2, int16_t b3);
void gr_view(double x1, double y1, double x2, double y2);
void gr_window(double x1, double y1, double x2, double y2);

struct DevicePoint {
    int16_t x, y;  // the low 16 bits of the truncated values
};
DevicePoint map_first(int16_t x, int16_t y);   // against the first corners
DevicePoint map_second(int16_t x, int16_t y);  // against the second corners

}  // namespace prog
