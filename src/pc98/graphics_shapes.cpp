// The graphics ROM's shapes: lines and boxes (A7h), circles and ellipses (A8h) and the
// flood fill (A9h). Shapes are worked out in 64-bit device coordinates and cut to the view
// port row by row, so a shape far larger than the screen costs no more than the screen.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc98/graphics_rom.h"
#include "pc98/machine.h"

namespace pc98 {

namespace {

constexpr uint8_t kSameColour = 0xFF;  // A8h byte 18: the inside takes the drawing colour
constexpr uint8_t kFilledEllipse = 0x20;

// The largest s with s * s <= q.
uint64_t isqrt(uint64_t q) {
    uint64_t s = uint64_t(std::sqrt(double(q)));
    while (s > 0 && s * s > q) --s;
    while ((s + 1) * (s + 1) <= q) ++s;
    return s;
}

// The half-width of an ellipse's row `dy` rows from its centre, -1 past its top and bottom.
// A pixel (dx, dy) belongs to the ellipse when (dx / (rx + 1/2))^2 + (dy / (ry + 1/2))^2 <= 1:
// the half-pixel margin rounds the rows near the top and bottom as a midpoint drawing
// would, while the ellipse still reaches exactly x +-rx on its middle row and y +-ry on its
// middle column, and nothing beyond.
int64_t half_width(int64_t rx, int64_t ry, int64_t dy) {
    if (dy < 0) dy = -dy;
    if (dy > ry) return -1;
    using u128 = unsigned __int128;
    u128 a = u128(2 * ry + 1) * u128(2 * ry + 1);
    u128 c = u128(2 * rx + 1) * u128(2 * rx + 1);
    u128 q = c * (a - u128(4) * u128(dy) * u128(dy)) / (u128(4) * a);
    return int64_t(isqrt(uint64_t(q)));
}

}  // namespace

int64_t GraphicsRom::draw_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t colour) {
    Rect c = clip();
    if (c.empty() || std::max(x1, x2) < c.x1 || std::min(x1, x2) > c.x2 ||
        std::max(y1, y2) < c.y1 || std::min(y1, y2) > c.y2)
        return 0;
    if (y1 == y2) return span(c, y1, std::min(x1, x2), std::max(x1, x2), colour);
    // Bresenham's walk from the first end to the second; both ends are drawn.
    int64_t dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t err = dx + dy, x = x1, y = y1, drawn = 0;
    for (;;) {
        if (x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2) {
            put_pixel(int(x), int(y), colour);
            ++drawn;
        }
        if (x == x2 && y == y2) break;
        int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return drawn;
}

// The outline of a box is its edge rows and columns in `edge`; a filled box has the rest in
// `inside`. `box` has x1 <= x2 and y1 <= y2.
int64_t GraphicsRom::draw_box(Rect box, uint8_t edge, uint8_t inside, bool filled) {
    Rect c = clip();
    int64_t drawn = 0;
    int64_t top = std::max(box.y1, c.y1), bottom = std::min(box.y2, c.y2);
    for (int64_t y = top; y <= bottom; ++y) {
        if (y == box.y1 || y == box.y2) {
            drawn += span(c, y, box.x1, box.x2, edge);
        } else if (filled && edge == inside) {
            drawn += span(c, y, box.x1, box.x2, edge);
        } else {
            drawn += plot(c, box.x1, y, edge);
            if (box.x2 != box.x1) drawn += plot(c, box.x2, y, edge);
            if (filled && box.x2 - box.x1 >= 2) drawn += span(c, y, box.x1 + 1, box.x2 - 1, inside);
        }
    }
    return drawn;
}

int64_t GraphicsRom::draw_ellipse(int64_t cx, int64_t cy, int64_t rx, int64_t ry, uint8_t edge,
                                  bool filled, uint8_t inside) {
    Rect c = clip();
    int64_t drawn = 0;
    int64_t top = std::max(cy - ry, c.y1), bottom = std::min(cy + ry, c.y2);
    for (int64_t y = top; y <= bottom; ++y) {
        int64_t dy = y - cy;
        int64_t w = half_width(rx, ry, dy);
        if (filled && inside != edge) drawn += span(c, y, cx - w, cx + w, inside);
        if (filled && inside == edge) {
            drawn += span(c, y, cx - w, cx + w, edge);
            continue;
        }
        // The outline: the pixels of the row that the rows above and below do not cover,
        // and always the row's two ends.
        int64_t covered = std::min(half_width(rx, ry, dy - 1), half_width(rx, ry, dy + 1));
        int64_t from = std::min(covered + 1, w);
        if (from <= 0) {
            drawn += span(c, y, cx - w, cx + w, edge);
        } else {
            drawn += span(c, y, cx - w, cx - from, edge);
            drawn += span(c, y, cx + from, cx + w, edge);
        }
    }
    return drawn;
}

namespace {

constexpr int kWords = GraphicsRom::kWidth / 64;  // the words of a row of pixel bits

uint64_t bit(int64_t px) { return uint64_t{1} << (63 - (px & 63)); }

// Pixels from..to (inclusive) of one word, as its bits.
uint64_t between(int from, int to) { return (~uint64_t{0} >> from) & (~uint64_t{0} << (63 - to)); }

struct PixelRun {
    int64_t left, right;  // inclusive
};

// The run of open pixels through the open pixel x of a row of bits: out to the nearest
// closed pixel on each side (the view port's edges are closed).
PixelRun open_run(const uint64_t* row, int64_t x) {
    const int w0 = int(x >> 6), k = int(x & 63);
    PixelRun run{0, GraphicsRom::kWidth - 1};
    uint64_t closed = ~row[w0] & (k == 0 ? 0 : ~uint64_t{0} << (64 - k));
    for (int w = w0;;) {
        if (closed) {
            run.left = int64_t(w) * 64 + (63 - std::countr_zero(closed)) + 1;
            break;
        }
        if (--w < 0) break;
        closed = ~row[w];
    }
    closed = ~row[w0] & (k == 63 ? 0 : (uint64_t{1} << (63 - k)) - 1);
    for (int w = w0;;) {
        if (closed) {
            run.right = int64_t(w) * 64 + std::countl_zero(closed) - 1;
            break;
        }
        if (++w >= kWords) break;
        closed = ~row[w];
    }
    return run;
}

// Calls fn(w, bits) for each word w of a row that the run covers, with the run's bits of it.
template <typename Fn>
void for_each_word(const PixelRun& run, Fn fn) {
    const int wl = int(run.left >> 6), wr = int(run.right >> 6);
    for (int w = wl; w <= wr; ++w)
        fn(w, between(w == wl ? int(run.left & 63) : 0, w == wr ? int(run.right & 63) : 63));
}

struct Seed {
    int16_t x, y;
};

// A seed at the start of each run of open pixels of row `y` (its bits `row`) that lies
// within `run`.
void seed_runs(const uint64_t* row, int64_t y, const PixelRun& run, std::vector<Seed>& seeds) {
    bool before_open = false;  // the pixel left of the word's first, within the run
    for_each_word(run, [&](int w, uint64_t bits) {
        const uint64_t m = row[w] & bits;
        uint64_t starts = m & ~(m >> 1 | (before_open ? uint64_t{1} << 63 : 0));
        while (starts) {
            const int at = std::countl_zero(starts);
            seeds.push_back({int16_t(w * 64 + at), int16_t(y)});
            starts &= ~(uint64_t{1} << (63 - at));
        }
        before_open = m & 1;
    });
}

}  // namespace

// A bit for each pixel of the view port that is not in the border colour, 64 pixels a word
// with a row's leftmost pixel the top bit of its first word, as the planes lay them out.
std::vector<uint64_t> GraphicsRom::open_pixels(const Rect& c, uint8_t border) const {
    std::vector<uint64_t> open(size_t(kWords) * size_t(height_), 0);
    const uint8_t* mem = m_->memory().raw();
    for (int64_t row = c.y1; row <= c.y2; ++row)
        for (int w = int(c.x1 >> 6); w <= int(c.x2 >> 6); ++w) {
            const uint32_t off = uint32_t(row * kBytesPerLine + w * 8);
            uint64_t same = ~uint64_t{0};  // the pixels in the border colour
            for (int p = 0; p < 4; ++p) {
                uint64_t v;  // the first byte most significant
                std::memcpy(&v, mem + kPlaneAddress[p] + off, 8);
                if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
                same &= ((border >> p) & 1) ? v : ~v;
            }
            uint64_t in_view = ~uint64_t{0};
            if (w == int(c.x1 >> 6)) in_view &= ~uint64_t{0} >> (c.x1 & 63);
            if (w == int(c.x2 >> 6)) in_view &= ~uint64_t{0} << (63 - (c.x2 & 63));
            open[size_t(row) * kWords + size_t(w)] = ~same & in_view;
        }
    return open;
}

// Fills the 4-connected area around the seed whose pixels are not in the border colour,
// within the view port. A bitmap of the pixels already filled makes each pixel count once,
// so the fill ends on every picture (even when the fill colour is the border colour) and
// its memory is bounded by the screen.
int64_t GraphicsRom::flood_fill(int64_t x, int64_t y, uint8_t fill, uint8_t border) {
    Rect c = clip();
    if (c.empty() || x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2) return 0;
    // The pixels not in the border colour and not yet filled. They are taken from the planes
    // before anything is filled: the fill never makes a pixel it has not reached take or
    // leave the border colour, and a pixel it reached is done whatever its new colour.
    std::vector<uint64_t> open = open_pixels(c, border & 0x0F);
    std::vector<Seed> seeds{{int16_t(x), int16_t(y)}};
    int64_t drawn = 0;
    while (!seeds.empty()) {
        const Seed s = seeds.back();
        seeds.pop_back();
        uint64_t* row = open.data() + size_t(s.y) * kWords;
        if (!(row[s.x >> 6] & bit(s.x))) continue;
        const PixelRun run = open_run(row, s.x);
        for_each_word(run, [&](int w, uint64_t bits) { row[w] &= ~bits; });
        drawn += span(c, s.y, run.left, run.right, fill);
        // A seed at the start of each run of open pixels next to the run, above and below.
        for (int64_t ny : {int64_t(s.y) - 1, int64_t(s.y) + 1})
            if (ny >= c.y1 && ny <= c.y2)
                seed_runs(open.data() + size_t(ny) * kWords, ny, run, seeds);
    }
    return drawn;
}

// A7h: words 0, 2 and 4, 6 the two device corners, byte 8 the colour, byte 9 the shape:
// 0 a line, 1 a box, 2 a filled box. A filled box is outlined in the colour of byte 8; its
// inside takes the colour of bytes 11-12 when byte 10 is not 0, else byte 8's. Bytes 13-17
// (a line style and a tile pattern in the ROM's fuller use) are not used: lines and boxes
// are solid. Any other shape draws nothing.
void GraphicsRom::line(Regs& r) {
    int64_t x1 = block_s16(r, 0), y1 = block_s16(r, 2);
    int64_t x2 = block_s16(r, 4), y2 = block_s16(r, 6);
    uint8_t colour = block8(r, 8);
    Rect box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    int64_t drawn = 0;
    r.ax = kDone;
    switch (block8(r, 9)) {
        case 0: drawn = draw_line(x1, y1, x2, y2, colour); break;
        case 1: drawn = draw_box(box, colour, colour, false); break;
        case 2: {
            uint8_t inside = block8(r, 10) != 0 ? block8(r, 11) : colour;
            drawn = draw_box(box, colour, inside, true);
            break;
        }
        default: r.ax = kFailed; break;
    }
    charge_pixels(drawn);
}

// A8h: words 0, 2 the device centre, words 4, 6 the x and y radii in pixels (0-65535),
// byte 8 the colour. Byte 9 with bit 5 (20h) set asks for a filled ellipse, whose inside
// takes the colour of byte 18, or byte 8's when byte 18 is FFh; otherwise the outline alone
// is drawn. The other bits of byte 9 and bytes 10-17 and 19-22 (the arcs and pattern of the
// ROM's fuller use) are not used.
void GraphicsRom::circle(Regs& r) {
    int64_t cx = block_s16(r, 0), cy = block_s16(r, 2);
    int64_t rx = block16(r, 4), ry = block16(r, 6);
    uint8_t colour = block8(r, 8);
    bool filled = (block8(r, 9) & kFilledEllipse) != 0;
    uint8_t inside = colour;
    if (filled && block8(r, 18) != kSameColour) inside = block8(r, 18);
    charge_pixels(draw_ellipse(cx, cy, rx, ry, colour, filled, inside));
    r.ax = kDone;
}

// A9h: words 0, 2 the device seed, byte 4 the fill colour, byte 5 the border colour that
// bounds the area. Words 6 and 8 place and size the period ROM's scratch space in the work
// area; this ROM keeps its own bounded bookkeeping and reads neither.
void GraphicsRom::paint(Regs& r) {
    charge_pixels(flood_fill(block_s16(r, 0), block_s16(r, 2), block8(r, 4), block8(r, 5)));
    r.ax = kDone;
}

}  // namespace pc98
