// Where the 640 x 400 frame sits in the window: square pixels, the largest whole scale that
// fits, centred with black bars; and window points back to the 640 x 400 space.
#pragma once

#include <cstdint>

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

// The whole scale for a window that fits in a usable area of uw x uh points, leaving room for
// the window's frame; at least 1.
int initial_scale(int uw, int uh);

}  // namespace host
