/*
 * Places a 640 x 400 picture in a drawable and copies its pixels there, all in integer arithmetic
 * apart from the mapping of window points. Placement goes through whole_fit and fit_shape, and
 * lay_out and initial_window add room for a notice strip on top of that. The rectangle that
 * results is what both drawing paths take: draw_frame_rows repeats or drops pixels, while
 * AreaScaler blends them with weights built in its constructor. Both write only inside that
 * rectangle, so the bars around it are left to the caller.
 */
#include "host/letterbox.h"

#include <algorithm>

#include "pc98/frame.h"

namespace host {

// Takes a whole scale where one fits: 1300 x 850 gives 2, so 1280 x 800 at (10, 25). Below one
// times the tighter side sets the size, and the other is held at 1 so that rounding down cannot
// make it 0.
FrameRect fit_frame(int dw, int dh) {
    dw = std::max(dw, 1);
    dh = std::max(dh, 1);
    int w, h;
    const int scale = std::min(dw / pc98::kFrameWidth, dh / pc98::kFrameHeight);
    if (scale >= 1) {
        w = pc98::kFrameWidth * scale;
        h = pc98::kFrameHeight * scale;
    } else if (dw * pc98::kFrameHeight <= dh * pc98::kFrameWidth) {  // narrower than 16:10
        w = dw;
        h = std::max(1, dw * pc98::kFrameHeight / pc98::kFrameWidth);
    } else {
        h = dh;
        w = std::max(1, dh * pc98::kFrameWidth / pc98::kFrameHeight);
    }
    return {(dw - w) / 2, (dh - h) / 2, w, h};
}

FramePoint frame_point(const FrameRect& r, int window_w, int window_h, int drawable_w,
                       int drawable_h, double px, double py) {
    // Window points become drawable pixels first, because r is in drawable pixels. A window side
    // of 0 takes the factor 1 instead of dividing by zero.
    const double sx = window_w > 0 ? double(drawable_w) / window_w : 1.0;
    const double sy = window_h > 0 ? double(drawable_h) / window_h : 1.0;
    const double fx = (px * sx - r.x) * pc98::kFrameWidth / std::max(r.w, 1);
    const double fy = (py * sy - r.y) * pc98::kFrameHeight / std::max(r.h, 1);
    return {std::clamp(int(fx < 0 ? -1 : fx), 0, pc98::kFrameWidth - 1),
            std::clamp(int(fy < 0 ? -1 : fy), 0, pc98::kFrameHeight - 1)};
}

RowSpan draw_frame_rows(const uint32_t* frame, int top, int bottom, const FrameRect& r,
                        uint32_t* dst, int pitch_px) {
    auto first_row_of = [&](int src_row) {  // the first buffer row showing src_row or later
        // Rounds up, the inverse of the rounding down that picks src below. At r.h 800, row 3
        // starts at buffer row 6. At r.h 200, rows [1, 2) give an empty span, since only even
        // frame rows are shown. Adjacent ranges meet without overlap.
        return r.y + int((int64_t(src_row) * r.h + pc98::kFrameHeight - 1) / pc98::kFrameHeight);
    };
    RowSpan span{first_row_of(top), first_row_of(bottom)};
    for (int y = span.first; y < span.last; ++y) {
        const uint32_t* src =
            frame + size_t((int64_t(y - r.y) * pc98::kFrameHeight / r.h)) * pc98::kFrameWidth;
        uint32_t* out = dst + size_t(y) * size_t(pitch_px) + r.x;
        if (r.w == pc98::kFrameWidth) {
            std::copy(src, src + pc98::kFrameWidth, out);
        } else if (r.w % pc98::kFrameWidth == 0) {
            const int k = r.w / pc98::kFrameWidth;
            for (int x = 0; x < pc98::kFrameWidth; ++x)
                for (int i = 0; i < k; ++i) *out++ = src[x];
        } else {
            for (int x = 0; x < r.w; ++x) out[x] = src[int64_t(x) * pc98::kFrameWidth / r.w];
        }
    }
    return span;
}

int initial_scale(int uw, int uh) {
    constexpr int kDecorations = 64;  // title bar and borders the window manager adds
    return std::max(1, std::min((uw - kDecorations) / pc98::kFrameWidth,
                                (uh - kDecorations) / pc98::kFrameHeight));
}

}  // namespace host

