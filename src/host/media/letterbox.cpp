/*
 * Fits the machine's frame into a drawable of another size and draws it there. The sizing
 * functions turn a scaling mode into a rectangle, and the drawing code fills that rectangle either
 * by repeating and picking pixels or by weighing source pixels by the area they cover. PlaceScaler
 * sits on top: it remembers the rectangle and the pixels last drawn, picks plain copying for whole
 * multiples and an AreaScaler otherwise, and can narrow a redraw to the columns that differ. Rows
 * and columns are half-open ranges throughout, and the spans returned are in buffer coordinates.
 */
#include "host/media/letterbox.h"

#include <algorithm>

#include "pc98/frame.h"

namespace host {

// The point arrives in window units, which may be larger than drawable pixels, so it is scaled to
// the drawable first and then taken relative to the rectangle. A point on the bars around the
// frame lands on the nearest edge pixel.
FramePoint frame_point(const FrameRect& r, int window_w, int window_h, int drawable_w,
                       int drawable_h, double px, double py) {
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
        // Rounds up, the exact inverse of the rounding down that picks `src` below, so the span
        // holds just the rows that show top to bottom. With 400 frame rows on 1000, frame row 1
        // starts at buffer row 3 (2.5 rounded up), and row 2 still shows frame row 0. When
        // shrinking, a frame row may have no buffer row and the span may be empty.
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
            // Neither the frame's width nor a whole multiple of it: each buffer pixel takes the
            // frame pixel under its left edge, so columns repeat unevenly or drop out.
            for (int x = 0; x < r.w; ++x) out[x] = src[int64_t(x) * pc98::kFrameWidth / r.w];
        }
    }
    return span;
}

}  // namespace host

// ---------------------------------------------------------------- scaling modes

