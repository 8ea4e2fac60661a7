// The window's own notices: in the letterbox's strip, and over the frame where there is none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc98/charrom.h"
#include "host/window/overlay.h"

namespace {

constexpr uint32_t kPaint = 0x808080;

TEST(NoticeGlyphs, UTF8ComesOutAsOneGlyphACharacter) {
    const uint8_t* q = pc98::charrom::half('?');
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> want;  // a character each, or -1 for the dash, -2 for '?'
    };
    const Case cases[] = {
        {"ASCII", "Ab 1", {'A', 'b', ' ', '1'}},
        {"an em dash", "a\u2014b", {'a', -1, 'b'}},
        {"other characters", "\u00e9\u00d7x", {-2, -2, 'x'}},
        {"a stray Latin-1 byte", "a\xE9", {'a', -2}},
        {"a cut-off sequence", "\xE2\x80", {-2, -2}},
        {"bytes no UTF-8 begins with", "\xF8\xC0\x80", {-2, -2, -2}},
        {"a control character", "\t", {-2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto glyphs = host::notice_glyphs(c.text);
        ASSERT_EQ(glyphs.size(), c.want.size());
        for (size_t i = 0; i < glyphs.size(); ++i) {
            if (c.want[i] == -2) EXPECT_EQ(glyphs[i], q) << i;
            else if (c.want[i] >= 0) EXPECT_EQ(glyphs[i], pc98::charrom::half(uint8_t(c.want[i])));
            else {  // a rule through the middle, the cell's whole width
                EXPECT_EQ(glyphs[i][7], 0xFF);
                EXPECT_EQ(glyphs[i][0], 0);
            }
        }
    }
}

// A buffer of w x h painted grey, and the notice drawn into it.
struct Drawn {
    int w, h;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

Drawn drawn(int w, int h, const host::Layout& l, const std::string& text) {
    Drawn d{w, h, std::vector<uint32_t>(size_t(w) * size_t(h), kPaint)};
    host::draw_notice(d.px.data(), w, l, text);
    return d;
}

TEST(Notice, TheTextIsCentredInTheStripAndNothingOutsideItChanges) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const host::Layout l{{0, 0, 300, 100}, {10, 100, 280, 24 * scale}, scale};
        const Drawn d = drawn(300, 100 + 24 * scale, l, "Paused");
        const int gw = 8 * scale, gh = 16 * scale;
        const int x0 = 10 + (280 - 6 * gw) / 2, y0 = 100 + (24 * scale - gh) / 2;
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x) {
                const bool in_strip = x >= 10 && x < 290 && y >= 100;
                if (!in_strip) ASSERT_EQ(d.at(x, y), kPaint) << x << "," << y;
                else ASSERT_TRUE(d.at(x, y) == 0 || d.at(x, y) == 0xFFFFFF) << x << "," << y;
            }
        // The first letter pixel for pixel, each glyph pixel `scale` wide and tall.
        const uint8_t* p = pc98::charrom::half('P');
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x)
                ASSERT_EQ(d.at(x0 + x, y0 + y) == 0xFFFFFF,
                          (p[y / scale] & (0x80 >> (x / scale))) != 0)
                    << x << "," << y;
        // Nothing lit left of the text.
        for (int y = 100; y < d.h; ++y)
            for (int x = 10; x < x0; ++x) ASSERT_EQ(d.at(x, y), 0u);
    }
}

TEST(Notice, ALongLineIsCutToWholeGlyphsAndALowStripIsOnlyCleared) {
    // 100 glyphs into a strip 200 wide: 24 fit between the paddings, and nothing is drawn
    // past the strip's right edge.
    const host::Layout l{{0, 0, 220, 50}, {0, 50, 200, 24}, 1};
    const Drawn d = drawn(220, 74, l, std::string(100, 'W'));
    bool lit_last = false;
    for (int y = 50; y < 74; ++y) {
        for (int x = 200; x < 220; ++x) ASSERT_EQ(d.at(x, y), kPaint);
        for (int x = 4 + 23 * 8; x < 4 + 24 * 8; ++x) lit_last |= d.at(x, y) == 0xFFFFFF;
        for (int x = 4 + 24 * 8; x < 200; ++x) ASSERT_EQ(d.at(x, y), 0u);
    }
    EXPECT_TRUE(lit_last);

    const host::Layout low{{0, 0, 100, 50}, {0, 50, 100, 10}, 1};
    const Drawn e = drawn(100, 60, low, "Paused");
    for (int y = 50; y < 60; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(e.at(x, y), 0u);

    const host::Layout none{{0, 0, 100, 50}, {0, 50, 100, 0}, 1};
    const Drawn f = drawn(100, 50, none, "Paused");
    for (uint32_t v : f.px) ASSERT_EQ(v, kPaint);
}

TEST(Overlay, TextSitsInADimmedBandAtTheBottomRightAndNothingElseChanges) {
    pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, kPaint);
    const pc98::Frame before = frame;
    const host::RowSpan rows = host::draw_overlay(frame, "Paused");
    EXPECT_EQ(rows.first, pc98::kFrameHeight - 8 - 24);
    EXPECT_EQ(rows.last, pc98::kFrameHeight - 8);
    // The band: 6 glyphs and the padding, 8 pixels in from the right and the bottom; the
    // rows of the game's title and score lines are left alone.
    const int x0 = pc98::kFrameWidth - 8 - (6 * 8 + 8), y0 = rows.first;
    for (int y = 0; y < pc98::kFrameHeight; ++y)
        for (int x = 0; x < pc98::kFrameWidth; ++x) {
            const size_t i = size_t(y) * pc98::kFrameWidth + x;
            const bool in_band = x >= x0 && x < pc98::kFrameWidth - 8 && y >= y0 && y < y0 + 24;
            if (!in_band) ASSERT_EQ(frame[i], before[i]) << x << "," << y;
            else ASSERT_TRUE(frame[i] == 0x202020 || frame[i] == 0xFFFFFF) << x << "," << y;
        }
    const uint8_t* p = pc98::charrom::half('P');
    for (int row = 0; row < 16; ++row)
        for (int bit = 0; bit < 8; ++bit) {
            const uint32_t v =
                frame[size_t(y0 + 4 + row) * pc98::kFrameWidth + size_t(x0 + 4 + bit)];
            EXPECT_EQ(v == 0xFFFFFF, (p[row] & (0x80 >> bit)) != 0) << row << "," << bit;
        }
}

TEST(Overlay, ALongLineIsCutAtTheFrameAndOddBytesShowAsQuestionMarks) {
    pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0);
    const host::RowSpan rows = host::draw_overlay(frame, std::string(200, '\xE9'));
    // Cut to what fits between the margins: 77 glyphs from x 12.
    const uint8_t* q = pc98::charrom::half('?');
    int row = 0;
    while (!q[row]) ++row;
    bool lit = false;
    for (int bit = 0; bit < 8; ++bit)
        lit |= frame[size_t(rows.first + 4 + row) * pc98::kFrameWidth + 12 + bit] == 0xFFFFFF;
    EXPECT_TRUE(lit);
    EXPECT_EQ(host::draw_overlay(frame, "").last, 0);
}

}  // namespace