// ---------------------------------------------------------------- scaling modes

namespace host {

namespace {

// The largest whole k with the frame at k times inside dw x dh; 0 when not even one fits.
int whole_fit(int dw, int dh, const Scaling& s) {
    // The outer max matters for initial_window, whose area can go negative once decorations are
    // taken off.
    return std::max(0, std::min(dw / pc98::kFrameWidth, dh / unit_height(s)));
}

FrameRect centred(int dw, int dh, int w, int h) { return {(dw - w) / 2, (dh - h) / 2, w, h}; }

// The largest rectangle of the frame's shape inside dw x dh.
FrameRect fit_shape(int dw, int dh, const Scaling& s) {
    // Tries the full width first, then the full height if that is too tall. In 4:3, 1920 x 1080
    // would need 1440 rows, so it becomes 1440 x 1080.
    const int uh = unit_height(s);
    int w = dw, h = int(int64_t(dw) * uh / pc98::kFrameWidth);
    if (h > dh) {
        h = dh;
        w = int(int64_t(dh) * pc98::kFrameWidth / uh);
    }
    return centred(dw, dh, std::max(w, 1), std::max(h, 1));
}

}  // namespace

FrameRect place_frame(int dw, int dh, const Scaling& s) {
    dw = std::max(dw, 1);
    dh = std::max(dh, 1);
    int k = whole_fit(dw, dh, s);
    if (k == 0 || s.mode == ScaleMode::Fit) return fit_shape(dw, dh, s);
    // k is at least 1 here, and a multiple below 1 counts as 1, so the frame never gets a zero
    // size.
    if (s.mode == ScaleMode::Multiple) k = std::min(k, std::max(1, s.multiple));
    return centred(dw, dh, pc98::kFrameWidth * k, unit_height(s) * k);
}

int fitting_multiple(int dw, int dh, const Scaling& s) {
    const int k = whole_fit(std::max(dw, 1), std::max(dh, 1), s);
    return s.mode == ScaleMode::Multiple ? std::min(k, std::max(1, s.multiple)) : k;
}

Layout lay_out(int dw, int dh, const Scaling& s) {
    dw = std::max(dw, 1);
    dh = std::max(dh, 1);
    const int strip = notice_strip_height(dh), scale = notice_scale(dh);
    auto below = [&](const FrameRect& r) { return FrameRect{0, r.y + r.h, dw, dh - r.y - r.h}; };
    const FrameRect centred_frame = place_frame(dw, dh, s);
    if (dh - centred_frame.y - centred_frame.h >= strip)
        return {centred_frame, below(centred_frame), scale};
    // Placed within the height above the strip, so the bar below is at least a strip high. At 1280
    // x 830 a doubled frame has only 15 rows below it when centred; raised, it sits at y 3 and
    // leaves 27, enough for the 24 needed.
    const FrameRect raised = place_frame(dw, dh - strip, s);
    // Equal heights show that the whole multiple survived the move. At 1280 x 800 it would drop
    // from 2 to 1, so Integer keeps the centred frame and gets no strip.
    if (dh > strip && (s.mode == ScaleMode::Fit || raised.h == centred_frame.h))
        return {raised, below(raised), scale};
    return {centred_frame, {0, dh, dw, 0}, scale};
}

WindowSize initial_window(const Scaling& s, int uw, int uh) {
    constexpr int kDecorations = 64;  // title bar and borders the window manager adds
    const int aw = uw - kDecorations, strip = notice_strip_height(uh - kDecorations);
    const int ah = uh - kDecorations - strip;
    int k = std::max(1, whole_fit(aw, ah, s));
    if (s.mode == ScaleMode::Multiple) k = std::min(k, std::max(1, s.multiple));
    // When one times does not fit, or the multiple already fills a side, this is false and the
    // whole multiple below stands.
    if (s.mode == ScaleMode::Fit && k * pc98::kFrameWidth < aw && k * unit_height(s) < ah) {
        FrameRect r = fit_shape(aw, ah, s);
        return {r.w, r.h + strip};
    }
    return {pc98::kFrameWidth * k, unit_height(s) * k + strip};
}

WindowSize minimum_window(const Scaling& s) {
    if (s.mode == ScaleMode::Fit) return {pc98::kFrameWidth / 2, unit_height(s) / 2};
    return {pc98::kFrameWidth, unit_height(s)};
}

// ---------------------------------------------------------------- area scaling

AreaScaler::Axis AreaScaler::axis(int src, int dst) {
    // Measured in 1/dst of a source pixel, buffer pixel d covers [d * src, (d + 1) * src) and
    // source pixel i covers [i * dst, (i + 1) * dst): the overlaps are whole numbers.
    Axis a;
    a.taps.reserve(size_t(dst));
    for (int d = 0; d < dst; ++d) {
        const int64_t lo = int64_t(d) * src, hi = lo + src;
        // hi is exclusive, hence hi - 1: a source pixel that only touches the end gets no tap.
        const int first = int(lo / dst), last = int((hi - 1) / dst);
        Taps t{first, last - first + 1, int(a.weights.size())};
        int given = 0;
        for (int i = first; i <= last; ++i) {
            // Cumulative cover, rounded, so that one pixel's weights add up to exactly 256.
            const int64_t covered = std::min(hi, int64_t(i + 1) * dst) - lo;
            // From 640 to 960, buffer pixel 1 covers halves of source pixels 0 and 1: upto is 128,
            // then 256, giving weights 128 and 128. The last upto is always 256, so rounding
            // errors cannot build up.
            const int upto = int((covered * 256 + src / 2) / src);
            a.weights.push_back(uint16_t(upto - given));
            given = upto;
        }
        a.taps.push_back(t);
    }
    return a;
}

AreaScaler::AreaScaler(const FrameRect& r)
    : r_(r), cols_(axis(pc98::kFrameWidth, std::max(r.w, 1))),
      rows_(axis(pc98::kFrameHeight, std::max(r.h, 1))) {}

RowSpan AreaScaler::draw(const uint32_t* frame, int top, int bottom, uint32_t* dst,
                         int pitch_px) const {
    const auto& rows = rows_.taps;
    // Taps advance in order along the axis, so trimming both ends is enough. A blended row also
    // reads frame rows outside [top, bottom), so the whole frame must be valid, and adjacent
    // ranges may both write the row that straddles them.
    int first = 0, last = int(rows.size());
    while (first < last && rows[size_t(first)].first + rows[size_t(first)].count <= top) ++first;
    while (last > first && rows[size_t(last - 1)].first >= bottom) --last;
    for (int y = first; y < last; ++y) {
        const Taps& ty = rows[size_t(y)];
        uint32_t* out = dst + size_t(r_.y + y) * size_t(pitch_px) + r_.x;
        for (int x = 0; x < r_.w; ++x) {
            const Taps& tx = cols_.taps[size_t(x)];
            if (ty.count == 1 && tx.count == 1) {  // inside one frame pixel: most of them
                out[x] = frame[size_t(ty.first) * pc98::kFrameWidth + size_t(tx.first)];
                continue;
            }
            uint32_t r = 0, g = 0, b = 0;
            for (int j = 0; j < ty.count; ++j) {
                const uint32_t* src = frame + size_t(ty.first + j) * pc98::kFrameWidth + tx.first;
                const uint32_t wy = rows_.weights[size_t(ty.at + j)];
                for (int i = 0; i < tx.count; ++i) {
                    // The weight products add up to 65536, so a channel's sum is at most 255 *
                    // 65536. That fits 32 bits, and with kHalf added still shifts down to 255,
                    // never carrying into the next channel.
                    const uint32_t w = wy * cols_.weights[size_t(tx.at + i)], p = src[i];
                    r += w * (p >> 16 & 0xFF);
                    g += w * (p >> 8 & 0xFF);
                    b += w * (p & 0xFF);
                }
            }
            constexpr uint32_t kHalf = 1u << 15;
            out[x] = ((r + kHalf) >> 16) << 16 | ((g + kHalf) >> 16) << 8 | ((b + kHalf) >> 16);
        }
    }
    return {r_.y + first, r_.y + last};
}

}  // namespace host
