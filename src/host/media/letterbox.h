// Where the 640 x 400 frame sits in the window: scaled as the player chose, centred with black
// bars, with a strip of the letterbox kept for the window's notices; and window points back
// to the 640 x 400 space.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc98/frame.h"

namespace host {

struct FrameRect {
    int x, y, w, h;  // in drawable pixels
};

struct FramePoint {
    int x, y;
};

// A point of the window (px, py in window points; a HiDPI window has more drawable pixels than
// points) in the frame's 640 x 400 space, held at the frame's edge when it lies on a bar.
FramePoint frame_point(const FrameRect& r, int window_w, int window_h, int drawable_w,
                       int drawable_h, double px, double py);

// Draws rows [top, bottom) of a 640 x 400 frame into a 32-bit pixel buffer (pitch in pixels)
// at its place r, nearest neighbour, and returns the buffer rows it wrote: [first, last).
struct RowSpan {
    int first, last;
};
RowSpan draw_frame_rows(const uint32_t* frame, int top, int bottom, const FrameRect& r,
                        uint32_t* dst, int pitch_px);

// How the player wants the frame scaled. Fit (the default): the largest size that fits,
// shape kept, drawn by area so that edges stay sharp. Integer: the largest whole multiple
// that fits. Multiple: that whole multiple (less where it does not fit). In 4:3 a frame pixel
// is 1.2 times as tall as wide, as a 640 x 400 picture filled a period monitor: 640 x 480 at
// one times.
enum class ScaleMode { Integer, Fit, Multiple };
struct Scaling {
    ScaleMode mode = ScaleMode::Fit;
    int multiple = 1;  // Multiple's factor, 1..kMaxMultiple
    bool four_three = false;
};
constexpr int kMaxMultiple = 16;

// The frame's height at one times: 400, or 480 in 4:3.
constexpr int unit_height(const Scaling& s) { return s.four_three ? 480 : pc98::kFrameHeight; }

// The frame's place in a drawable of dw x dh pixels under `s`. Whatever the mode, a drawable
// too small for the frame at one times gets it shrunk to fit, shape kept, never cut off.
FrameRect place_frame(int dw, int dh, const Scaling& s);

// The whole multiple the frame is drawn at in dw x dh under `s` (0 when not even one times
// fits; Fit's own size is no whole multiple and gives the largest that would fit).
int fitting_multiple(int dw, int dh, const Scaling& s);

// The window's notices ("Paused ...") go in a strip of the letterbox below the picture, so
// that they never cover the game. Their glyphs are the character ROM's 8 x 16 at a whole
// scale that suits the drawable's height; the strip is a glyph's height and a padding above
// and below.
constexpr int kNoticeGlyphW = 8, kNoticeGlyphH = 16, kNoticePad = 4;
constexpr int notice_scale(int dh) { return dh / 500 > 1 ? dh / 500 : 1; }
constexpr int notice_strip_height(int dh) {
    return (kNoticeGlyphH + 2 * kNoticePad) * notice_scale(dh);
}

struct Layout {
    FrameRect frame;  // the picture
    FrameRect strip;  // the bar below it where notices go; h 0 where there is no room
    int text_scale;   // the notices' glyphs at this whole multiple
};
// The picture and the notices' strip in a drawable of dw x dh pixels. Where the bar below the
// centred picture is too low for the strip, the picture moves up, and in Fit mode shrinks by
// the strip's height; a whole multiple is never given up for it: a drawable that the multiple
// fills (within less than the strip) has no strip, and the notices go over the picture.
Layout lay_out(int dw, int dh, const Scaling& s);

struct WindowSize {
    int w, h;
};
// The window a run opens with, in a usable area of uw x uh points (room left for the window
// manager's frame): Integer the largest whole multiple, Fit the largest size, Multiple its
// factor as far as it fits, each with the notices' strip below; never smaller than one times.
WindowSize initial_window(const Scaling& s, int uw, int uh);
// The smallest window: one times, so that text is never shrunk past reading; Fit, which
// filters, may go to half.
WindowSize minimum_window(const Scaling& s);

// The frame resampled onto a rectangle of any size by area: each buffer pixel is the average
// of the frame pixels it covers, by the share it covers. On a whole multiple that is nearest
// neighbour exactly; between whole multiples only the pixels that straddle a border between
// two frame pixels are blended (sharp bilinear: edges one pixel soft, never smeared); shrunk,
// text stays whole instead of losing rows. The weights are worked out once per rectangle.
class AreaScaler {
public:
    explicit AreaScaler(const FrameRect& r);
    const FrameRect& rect() const { return r_; }
    // As draw_frame_rows: rows [top, bottom) of the frame into the buffer at rect(); returns
    // the buffer rows written, every one that takes any of those frame rows.
    RowSpan draw(const uint32_t* frame, int top, int bottom, uint32_t* dst, int pitch_px) const;
    // The same for rows [top, bottom) of which only the frame columns [left, right) changed:
    // enlarged, only the buffer columns that take any of those are drawn, [*from, *to).
    RowSpan draw_columns(const uint32_t* frame, int top, int bottom, int left, int right,
                         uint32_t* dst, int pitch_px, int* from, int* to) const;

private:
    // One buffer pixel along one axis: `count` source pixels from `first`, their weights
    // (out of 256 together) at `at` in the axis's weights.
    struct Taps {
        int first, count, at;
    };
    struct Axis {
        std::vector<Taps> taps;
        std::vector<uint16_t> weights;
    };
    static Axis axis(int src, int dst);
    // Enlarged on both axes, a buffer pixel takes at most two frame pixels a way, and the
    // scaling is done in two passes: each frame row across once, into a row of the buffer or
    // a row kept aside, and each buffer row from one or two of those.
    // Buffer rows [first, last), of them the buffer columns from frame columns [c0, c1).
    void draw_enlarged(const uint32_t* frame, int first, int last, int c0, int c1, uint32_t* dst,
                       int pitch_px) const;
    // pc98::Frame row `src`'s columns [c0, c1) scaled across into the row `out` (from its start).
    void scale_across(const uint32_t* frame, int src, int c0, int c1, uint32_t* out) const;
    // The kept row holding frame row `src`'s columns [c0, c1) scaled across.
    const uint32_t* across(const uint32_t* frame, int src, int c0, int c1) const;

