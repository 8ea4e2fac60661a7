#include "host/letterbox.h"

#include <algorithm>

#include "host/frame.h"

namespace host {

FrameRect fit_frame(int dw, int dh) {
    dw = std::max(dw, 1);
    dh = std::max(dh, 1);
    int w, h;
    const int scale = std::min(dw / kFrameWidth, dh / kFrameHeight);
    if (scale >= 1) {
        w = kFrameWidth * scale;
        h = kFrameHeight * scale;
    } else if (dw * kFrameHeight <= dh * kFrameWidth) {  // narrower than 16:10
        w = dw;
        h = std::max(1, dw * kFrameHeight / kFrameWidth);
    } else {
        h = dh;
        w = std::max(1, dh * kFrameWidth / kFrameHeight);
    }
    return {(dw - w) / 2, (dh - h) / 2, w, h};
}

FramePoint frame_point(const FrameRect& r, int window_w, int window_h, int drawable_w,
                       int drawable_h, double px, double py) {
    const double sx = window_w > 0 ? double(drawable_w) / window_w : 1.0;
    const double sy = window_h > 0 ? double(drawable_h) / window_h : 1.0;
    const double fx = (px * sx - r.x) * kFrameWidth / std::max(r.w, 1);
    const double fy = (py * sy - r.y) * kFrameHeight / std::max(r.h, 1);
    return {std::clamp(int(fx < 0 ? -1 : fx), 0, kFrameWidth - 1),
            std::clamp(int(fy < 0 ? -1 : fy), 0, kFrameHeight - 1)};
}

RowSpan draw_frame_rows(const uint32_t* frame, int top, int bottom, const FrameRect& r,
                        uint32_t* dst, int pitch_px) {
    auto first_row_of = [&](int src_row) {  // the first buffer row showing src_row or later
        return r.y + int((int64_t(src_row) * r.h + kFrameHeight - 1) / kFrameHeight);
    };
    RowSpan span{first_row_of(top), first_row_of(bottom)};
    for (int y = span.first; y < span.last; ++y) {
        const uint32_t* src = frame + size_t((int64_t(y - r.y) * kFrameHeight / r.h)) * kFrameWidth;
        uint32_t* out = dst + size_t(y) * size_t(pitch_px) + r.x;
        if (r.w == kFrameWidth) {
            std::copy(src, src + kFrameWidth, out);
        } else if (r.w % kFrameWidth == 0) {
            const int k = r.w / kFrameWidth;
            for (int x = 0; x < kFrameWidth; ++x)
                for (int i = 0; i < k; ++i) *out++ = src[x];
        } else {
            for (int x = 0; x < r.w; ++x) out[x] = src[int64_t(x) * kFrameWidth / r.w];
        }
    }
    return span;
}

int initial_scale(int uw, int uh) {
    constexpr int kDecorations = 64;  // title bar and borders the window manager adds
    return std::max(1, std::min((uw - kDecorations) / kFrameWidth, (uh - kDecorations) / kFrameHeight));
}

}  // namespace host
