#include "pc98/graphics_rom.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pc98/machine.h"

namespace pc98 {

namespace {

constexpr uint16_t kRoutineBase = 0x0100;
constexpr uint8_t kNoColour = 0xFF;  // a colour byte that asks for nothing to be drawn

// A 4-bit intensity as an 8-bit one: 0 stays 0, F becomes FFh.
constexpr uint32_t widen(uint32_t nibble) { return nibble * 0x11; }

// Eight bytes as one word, the first byte most significant, and back.
inline uint64_t load_msb_first(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}
inline void store_msb_first(uint8_t* p, uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    std::memcpy(p, &w, 8);
}

// Bytes [0, n) of `p` set to `v` with at most a few word stores (a row has 80 bytes, and
// the short runs of a paddle or a bar would cost more through a memset call than they fill).
inline void fill_bytes(uint8_t* p, uint8_t v, int n) {
    if (n >= 8) {
        const uint64_t w = 0x0101010101010101ull * v;
        int i = 0;
        for (; i + 8 <= n; i += 8) std::memcpy(p + i, &w, 8);
        if (i < n) std::memcpy(p + n - 8, &w, 8);  // the last eight again, overlapping
    } else if (n >= 4) {
        const uint32_t w = 0x01010101u * v;
        std::memcpy(p, &w, 4);
        std::memcpy(p + n - 4, &w, 4);
    } else if (n >= 2) {
        const uint16_t w = uint16_t(0x0101u * v);
        std::memcpy(p, &w, 2);
        std::memcpy(p + n - 2, &w, 2);
    } else if (n == 1) {
        p[0] = v;
    }
}

}  // namespace

const std::array<uint16_t, 16>& GraphicsRom::default_palette() {
    // Codes 0-7 are the eight digital colours at full intensity; 8-15 the ROM's darker set.
    static const std::array<uint16_t, 16> p = {0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F,
                                               0xFF0, 0xFFF, 0x777, 0x00A, 0x0A0, 0x0AA,
                                               0xA00, 0xA0A, 0xAA0, 0xAAA};
    return p;
}

void GraphicsRom::attach(Machine& m) {
    m_ = &m;
    memory_ = &m.memory();
    palette_ = default_palette();
    using G = GraphicsRom;
    const NativeRoutine routines[kEntries] = {
        Machine::native<&G::init>(),          Machine::native<&G::screen>(),
        Machine::native<&G::view_port>(),     Machine::native<&G::colour>(),
        Machine::native<&G::palette_entry>(), Machine::native<&G::clear>(),
        Machine::native<&G::pset>(),          Machine::native<&G::line>(),
        Machine::native<&G::circle>(),        Machine::native<&G::paint>(),
        Machine::native<&G::unused>(),        Machine::native<&G::get>(),
        Machine::native<&G::put>(),           Machine::native<&G::unused>(),
        Machine::native<&G::unused>(),        Machine::native<&G::point>(),
        Machine::native<&G::unused>()};
    static const char* names[kEntries] = {
        "LIO init", "LIO screen", "LIO view",   "LIO colour", "LIO palette", "LIO clear",
        "LIO pset", "LIO line",   "LIO circle", "LIO paint",  "LIO AAh",     "LIO get",
        "LIO put",  "LIO ADh",    "LIO AEh",    "LIO point",  "LIO CEh"};
    for (int i = 0; i < kEntries; ++i) {
        uint16_t off = uint16_t(kRoutineBase + 8 * i);
        m.place_native({map::kLioRomSeg, off}, names[i], CostClass::Lio, routines[i], this);
        uint16_t entry = uint16_t(kEntryTable + 4 * i);
        m.memory().write16(map::kLioRomSeg, entry, off);
        m.memory().write16(map::kLioRomSeg, uint16_t(entry + 2), 0);
    }
}

void GraphicsRom::charge_pixels(int64_t n) { m_->add_cost(n * m_->costs().lio_pixel_ns); }

uint32_t GraphicsRom::colour_rgb(uint8_t code) const {
    uint16_t value = palette_[code & 0x0F];
    if (colour_mode_ == ColourMode::Eight && value <= 7) return digital_rgb(uint8_t(value));
    uint32_t green = (value >> 8) & 0xF, red = (value >> 4) & 0xF, blue = value & 0xF;
    return widen(red) << 16 | widen(green) << 8 | widen(blue);
}

uint8_t GraphicsRom::pixel(int x, int y) const {
    if (!on_screen(x, y)) return 0;
    const uint8_t* mem = m_->memory().raw();
    uint32_t off = uint32_t(y * kBytesPerLine + (x >> 3));
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    uint8_t c = 0;
    for (int p = 0; p < 4; ++p)
        if (mem[kPlaneAddress[p] + off] & bit) c = uint8_t(c | (1 << p));
    return c;
}

void GraphicsRom::set_pixel(int x, int y, uint8_t colour) {
    if (on_screen(x, y)) put_pixel(x, y, colour);
}

void GraphicsRom::put_pixel(int x, int y, uint8_t colour) {
    uint8_t* mem = m_->memory().raw();
    uint32_t off = uint32_t(y * kBytesPerLine + (x >> 3));
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    // The four bytes read before any is written: the planes lie 32 KiB apart, so a plane's
    // byte has the same place in its page as the others', and a load just after a store to
    // another plane would wait to be sure the two differ.
    uint8_t bytes[4];
    for (int p = 0; p < 4; ++p) bytes[p] = mem[kPlaneAddress[p] + off];
    for (int p = 0; p < 4; ++p) {
        const uint8_t set = uint8_t(-((colour >> p) & 1));  // FFh where the plane's bit is on
        mem[kPlaneAddress[p] + off] = uint8_t((bytes[p] & ~bit) | (set & bit));
    }
    for (uint32_t plane : kPlaneAddress) m_->memory().mark_written(plane + off);
    m_->memory().display_changes().mark_line(y);
}

void GraphicsRom::set_view(View v) {
    view_ = v;
    clip_ = {std::max(view_.x1, 0), std::max(view_.y1, 0), std::min(view_.x2, kWidth - 1),
             std::min(view_.y2, height_ - 1)};
}

int64_t GraphicsRom::plot(const Rect& c, int64_t x, int64_t y, uint8_t colour) {
    if (x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2) return 0;
    put_pixel(int(x), int(y), colour);
    return 1;
}

int64_t GraphicsRom::span(const Rect& c, int64_t y, int64_t x1, int64_t x2, uint8_t colour) {
    if (y < c.y1 || y > c.y2) return 0;
    x1 = std::max(x1, c.x1);
    x2 = std::min(x2, c.x2);
    if (x1 > x2) return 0;
    uint8_t* mem = m_->memory().raw();
    const uint32_t row = uint32_t(y * kBytesPerLine);
    const int first = int(x1 >> 3), last = int(x2 >> 3);
    // A run within eight bytes of the row (a paddle, a short bar): each plane's eight bytes
    // as one word read most significant byte first, so that the leftmost pixel is its top
    // bit, changed under one mask. The eight bytes are moved left to stay in the row.
    const int base = std::min(first, kBytesPerLine - 8);
    const int from = int(x1) - base * 8, to = int(x2) - base * 8;
    if (to < 64) {
        const uint64_t mask = (~uint64_t{0} >> from) & (~uint64_t{0} << (63 - to));
        uint64_t words[4];  // all read before any is written, as in put_pixel
        for (int p = 0; p < 4; ++p) words[p] = load_msb_first(mem + kPlaneAddress[p] + row + base);
        for (int p = 0; p < 4; ++p) {
            const uint64_t fill = uint64_t(0) - ((colour >> p) & 1);
            store_msb_first(mem + kPlaneAddress[p] + row + base,
                            (words[p] & ~mask) | (fill & mask));
        }
        for (uint32_t plane : kPlaneAddress) m_->memory().mark_written(plane + row, kBytesPerLine);
        m_->memory().display_changes().mark_line(int(y));
        return x2 - x1 + 1;
    }
    // The partial bytes at either end through a mask, the whole bytes between filled.
    uint8_t first_mask = uint8_t(0xFF >> (x1 & 7));
    const uint8_t last_mask = uint8_t(0xFF << (7 - (x2 & 7)));
    if (first == last) first_mask &= last_mask;
    for (int p = 0; p < 4; ++p) {
        uint8_t* line = mem + kPlaneAddress[p] + row;
        const uint8_t fill = uint8_t(-((colour >> p) & 1));
        line[first] = uint8_t((line[first] & ~first_mask) | (fill & first_mask));
        if (first == last) continue;
        fill_bytes(line + first + 1, fill, last - first - 1);
        line[last] = uint8_t((line[last] & ~last_mask) | (fill & last_mask));
    }
    for (uint32_t plane : kPlaneAddress) m_->memory().mark_written(plane + row, kBytesPerLine);
    m_->memory().display_changes().mark_line(int(y));
    return x2 - x1 + 1;
}

// A0h: the screen as the ROM starts it: 640 x 400, the whole screen as view port, the
// default palette in the eight-colour mode. The planes keep what they hold.
void GraphicsRom::init(Regs& r) {
    if (height_ != 400 || palette_ != default_palette() || colour_mode_ != ColourMode::Eight)
        m_->memory().display_changes().mark_all();
    height_ = 400;
    set_view({0, 0, kWidth - 1, height_ - 1});
    palette_ = default_palette();
    colour_mode_ = ColourMode::Eight;
    r.ax = kDone;
}

// A1h: byte 0 = 0 gives 640 x 200, anything else 640 x 400; the view port becomes the whole
// new screen. Bytes 1-3 have no effect here: this screen has one page, always shown, and its
// colours are set up by A3h. The planes keep what they hold.
void GraphicsRom::screen(Regs& r) {
    const int height = block8(r, 0) == 0 ? 200 : 400;
    if (height != height_) m_->memory().display_changes().mark_all();
    height_ = height;
    set_view({0, 0, kWidth - 1, height_ - 1});
    r.ax = kDone;
}

// A2h: words 0, 2, 4, 6 are the device corners of the view port, in either order. Byte 8
// is a colour to fill the new view port with and byte 9 a colour for its edge, FFh for none.
void GraphicsRom::view_port(Regs& r) {
    int x1 = block_s16(r, 0), y1 = block_s16(r, 2);
    int x2 = block_s16(r, 4), y2 = block_s16(r, 6);
    set_view({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    uint8_t fill = block8(r, 8), edge = block8(r, 9);
    int64_t touched = 0;
    Rect c = clip();
    if (fill != kNoColour && !c.empty())
        for (int64_t y = c.y1; y <= c.y2; ++y) touched += span(c, y, c.x1, c.x2, fill);
    if (edge != kNoColour) {
        Rect v{view_.x1, view_.y1, view_.x2, view_.y2};
        touched += draw_box(v, edge, edge, false);
    }
    charge_pixels(touched);
    r.ax = kDone;
}

// A3h: byte 3 selects how palette values are read: 0 the eight-colour mode, anything else
// the sixteen-colour mode. Bytes 1, 2 and 4 are not used: this screen has no border, and
// its background is colour code 0.
void GraphicsRom::colour(Regs& r) {
    const ColourMode mode = block8(r, 3) == 0 ? ColourMode::Eight : ColourMode::Sixteen;
    if (mode != colour_mode_) m_->memory().display_changes().mark_all();
    colour_mode_ = mode;
    r.ax = kDone;
}

// A4h: byte 0 the entry (0-15), byte 1 red (high nibble) and blue (low nibble), byte 2 green
// (low nibble). An entry past 15 changes nothing.
void GraphicsRom::palette_entry(Regs& r) {
    uint8_t index = block8(r, 0);
    if (index >= palette_.size()) {
        r.ax = kFailed;
        return;
    }
    const uint16_t value = uint16_t((block8(r, 2) & 0x0F) << 8 | block8(r, 1));
    if (value != palette_[index]) m_->memory().display_changes().mark_all();
    palette_[index] = value;
    r.ax = kDone;
}

// A5h: every pixel of the screen to colour code 0.
void GraphicsRom::clear(Regs& r) {
    uint8_t* mem = m_->memory().raw();
    uint32_t bytes = uint32_t(height_ * kBytesPerLine);
    for (uint32_t base : kPlaneAddress) {
        std::fill(mem + base, mem + base + bytes, uint8_t{0});
        m_->memory().mark_written(base, bytes);
    }
    m_->memory().display_changes().mark_lines(0, height_);
    // The ROM clears a byte at a time: eight pixels for the price of about half of one.
    charge_pixels(bytes / 2);
    r.ax = kDone;
}

// A6h: bytes 0-1 x, 2-3 y, 4 colour code.
void GraphicsRom::pset(Regs& r) {
    plot(block_s16(r, 0), block_s16(r, 2), block8(r, 4));
    charge_pixels(1);
    r.ax = kDone;
}

// AFh: bytes 0-1 x, 2-3 y; AL = the colour code there, 0 off the screen. The read is not
// limited to the view port: it addresses the screen.
void GraphicsRom::point(Regs& r) {
    r.ax = pixel(block_s16(r, 0), block_s16(r, 2));
    charge_pixels(1);
}

void GraphicsRom::unused(Regs& r) { r.ax = kDone; }

}  // namespace pc98
