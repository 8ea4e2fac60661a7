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

// The frame's place in a drawable of dw x dh pixels. A drawable smaller than the frame gets
// the frame shrunk to fit, keeping its shape, rather than cut off.
FrameRect fit_frame(int dw, int dh);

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
// that fits. Multiple: that whole multiple (less where it does not fit). In 4:3 a frame pixel is 1.2 times as tall as wide, as a 640 x 400 picture
// filled a period monitor: 640 x 480 at one times.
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

    FrameRect r_;
    Axis cols_, rows_;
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
                 int pitch_px) {
        if (whole_multiple(r)) return draw_frame_rows(frame.data(), top, bottom, r, dst, pitch_px);
        const FrameRect& now = area_ ? area_->rect() : r;
        if (!area_ || now.x != r.x || now.y != r.y || now.w != r.w || now.h != r.h)
            area_ = std::make_unique<AreaScaler>(r);
        return area_->draw(frame.data(), top, bottom, dst, pitch_px);
    }

private:
    std::unique_ptr<AreaScaler> area_;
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

// The whole scale for a window that fits in a usable area of uw x uh points, leaving room for
// the window's frame; at least 1.
int initial_scale(int uw, int uh);

}  // namespace host
