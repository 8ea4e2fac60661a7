// The window's own messages over the picture.
#include <gtest/gtest.h>

#include "host/charrom.h"
#include "host/window/overlay.h"

namespace {

TEST(Overlay, TextSitsInADimmedBandAtTheTopRightAndNothingElseChanges) {
    host::Frame frame(size_t(host::kFrameWidth) * host::kFrameHeight, 0x808080);
    const host::Frame before = frame;
    const host::RowSpan rows = host::draw_overlay(frame, "Paused");
    EXPECT_EQ(rows.first, 8);
    EXPECT_EQ(rows.last, 8 + 16 + 8);
    // The band: 6 glyphs and the padding, 8 pixels in from the right.
    const int x0 = host::kFrameWidth - 8 - (6 * 8 + 8), y0 = 8;
    for (int y = 0; y < host::kFrameHeight; ++y)
        for (int x = 0; x < host::kFrameWidth; ++x) {
            const size_t i = size_t(y) * host::kFrameWidth + x;
            const bool in_band = x >= x0 && x < host::kFrameWidth - 8 && y >= y0 && y < y0 + 24;
            if (!in_band) ASSERT_EQ(frame[i], before[i]) << x << "," << y;
            else ASSERT_TRUE(frame[i] == 0x202020 || frame[i] == 0xFFFFFF) << x << "," << y;
        }
    // The first letter's glyph, pixel for pixel.
    const uint8_t* p = host::charrom::half('P');
    for (int row = 0; row < 16; ++row)
        for (int bit = 0; bit < 8; ++bit) {
            const uint32_t v =
                frame[size_t(y0 + 4 + row) * host::kFrameWidth + size_t(x0 + 4 + bit)];
            EXPECT_EQ(v == 0xFFFFFF, (p[row] & (0x80 >> bit)) != 0) << row << "," << bit;
        }
}

TEST(Overlay, ALongLineIsCutAtTheFrameAndOddBytesShowAsQuestionMarks) {
    host::Frame frame(size_t(host::kFrameWidth) * host::kFrameHeight, 0);
    host::draw_overlay(frame, std::string(200, '\xE9'));
    // Cut to what fits between the margins: 77 glyphs from x 12.
    const uint8_t* q = host::charrom::half('?');
    int row = 0;
    while (!q[row]) ++row;
    bool lit = false;
    for (int bit = 0; bit < 8; ++bit)
        lit |= frame[size_t(12 + row) * host::kFrameWidth + 12 + bit] == 0xFFFFFF;
    EXPECT_TRUE(lit);
    EXPECT_EQ(host::draw_overlay(frame, "").last, 0);
}

}  // namespace