namespace host {

namespace {

// The largest whole k with the frame at k times inside dw x dh; 0 when not even one fits.
int whole_fit(int dw, int dh, const Scaling& s) {
    // The smaller of the two quotients decides. The floor of 0 matters for initial_window, whose
    // usable size can come out negative.
    return std::max(0, std::min(dw / pc98::kFrameWidth, dh / unit_height(s)));
}

FrameRect centred(int dw, int dh, int w, int h) { return {(dw - w) / 2, (dh - h) / 2, w, h}; }

// The largest rectangle of the frame's shape inside dw x dh.
FrameRect fit_shape(int dw, int dh, const Scaling& s) {
    // Tries the full width first and falls back to the full height if that is too tall. For a 640
    // by 400 shape in 1000 by 500, the full width would need 625 rows, so the height becomes 500
    // and the width 800.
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
    // Below one times no whole multiple exists, so whatever the mode the frame is shrunk to fit
    // instead of being cut off.
    if (k == 0 || s.mode == ScaleMode::Fit) return fit_shape(dw, dh, s);
    // The chosen multiple is an upper limit: a smaller drawable lowers it, and a setting below 1
    // counts as 1.
    if (s.mode == ScaleMode::Multiple) k = std::min(k, std::max(1, s.multiple));
    return centred(dw, dh, pc98::kFrameWidth * k, unit_height(s) * k);
}

// Unlike place_frame, this reports 0 when not even one times fits, and in Fit mode it still gives
// the largest whole multiple.
int fitting_multiple(int dw, int dh, const Scaling& s) {
    const int k = whole_fit(std::max(dw, 1), std::max(dh, 1), s);
    return s.mode == ScaleMode::Multiple ? std::min(k, std::max(1, s.multiple)) : k;
}

// Looks for room for the notice strip under the frame in three steps: the centred frame if enough
// is left below it, then a frame placed in the height without the strip, then the centred frame
// with a notice area of no height.
Layout lay_out(int dw, int dh, const Scaling& s) {
    dw = std::max(dw, 1);
    dh = std::max(dh, 1);
    const int strip = notice_strip_height(dh), scale = notice_scale(dh);
    auto below = [&](const FrameRect& r) { return FrameRect{0, r.y + r.h, dw, dh - r.y - r.h}; };
    const FrameRect centred_frame = place_frame(dw, dh, s);
    if (dh - centred_frame.y - centred_frame.h >= strip)
        return {centred_frame, below(centred_frame), scale};
    const FrameRect raised = place_frame(dw, dh - strip, s);
    // Raising may shrink the frame in Fit mode, but in the other modes it must not cost a
    // multiple. With a frame 800 high, a drawable of 830 and a strip of 20, centring leaves 15
    // rows below; placing it in 810 leaves 25 at the same size. The test on dh rejects a placement
    // made in no height at all, which place_frame would have treated as 1.
    if (dh > strip && (s.mode == ScaleMode::Fit || raised.h == centred_frame.h))
        return {raised, below(raised), scale};
    return {centred_frame, {0, dh, dw, 0}, scale};
}

WindowSize initial_window(const Scaling& s, int uw, int uh) {
    constexpr int kDecorations = 64;  // title bar and borders the window manager adds
    const int aw = uw - kDecorations, strip = notice_strip_height(uh - kDecorations);
    const int ah = uh - kDecorations - strip;
    // At least one times, even where the usable area is smaller than that.
    int k = std::max(1, whole_fit(aw, ah, s));
    if (s.mode == ScaleMode::Multiple) k = std::min(k, std::max(1, s.multiple));
    // Fit grows past the whole multiple only while there is room in both directions; if the
    // multiple already touches one limit, it is as large as the shape allows.
    if (s.mode == ScaleMode::Fit && k * pc98::kFrameWidth < aw && k * unit_height(s) < ah) {
        FrameRect r = fit_shape(aw, ah, s);
        return {r.w, r.h + strip};
    }
    return {pc98::kFrameWidth * k, unit_height(s) * k + strip};
}

WindowSize minimum_window(const Scaling& s) {
    // Fit can shrink the frame, so half size is allowed; the other modes need room for one whole
    // frame, or place_frame would fall back to shrinking.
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
        // `hi` is exclusive, hence the - 1: a buffer pixel ending exactly on a source boundary
        // does not count the next source pixel, which would get no weight.
        const int first = int(lo / dst), last = int((hi - 1) / dst);
        Taps t{first, last - first + 1, int(a.weights.size())};
        int given = 0;
        for (int i = first; i <= last; ++i) {
            // Cumulative cover, rounded, so that one pixel's weights add up to exactly 256.
            const int64_t covered = std::min(hi, int64_t(i + 1) * dst) - lo;
            // Three source pixels on one buffer pixel give running totals 85, 171 and 256, so
            // weights 85, 86 and 85. Rounding each third by itself would give 85 three times and
            // lose one part of 256.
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
      rows_(axis(pc98::kFrameHeight, std::max(r.h, 1))) {
    // With neither axis shrunk, a buffer pixel is no wider than a source pixel and touches at most
    // two per axis. The tables below and draw_enlarged rely on that; for other sizes the tables
    // stay empty.
    enlarged_ = r.w >= pc98::kFrameWidth && r.h >= pc98::kFrameHeight;
    if (!enlarged_) return;
    across_.assign(size_t(pc98::kFrameWidth), Across{0, 256, false});
    // Turns the taps around, from buffer pixel to frame column: how many plain copies a column
    // gives, then at most one pixel blended with the next column. Two columns on three pixels give
    // a copy and a half-and-half blend for column 0 and a copy for column 1, so out_x_ becomes 0,
    // 2, 3.
    for (const Taps& t : cols_.taps) {
        Across& a = across_[size_t(t.first)];
        if (t.count == 1) ++a.copies;
        else a = {a.copies, cols_.weights[size_t(t.at)], true};
    }
    for (auto& k : kept_) k.resize(size_t(r.w));
    out_x_.assign(size_t(pc98::kFrameWidth) + 1, 0);
    for (int c = 0; c < pc98::kFrameWidth; ++c)
        out_x_[size_t(c) + 1] =
            out_x_[size_t(c)] + across_[size_t(c)].copies + (across_[size_t(c)].blend ? 1 : 0);
}

namespace {

// a weighing w of 256 and b the rest, each channel rounded: red and blue in one multiply,
// green in another, in lanes that cannot carry into each other.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
    // `w` runs from 0 to 256. Blue peaks at 255 * 256 + 128 = 65408, below the 65536 where red's
    // lane begins, and red's peak still fits in 32 bits. The result's top byte is zero.
    const uint32_t rb = ((a & 0xFF00FF) * w + (b & 0xFF00FF) * (256 - w) + 0x800080) >> 8;
    const uint32_t g = ((a & 0xFF00) * w + (b & 0xFF00) * (256 - w) + 0x8000) >> 8;
    return (rb & 0xFF00FF) | (g & 0xFF00);
}

}  // namespace

void AreaScaler::scale_across(const uint32_t* frame, int src, int c0, int c1, uint32_t* out) const {
    const uint32_t* row = frame + size_t(src) * pc98::kFrameWidth;
    out += out_x_[size_t(c0)];
    for (int x = c0; x < c1; ++x) {
        const Across a = across_[size_t(x)];
        const uint32_t p = row[x];
        for (int i = 0; i < a.copies; ++i) *out++ = p;
        // Reading x + 1 stays within the row: a blend straddles the boundary to a next column, so
        // the last column has none.
        if (a.blend) *out++ = mix(p, row[x + 1], a.weight);
    }
}

// A lookup compares the row number alone, though a kept row holds just columns c0 to c1. The range
// must therefore stay the same until kept_row_ is reset, as draw_enlarged does at its start.
const uint32_t* AreaScaler::across(const uint32_t* frame, int src, int c0, int c1) const {
    for (int i = 0; i < 2; ++i)
        if (kept_row_[i] == src) return kept_[i].data();
    // The older of the two goes: rows come top to bottom, so that is the one with the lower
    // frame row.
    const int i = kept_row_[0] < kept_row_[1] ? 0 : 1;
    scale_across(frame, src, c0, c1, kept_[i].data());
    kept_row_[i] = src;
    return kept_[i].data();
}

void AreaScaler::draw_enlarged(const uint32_t* frame, int first, int last, int c0, int c1,
                               uint32_t* dst, int pitch_px) const {
    // Kept rows are of one frame and one draw: the frame's pixels change between draws.
    kept_row_[0] = kept_row_[1] = -1;
    int done_row = -1;  // the frame row the buffer row above was scaled across from alone
    const int x0 = out_x_[size_t(c0)], x1 = out_x_[size_t(c1)];
    for (int y = first; y < last; ++y) {
        const Taps& ty = rows_.taps[size_t(y)];
        uint32_t* out = dst + size_t(r_.y + y) * size_t(pitch_px) + r_.x;
        if (ty.count == 1) {
            // A frame row repeated down the buffer is scaled once and then copied from the buffer
            // row above. Since done_row starts at -1, the first row drawn does not read above the
            // span.
            if (done_row == ty.first) std::copy(out - pitch_px + x0, out - pitch_px + x1, out + x0);
            else scale_across(frame, ty.first, c0, c1, out);
            done_row = ty.first;
            continue;
        }
        const uint32_t* a = across(frame, ty.first, c0, c1);
        // Fetching the second row leaves `a` valid, because the row evicted is the one with the
        // lower number, not the one just asked for. The next blend often finds this row already
        // kept.
        const uint32_t* b = across(frame, ty.first + 1, c0, c1);
        const uint32_t w = rows_.weights[size_t(ty.at)];
        for (int x = x0; x < x1; ++x) out[x] = mix(a[x], b[x], w);
        // The row above now holds a blend, so the next row must not be copied from it.
        done_row = -1;
    }
}

RowSpan AreaScaler::draw(const uint32_t* frame, int top, int bottom, uint32_t* dst,
                         int pitch_px) const {
    const auto& rows = rows_.taps;
    // Keeps each buffer row that touches top to bottom at all, blends with a neighbour included.
    // With 400 rows on 1000, a change in frame row 1 redraws buffer rows 2 to 4, and row 2 also
    // reads frame row 0, so the frame must be valid outside the given rows too.
    int first = 0, last = int(rows.size());
    while (first < last && rows[size_t(first)].first + rows[size_t(first)].count <= top) ++first;
    while (last > first && rows[size_t(last - 1)].first >= bottom) --last;
    if (enlarged_) {
        draw_enlarged(frame, first, last, 0, pc98::kFrameWidth, dst, pitch_px);
        return {r_.y + first, r_.y + last};
    }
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
                    // The products of both axes' weights add up to 65536 for a pixel, so a
                    // channel's sum is at most 255 * 65536 and fits in 32 bits with the rounding
                    // half.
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

RowSpan AreaScaler::draw_columns(const uint32_t* frame, int top, int bottom, int left, int right,
                                 uint32_t* dst, int pitch_px, int* from, int* to) const {
    // Without the per-column tables a part of a row cannot be located, so the full width is drawn
    // and reported.
    if (!enlarged_) {
        *from = r_.x;
        *to = r_.x + r_.w;
        return draw(frame, top, bottom, dst, pitch_px);
    }
    // The column before takes a share of the first in its blended pixel.
    const int c0 = std::clamp(left - 1, 0, pc98::kFrameWidth),
              c1 = std::clamp(right, c0, pc98::kFrameWidth);
    const auto& rows = rows_.taps;
    int first = 0, last = int(rows.size());
    while (first < last && rows[size_t(first)].first + rows[size_t(first)].count <= top) ++first;
    while (last > first && rows[size_t(last - 1)].first >= bottom) --last;
    draw_enlarged(frame, first, last, c0, c1, dst, pitch_px);
    *from = r_.x + out_x_[size_t(c0)];
    *to = r_.x + out_x_[size_t(c1)];
    return {r_.y + first, r_.y + last};
}

// ---------------------------------------------------------------- drawing what changed

void PlaceScaler::place(const FrameRect& r) {
    // The same rectangle keeps the remembered pixels and the scaler's tables; any change of place
    // or size discards the memory.
    if (r.x == at_.x && r.y == at_.y && r.w == at_.w && r.h == at_.h && !drawn_.empty()) return;
    at_ = r;
    // After this, draw_changed finds a difference at each pixel that is not 0xFFFFFFFF, so the new
    // place gets drawn even if the frame stood still.
    drawn_.assign(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0xFFFFFFFFu);
    if (!whole_multiple(r)) area_ = std::make_unique<AreaScaler>(r);
}

void PlaceScaler::keep(const pc98::Frame& frame, int top, int bottom) {
    std::copy(frame.begin() + ptrdiff_t(top) * pc98::kFrameWidth,
              frame.begin() + ptrdiff_t(bottom) * pc98::kFrameWidth,
              drawn_.begin() + ptrdiff_t(top) * pc98::kFrameWidth);
}

RowSpan PlaceScaler::draw(const pc98::Frame& frame, int top, int bottom, const FrameRect& r,
                          uint32_t* dst, int pitch_px) {
    place(r);
    // Recorded here too, so that a later draw_changed compares with what this full-width draw put
    // out.
    keep(frame, top, bottom);
    if (whole_multiple(r)) return draw_frame_rows(frame.data(), top, bottom, r, dst, pitch_px);
    return area_->draw(frame.data(), top, bottom, dst, pitch_px);
}

PlaceScaler::Band PlaceScaler::draw_changed(const pc98::Frame& frame, int top, int bottom,
                                            const FrameRect& r, uint32_t* dst, int pitch_px) {
    place(r);
    // Starts as an empty range, which each differing row widens. Changes at columns 10 to 19 in
    // one row and 300 in another give 10 to 301, drawn for all rows from top to bottom.
    int left = pc98::kFrameWidth, right = 0;
    for (int y = top; y < bottom; ++y) {
        const uint32_t* now = frame.data() + size_t(y) * pc98::kFrameWidth;
        const uint32_t* was = drawn_.data() + size_t(y) * pc98::kFrameWidth;
        int a = 0, b = pc98::kFrameWidth;
        while (a < b && now[a] == was[a]) ++a;
        // Past this test a differing pixel exists, so the scan from the right stops without a
        // bound check.
        if (a == b) continue;
        while (now[b - 1] == was[b - 1]) --b;
        left = std::min(left, a);
        right = std::max(right, b);
    }
    if (left >= right) return {0, 0, 0, 0};
    // Must follow the comparison, which would otherwise find the frame equal to itself.
    keep(frame, top, bottom);
    if (whole_multiple(r)) {
        const RowSpan s = draw_frame_rows(frame.data(), top, bottom, r, dst, pitch_px);
        return {s.first, s.last, r.x, r.x + r.w};
    }
    int from = 0, to = 0;
    const RowSpan s =
        area_->draw_columns(frame.data(), top, bottom, left, right, dst, pitch_px, &from, &to);
    return {s.first, s.last, from, to};
}

}  // namespace host