    FrameRect r_;
    Axis cols_, rows_;
    bool enlarged_ = false;
    // Enlarged, across: each frame column gives `copies` buffer pixels of its own, then, when
    // `blend`, one that mixes it (weighing `weight` of 256) with the next column.
    struct Across {
        uint16_t copies, weight;
        bool blend;
    };
    std::vector<Across> across_;
    std::vector<int> out_x_;  // the buffer column where each frame column's pixels begin
    // Two frame rows scaled across, kept for the rows that blend them, and which they are.
    mutable std::vector<uint32_t> kept_[2];
    mutable int kept_row_[2] = {-1, -1};
};

// A whole multiple on both axes: nearest neighbour is exact, and cheapest.
inline bool whole_multiple(const FrameRect& r) {
    return r.w % pc98::kFrameWidth == 0 && r.h % pc98::kFrameHeight == 0;
}

// Rows of the frame into a buffer at their place, as the presenters draw them: nearest
// neighbour on a whole multiple, else by area, with the area weights kept while the place
// stays.
class PlaceScaler {
public:
    RowSpan draw(const pc98::Frame& frame, int top, int bottom, const FrameRect& r, uint32_t* dst,
                 int pitch_px);

    // Buffer rows [first, last) and columns [left, right) that a draw changed.
    struct Band {
        int first, last, left, right;
    };
    // As draw, for the frame's rows [top, bottom) that may have changed: what is as it was
    // last drawn at this place is not drawn again, and between whole multiples only the
    // buffer columns under the frame's changed columns are. An empty band: nothing changed.
    Band draw_changed(const pc98::Frame& frame, int top, int bottom, const FrameRect& r,
                      uint32_t* dst, int pitch_px);
    // The buffer is new (or was drawn over): nothing in it is known to be drawn.
    void forget() { drawn_.clear(); }

private:
    // A new place: nothing is known to be drawn there yet.
    void place(const FrameRect& r);
    void keep(const pc98::Frame& frame, int top, int bottom);

    std::unique_ptr<AreaScaler> area_;
    FrameRect at_{0, 0, 0, 0};
    // The frame as last drawn at `at_`, row by row; a pixel no frame has drawn is all ones,
    // which no frame pixel (0RGB) is.
    pc98::Frame drawn_;
};

// Calls fn(first, last) for each run of consecutive rows in `rows`, [first, last).
template <typename Fn>
void for_each_run(const pc98::FrameRows& rows, Fn fn) {
    for (int y = 0; y < pc98::kFrameHeight;) {
        if (!rows[size_t(y)]) {
            ++y;
            continue;
        }
        int end = y;
        while (end < pc98::kFrameHeight && rows[size_t(end)]) ++end;
        fn(y, end);
        y = end;
    }
}

}  // namespace host
