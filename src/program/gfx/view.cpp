#include "gfx/view.h"

#include <cfloat>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/lio.h"
#include "gfx/lio_gate.h"

namespace prog {

double gr_view_x1, gr_view_y1, gr_view_x2, gr_view_y2;
double gr_win_x1, gr_win_y1, gr_win_x2, gr_win_y2;
double gr_scale_x, gr_scale_y;

namespace {

// Each step of the arithmetic is one rounded double operation: the whole build has
// contraction off (see the top CMakeLists.txt), so no compiler fuses the product with the
// following addition, and doubles are evaluated as doubles, in no wider registers.
static_assert(FLT_EVAL_METHOD == 0, "each double operation rounds to a double");

double scale(double view_lo, double view_hi, double win_lo, double win_hi) {
    double view_span = view_hi - view_lo;
    double win_span = win_hi - win_lo;
    return view_span / win_span;
}

double map_axis(int16_t v, double win_corner, double scale_factor, double view_corner) {
    double d = double(v) - win_corner;
    double product = d * scale_factor;
    return product + view_corner;
}

// Truncation toward zero to a 32-bit integer, of which the low 16 bits are kept. A value
// that no 32-bit integer holds (a zero-width window gives infinities and NaNs) becomes the
// integer indefinite 80000000h, as the period's x87 store gives, whose low 16 bits are 0.
int16_t truncate16(double v) {
#if defined(__SSE2__)
    // SSE2's truncating conversion gives the same integer indefinite for such values.
    return int16_t(uint16_t(uint32_t(_mm_cvttsd_si32(_mm_set_sd(v)))));
#else
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    // The conversion itself truncates toward zero, and every v here converts.
    return int16_t(uint16_t(uint32_t(int32_t(v))));
#endif
}

void recompute_scales() {
    gr_scale_x = scale(gr_view_x1, gr_view_x2, gr_win_x1, gr_win_x2);
    gr_scale_y = scale(gr_view_y1, gr_view_y2, gr_win_y1, gr_win_y2);
}

}  // namespace

void gr_screen(int16_t mode, int16_t b1, int16_t b2, int16_t b3) {
    lio_set_byte(0, mode);
    lio_set_byte(1, b1);
    lio_set_byte(2, b2);
    lio_set_byte(3, b3);
    lio_call(LIO_SCREEN);
    gr_view_x1 = gr_view_y1 = 0.0;
    gr_win_x1 = gr_win_y1 = 0.0;
    gr_view_x2 = gr_win_x2 = 639.0;
    gr_view_y2 = gr_win_y2 = mode == 0 ? 199.0 : 399.0;
    gr_window(gr_win_x1, gr_win_y1, gr_win_x2, gr_win_y2);
    gr_view(gr_view_x1, gr_view_y1, gr_view_x2, gr_view_y2);
}

void gr_view(double x1, double y1, double x2, double y2) {
    lio_set_word(0, truncate16(x1));
    lio_set_word(2, truncate16(y1));
    lio_set_word(4, truncate16(x2));
    lio_set_word(6, truncate16(y2));
    lio_set_byte(8, 255);
    lio_set_byte(9, 255);
    lio_call(LIO_VIEW);
    gr_view_x1 = x1;
    gr_view_y1 = y1;
    gr_view_x2 = x2;
    gr_view_y2 = y2;
    recompute_scales();
}

// A window of zero width or height gives infinite or NaN scale factors; the mappings then
// store 0 for the coordinates they cannot give (see truncate16), and nothing traps.
void gr_window(double x1, double y1, double x2, double y2) {
    gr_win_x1 = x1;
    gr_win_y1 = y1;
    gr_win_x2 = x2;
    gr_win_y2 = y2;
    recompute_scales();
}

DevicePoint map_first(int16_t x, int16_t y) {
    return {truncate16(map_axis(x, gr_win_x1, gr_scale_x, gr_view_x1)),
            truncate16(map_axis(y, gr_win_y1, gr_scale_y, gr_view_y1))};
}

DevicePoint map_second(int16_t x, int16_t y) {
    return {truncate16(map_axis(x, gr_win_x2, gr_scale_x, gr_view_x2)),
            truncate16(map_axis(y, gr_win_y2, gr_scale_y, gr_view_y2))};
}

}  // namespace prog
