/*
 * Turns UTF-8 notice text into 1-bit glyph rows and paints them white, either centred in a
 * blacked-out strip beside the picture or in a dimmed box at the bottom right of the frame itself.
 * Both painters get their glyphs from the same decoder, then cut the text to what fits, so a long
 * notice loses its end and never wraps. The glyph pointers refer to font data and are not owned by
 * the list.
 */
#include "host/window/overlay.h"

#include <algorithm>

#include "pc98/charrom.h"

namespace host {

namespace {

constexpr int kMargin = 8;  // from the frame's edges
constexpr int kPad = kNoticePad;
constexpr int kGlyphW = kNoticeGlyphW, kGlyphH = kNoticeGlyphH;

// A rule through the middle of the cell, the whole width: dashes either side join up.
constexpr uint8_t kEmDash[kGlyphH] = {0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0};

// Control characters, DEL and bytes from 0x80 up draw as '?', so a newline shows as a question
// mark.
const uint8_t* ascii(uint8_t c) { return pc98::charrom::half(c >= 0x20 && c < 0x7F ? c : '?'); }

}  // namespace

std::vector<const uint8_t*> notice_glyphs(std::string_view utf8) {
    std::vector<const uint8_t*> out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        if (c < 0x80) {
            out.push_back(ascii(c));
            ++i;
            continue;
        }
        // The length a lead byte announces, and the continuation bytes it needs.
        const size_t n = c >= 0xC2 && c < 0xE0   ? 2
                         : c >= 0xE0 && c < 0xF0 ? 3
                         : c >= 0xF0 && c < 0xF5 ? 4
                                                 : 0;
        // The length test comes first, so a sequence cut off by the end of the text is never read
        // past it.
        bool whole = n != 0 && i + n <= utf8.size();
        char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; whole && k < n; ++k) {
            const uint8_t f = uint8_t(utf8[i + k]);
            whole = (f & 0xC0) == 0x80;
            cp = cp << 6 | (f & 0x3F);
        }
        if (!whole) {
            out.push_back(ascii('?'));
            // Step over one byte only, so what follows a bad lead is decoded afresh: E2 41 gives
            // '?' and then 'A'.
            ++i;
            continue;
        }
        // The bytes E2 80 94 build up 0x02, 0x80, 0x2014 and get the dash; other whole sequences
        // become a single '?'.
        out.push_back(cp == U'\u2014' ? kEmDash : ascii('?'));
        i += n;
    }
    return out;
}

void draw_notice(uint32_t* dst, int pitch_px, const Layout& l, std::string_view text) {
    const FrameRect& s = l.strip;
    if (s.w <= 0 || s.h <= 0) return;
    // Clear before the size checks, so an earlier notice goes even when the new one does not fit.
    for (int y = s.y; y < s.y + s.h; ++y)
        std::fill_n(dst + size_t(y) * size_t(pitch_px) + s.x, size_t(s.w), 0u);
    const int k = std::max(1, l.text_scale);
    if (s.h < kGlyphH * k) return;
    const std::vector<const uint8_t*> glyphs = notice_glyphs(text);
    // A strip narrower than its padding would give a negative count.
    const int most = std::max(0, (s.w - 2 * kPad * k) / (kGlyphW * k));
    const int chars = std::min(int(glyphs.size()), most);
    const int x0 = s.x + (s.w - chars * kGlyphW * k) / 2, y0 = s.y + (s.h - kGlyphH * k) / 2;
    for (int i = 0; i < chars; ++i)
        for (int row = 0; row < kGlyphH * k; ++row) {
            const uint8_t bits = glyphs[size_t(i)][row / k];
            if (!bits) continue;
            uint32_t* out = dst + size_t(y0 + row) * size_t(pitch_px) + x0 + i * kGlyphW * k;
            for (int x = 0; x < kGlyphW * k; ++x)
                if (bits & (0x80 >> (x / k))) out[x] = 0xFFFFFF;
        }
}

RowSpan draw_overlay(pc98::Frame& frame, std::string_view text) {
    if (text.empty() || frame.size() != size_t(pc98::kFrameWidth) * pc98::kFrameHeight)
        return {0, 0};
    const std::vector<const uint8_t*> glyphs = notice_glyphs(text);
    const int most = (pc98::kFrameWidth - 2 * kMargin - 2 * kPad) / kGlyphW;
    const int chars = std::min(int(glyphs.size()), most);
    const int w = chars * kGlyphW + 2 * kPad, h = kGlyphH + 2 * kPad;
    const int x0 = pc98::kFrameWidth - kMargin - w, y0 = pc98::kFrameHeight - kMargin - h;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            uint32_t& p = frame[size_t(y) * pc98::kFrameWidth + size_t(x)];
            // The mask drops bits shifted in from the neighbouring channel: 0x00FF00 becomes
            // 0x003FC0, then 0x003F00.
            p = (p >> 2) & 0x3F3F3F;  // a quarter as bright: the picture shows through
        }
    for (int i = 0; i < chars; ++i) {
        const uint8_t* glyph = glyphs[size_t(i)];
        for (int row = 0; row < kGlyphH; ++row)
            for (int bit = 0; bit < kGlyphW; ++bit)
                if (glyph[row] & (0x80 >> bit))
                    frame[size_t(y0 + kPad + row) * pc98::kFrameWidth +
                          size_t(x0 + kPad + i * kGlyphW + bit)] = 0xFFFFFF;
    }
    // The rows touched, end exclusive; {0, 0} above means none.
    return {y0, y0 + h};
}

}  // namespace host
