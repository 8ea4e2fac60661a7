#include "host/window/overlay.h"

#include <algorithm>

#include "host/charrom.h"

namespace host {

namespace {
constexpr int kMargin = 8;  // from the frame's edges
constexpr int kPad = 4;     // around the text
constexpr int kGlyphW = 8, kGlyphH = 16;
}  // namespace

RowSpan draw_overlay(Frame& frame, std::string_view text) {
    if (text.empty() || frame.size() != size_t(kFrameWidth) * kFrameHeight) return {0, 0};
    const int most = (kFrameWidth - 2 * kMargin - 2 * kPad) / kGlyphW;
    const int chars = std::min(int(text.size()), most);
    const int w = chars * kGlyphW + 2 * kPad, h = kGlyphH + 2 * kPad;
    const int x0 = kFrameWidth - kMargin - w, y0 = kMargin;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            uint32_t& p = frame[size_t(y) * kFrameWidth + size_t(x)];
            p = (p >> 2) & 0x3F3F3F;  // a quarter as bright: the picture shows through
        }
    for (int i = 0; i < chars; ++i) {
        const uint8_t c = uint8_t(text[size_t(i)]);
        const uint8_t* glyph = charrom::half(c >= 0x20 && c < 0x7F ? c : '?');
        for (int row = 0; row < kGlyphH; ++row)
            for (int bit = 0; bit < kGlyphW; ++bit)
                if (glyph[row] & (0x80 >> bit))
                    frame[size_t(y0 + kPad + row) * kFrameWidth +
                          size_t(x0 + kPad + i * kGlyphW + bit)] = 0xFFFFFF;
    }
    return {y0, y0 + h};
}

}  // namespace host
