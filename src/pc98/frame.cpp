#include "pc98/frame.h"

#include <array>
#include <cstring>

#include "pc98/charrom.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"

namespace pc98 {

namespace {

// A plane byte spread out to eight nibbles, the leftmost pixel in the lowest nibble, so that
// the four planes of eight pixels combine into eight colour codes with three shifts and ORs.
constexpr std::array<uint32_t, 256> make_spread() {
    std::array<uint32_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            if (b & (0x80 >> i)) t[size_t(b)] |= 1u << (4 * i);
    return t;
}
constexpr std::array<uint32_t, 256> kSpread = make_spread();

// The eight colour codes of one byte column of one line, one nibble each.
inline uint32_t codes_at(const uint8_t* mem, uint32_t off) {
    return kSpread[mem[kPlaneAddress[0] + off]] | kSpread[mem[kPlaneAddress[1] + off]] << 1 |
           kSpread[mem[kPlaneAddress[2] + off]] << 2 | kSpread[mem[kPlaneAddress[3] + off]] << 3;
}

int graphics_lines(const Machine& m) { return m.lio().height() == 400 ? 400 : 200; }

// The eight colour codes of one byte column in a copy of the planes.
inline uint32_t glow_codes(const Planes& p, uint32_t off) {
    const uint8_t* b = p.bytes.data();
    return kSpread[b[off]] | kSpread[b[kPlaneBytes + off]] << 1 |
           kSpread[b[2 * kPlaneBytes + off]] << 2 | kSpread[b[3 * kPlaneBytes + off]] << 3;
}

// 0xF in each nibble of `codes` that is not 0.
inline uint32_t lit_nibbles(uint32_t codes) {
    uint32_t any = (codes | codes >> 1 | codes >> 2 | codes >> 3) & 0x11111111u;
    return any * 0xFu;
}

void compose_graphics(const Machine& m, uint32_t* out, const FrameRows& rows, const Planes* glow) {
    std::array<uint32_t, 16> rgb;
    for (int c = 0; c < 16; ++c) rgb[size_t(c)] = m.lio().colour_rgb(uint8_t(c));
    const uint8_t* mem = m.memory().raw();
    // A 200-line mode shows each line twice. Machines of the time sent each line twice and some
    // monitors showed dark lines between: doubled lines are this composer's choice.
    const int repeat = kFrameHeight / graphics_lines(m);
    for (int y = 0; y < kFrameHeight; ++y) {
        if (!rows[size_t(y)]) continue;
        uint32_t* row = out + size_t(y) * kFrameWidth;
        if (y % repeat && rows[size_t(y - 1)]) {  // the second showing of a line just drawn
            std::memcpy(row, row - kFrameWidth, kFrameWidth * sizeof(uint32_t));
            continue;
        }
        uint32_t off = uint32_t(y / repeat * GraphicsRom::kBytesPerLine);
        for (int bx = 0; bx < GraphicsRom::kBytesPerLine; ++bx) {
            uint32_t codes = codes_at(mem, off + uint32_t(bx));
            if (glow) codes |= glow_codes(*glow, off + uint32_t(bx)) & ~lit_nibbles(codes);
            uint32_t* px = row + bx * 8;
            for (int i = 0; i < 8; ++i) px[i] = rgb[(codes >> (4 * i)) & 0xF];
        }
    }
}

// Which of a text row's 16 pixel rows are to be drawn, one bit each (bit r: pixel row r).
uint16_t text_row_mask(const FrameRows& rows, int row) {
    uint16_t mask = 0;
    for (int r = 0; r < 16; ++r)
        if (rows[size_t(row * 16 + r)]) mask = uint16_t(mask | 1u << r);
    return mask;
}

// One text cell over the frame. `bits` is the cell's pattern (glyph, underline, vertical
// line, cursor): in a normal cell its set pixels take the colour and the rest lets the
// graphics show through; a reversed cell is filled with the colour and its pattern is black.
// Only the pixel rows in `mask` are painted.
void paint_cell(uint32_t* out, int column, int row, const uint8_t (&bits)[16], uint32_t colour,
                bool reverse, uint16_t mask) {
    uint32_t* origin = out + size_t(row * 16) * kFrameWidth + size_t(column * 8);
    for (int r = 0; r < 16; ++r) {
        if (!(mask >> r & 1)) continue;
        uint32_t* px = origin + size_t(r) * kFrameWidth;
        uint8_t b = bits[r];
        if (reverse) {
            for (int i = 0; i < 8; ++i) px[i] = b & (0x80 >> i) ? 0 : colour;
        } else if (b) {
            for (int i = 0; i < 8; ++i)
                if (b & (0x80 >> i)) px[i] = colour;
        }
    }
}

// The glyph rows of a cell's code word: a half-width character, or one half of a
// full-width one (row in the low seven bits, cell + 20h in the high byte).
void glyph_of(uint16_t code, uint8_t (&bits)[16]) {
    if (text::is_narrow_jis(code)) {
        std::memcpy(bits, charrom::half(text::narrow_jis_glyph(code)), 16);
        return;
    }
    if (!text::is_fullwidth(code)) {
        std::memcpy(bits, charrom::half(uint8_t(code)), 16);
        return;
    }
    const uint16_t* g = charrom::full(text::fullwidth_row(code), text::fullwidth_cell(code));
    if (!g) {
        std::memset(bits, 0, 16);
        return;
    }
    int shift = text::is_right_half(code) ? 0 : 8;
    for (int r = 0; r < 16; ++r) bits[r] = uint8_t(g[r] >> shift);
}

// The function-key line over the bottom row: ten fields of six columns in reverse white,
// in two groups of five, each with its key's label.
void compose_function_keys(const Machine& m, uint32_t* out, uint16_t mask) {
    const int row = text::kRows - 1;
    const uint32_t white = text_rgb(7);
    for (int i = 0; i < text::kFunctionKeys; ++i) {
        int start = 6 + 7 * i + (i >= 5 ? 3 : 0);
        const char* label = m.console().function_key_label(i);
        size_t len = std::strlen(label);
        for (int col = 0; col < 6; ++col) {
            uint8_t bits[16] = {};
            size_t at = size_t(col);
            uint8_t b = at < len ? uint8_t(label[at]) : uint8_t(' ');
            // A Shift-JIS pair in a label covers two columns.
            if (at + 1 < len && col < 5 && is_jis_lead(b)) {
                if (auto jis = sjis_to_jis(b, uint8_t(label[at + 1]))) {
                    uint8_t right_bits[16];
                    glyph_of(text::fullwidth_code(jis->j1, jis->j2, false), bits);
                    glyph_of(text::fullwidth_code(jis->j1, jis->j2, true), right_bits);
                    paint_cell(out, start + col, row, bits, white, true, mask);
                    paint_cell(out, start + col + 1, row, right_bits, white, true, mask);
                    ++col;
                    continue;
                }
            }
            glyph_of(b, bits);
            paint_cell(out, start + col, row, bits, white, true, mask);
        }
    }
}

void compose_text(const Machine& m, uint32_t* out, const FrameRows& frame_rows) {
    const Console& con = m.console();
    const uint8_t* mem = m.memory().raw();
    const uint32_t codes = linear(map::kTextCodeSeg, 0);
    const uint32_t attrs = linear(map::kTextAttrSeg, 0);
    const bool shown_phase = blink_shown(m.now_ns());
    const bool fkeys = con.function_key_line();
    const bool cursor = con.cursor_visible() && shown_phase;
    const int cursor_cell = con.cursor_row() * text::kColumns + con.cursor_column();
    const int rows = fkeys ? text::kRows - 1 : text::kRows;

    for (int row = 0; row < rows; ++row) {
        const uint16_t mask = text_row_mask(frame_rows, row);
        if (!mask) continue;
        for (int col = 0; col < text::kColumns; ++col) {
            int cell = row * text::kColumns + col;
            uint16_t code = uint16_t(mem[codes + uint32_t(cell * 2)] |
                                     mem[codes + uint32_t(cell * 2 + 1)] << 8);
            uint8_t attr = mem[attrs + uint32_t(cell * 2)];
            bool at_cursor = cursor && cell == cursor_cell;
            bool blank = (code == text::kBlankCode || code == 0) &&
                         !(attr & (text::kReverse | text::kUnderline | text::kVerticalLine));
            if (blank && !at_cursor) continue;

            uint8_t bits[16] = {};
            // A secret cell (bit 0 clear) shows nothing of its own.
            bool secret = !(attr & text::kSecret);
            if (!secret) {
                if (!(attr & text::kBlink) || shown_phase) {
                    glyph_of(code, bits);
                    if (attr & text::kUnderline) bits[15] = 0xFF;
                }
                if (attr & text::kVerticalLine)
                    for (uint8_t& b : bits) b |= 0x80;
            }
            if (at_cursor)
                for (uint8_t& b : bits) b = uint8_t(~b);
            paint_cell(out, col, row, bits, text_rgb(uint8_t(attr >> 5)),
                       !secret && (attr & text::kReverse), mask);
        }
    }
    if (fkeys) {
        const uint16_t mask = text_row_mask(frame_rows, text::kRows - 1);
        if (mask) compose_function_keys(m, out, mask);
    }
}

}  // namespace

void compose_frame(const Machine& m, Frame& out) { compose_frame(m, out, nullptr); }

void compose_frame(const Machine& m, Frame& out, const Planes* glow) {
    FrameRows all;
    all.set();
    out.resize(size_t(kFrameWidth) * kFrameHeight);
    compose_rows(m, out, all, glow);
}

void compose_rows(const Machine& m, Frame& out, const FrameRows& rows, const Planes* glow) {
    if (glow && (glow->lines != graphics_lines(m) || glow->bytes.size() != 4 * kPlaneBytes))
        glow = nullptr;
    if (out.size() != size_t(kFrameWidth) * kFrameHeight) {
        out.resize(size_t(kFrameWidth) * kFrameHeight);
        FrameRows all;
        all.set();
        compose_graphics(m, out.data(), all, glow);
        compose_text(m, out.data(), all);
        return;
    }
    if (rows.none()) return;
    compose_graphics(m, out.data(), rows, glow);
    compose_text(m, out.data(), rows);
}

void copy_planes(const Machine& m, Planes& into) {
    into.lines = graphics_lines(m);
    into.bytes.resize(4 * kPlaneBytes);
    const uint8_t* mem = m.memory().raw();
    for (size_t i = 0; i < 4; ++i)
        std::memcpy(into.bytes.data() + i * kPlaneBytes, mem + kPlaneAddress[i], kPlaneBytes);
}

Planes planes_of(const Machine& m) {
    Planes p;
    copy_planes(m, p);
    return p;
}

FrameRows graphics_rows_of(const DisplayChanges& changes, const Machine& m) {
    FrameRows rows;
    if (changes.all()) return rows.set();
    const int lines = graphics_lines(m), repeat = kFrameHeight / lines;
    for (int y = 0; y < lines; ++y)
        if (changes.line(y))
            for (int r = 0; r < repeat; ++r) rows.set(size_t(y * repeat + r));
    return rows;
}

FrameRows rows_of(const DisplayChanges& changes, const Machine& m) {
    FrameRows rows = graphics_rows_of(changes, m);
    if (changes.all()) return rows;
    for (int row = 0; row < text::kRows; ++row)
        if (changes.text_row(row))
            for (int r = 0; r < 16; ++r) rows.set(size_t(row * 16 + r));
    return rows;
}

FrameRows blinking_rows(const Machine& m) {
    FrameRows rows;
    const Console& con = m.console();
    const uint8_t* attrs = m.memory().raw() + linear(map::kTextAttrSeg, 0);
    const int text_rows = con.function_key_line() ? text::kRows - 1 : text::kRows;
    for (int row = 0; row < text_rows; ++row) {
        bool blinks = con.cursor_visible() && con.cursor_row() == row;
        for (int col = 0; col < text::kColumns && !blinks; ++col)
            blinks = (attrs[(row * text::kColumns + col) * 2] & (text::kBlink | text::kSecret)) ==
                     (text::kBlink | text::kSecret);
        if (blinks)
            for (int r = 0; r < 16; ++r) rows.set(size_t(row * 16 + r));
    }
    return rows;
}

std::vector<uint8_t> graphics_codes(const Machine& m) {
    const int lines = m.lio().height() == 400 ? 400 : 200;
    std::vector<uint8_t> out(size_t(lines) * kFrameWidth);
    const uint8_t* mem = m.memory().raw();
    for (int y = 0; y < lines; ++y) {
        uint32_t off = uint32_t(y * GraphicsRom::kBytesPerLine);
        uint8_t* row = out.data() + size_t(y) * kFrameWidth;
        for (int bx = 0; bx < GraphicsRom::kBytesPerLine; ++bx) {
            uint32_t codes = codes_at(mem, off + uint32_t(bx));
            for (int i = 0; i < 8; ++i) row[bx * 8 + i] = uint8_t((codes >> (4 * i)) & 0xF);
        }
    }
    return out;
}

}  // namespace pc98
