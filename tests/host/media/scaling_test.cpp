// The scaling modes: where the frame goes for each window size and mode, the window a run
// opens with, and the area scaler that draws it between whole multiples.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/media/letterbox.h"

namespace {

using host::FrameRect;
using host::ScaleMode;
using host::Scaling;

constexpr Scaling kInteger{ScaleMode::Integer, 1, false}, kFit{ScaleMode::Fit, 1, false};
constexpr Scaling kInteger43{ScaleMode::Integer, 1, true}, kFit43{ScaleMode::Fit, 1, true};
constexpr Scaling kTimes1{ScaleMode::Multiple, 1, false}, kTimes3{ScaleMode::Multiple, 3, false};

struct Placed {
    int dw, dh;
    Scaling s;
    FrameRect want;
};

const Placed kPlaced[] = {
    // A 1366 x 768 laptop: once in integer mode; fit fills the height.
    {1366, 768, kInteger, {363, 184, 640, 400}},
    {1366, 768, kFit, {69, 0, 1228, 768}},
    {1366, 768, kFit43, {171, 0, 1024, 768}},
    // Full HD: twice, or the whole height.
    {1920, 1080, kInteger, {320, 140, 1280, 800}},
    {1920, 1080, kFit, {96, 0, 1728, 1080}},
    {1920, 1080, kInteger43, {320, 60, 1280, 960}},
    {1920, 1080, kFit43, {240, 0, 1440, 1080}},
    // A multiple as asked, less where it does not fit.
    {1920, 1080, kTimes1, {640, 340, 640, 400}},
    {1920, 1080, kTimes3, {320, 140, 1280, 800}},
    {2560, 1600, kTimes3, {320, 200, 1920, 1200}},
    // Exactly one times in either shape.
    {640, 400, kFit, {0, 0, 640, 400}},
    {640, 480, kInteger43, {0, 0, 640, 480}},
    {640, 480, kInteger, {0, 40, 640, 400}},
    // Smaller than one times: shrunk whole, shape kept, in every mode.
    {600, 300, kInteger, {60, 0, 480, 300}},
    {600, 300, kTimes3, {60, 0, 480, 300}},
    {320, 400, kFit43, {0, 80, 320, 240}},
    {0, 0, kFit, {0, 0, 1, 1}},
};

TEST(Scaling, EachModePlacesTheFrame) {
    for (const auto& p : kPlaced) {
        SCOPED_TRACE(std::to_string(p.dw) + "x" + std::to_string(p.dh) + " mode " +
                     std::to_string(int(p.s.mode)) + " x" + std::to_string(p.s.multiple) +
                     (p.s.four_three ? " 4:3" : " 16:10"));
        const FrameRect r = host::place_frame(p.dw, p.dh, p.s);
        EXPECT_EQ(r.x, p.want.x);
        EXPECT_EQ(r.y, p.want.y);
        EXPECT_EQ(r.w, p.want.w);
        EXPECT_EQ(r.h, p.want.h);
    }
}

// Integer scaling: the largest whole multiple that fits, centred, or shrunk whole, shape
// kept, where not even one times fits.
const Placed kWhole[] = {
    {640, 400, kInteger, {0, 0, 640, 400}},         // exactly one to one
    {1280, 800, kInteger, {0, 0, 1280, 800}},       // exactly twice
    {1279, 800, kInteger, {319, 200, 640, 400}},    // one pixel short of twice: once, centred
    {2560, 1600, kInteger, {0, 0, 2560, 1600}},     // a HiDPI drawable of a 1280 x 800 window
    {1000, 400, kInteger, {180, 0, 640, 400}},      // wide: bars left and right
    {640, 1600, kInteger, {0, 600, 640, 400}},      // tall: bars above and below
    {2560, 1080, kInteger, {640, 140, 1280, 800}},  // the height decides
    {320, 200, kInteger, {0, 0, 320, 200}},         // smaller than the frame: shrunk
    {320, 400, kInteger, {0, 100, 320, 200}},
    {1000, 200, kInteger, {340, 0, 320, 200}},
    {0, 0, kInteger, {0, 0, 1, 1}},  // a window with no area yet
};

TEST(Scaling, IntegerIsTheWholeMultipleOfTheLetterbox) {
    for (const auto& p : kWhole) {
        SCOPED_TRACE(std::to_string(p.dw) + "x" + std::to_string(p.dh));
        const FrameRect r = host::place_frame(p.dw, p.dh, p.s);
        EXPECT_EQ(r.x, p.want.x);
        EXPECT_EQ(r.y, p.want.y);
        EXPECT_EQ(r.w, p.want.w);
        EXPECT_EQ(r.h, p.want.h);
    }
}

struct Opened {
    int uw, uh;
    Scaling s;
    int w, h;
};

// Each with the notices' strip below the picture: 24 points, 96 on a 4K screen.
const Opened kOpened[] = {
    {1366, 740, kInteger, 640, 424},  // the room left after the window's frame: once
    {1366, 740, kFit, 1043, 676},     // as large as fits
    {1366, 740, kFit43, 869, 676},     {1920, 1050, kInteger, 1280, 824},
    {1920, 1050, kTimes3, 1280, 824},  // three times does not fit: twice
    {3840, 2100, kTimes3, 1920, 1296}, {1920, 1050, kTimes1, 640, 424},
    {640, 480, kInteger, 640, 424},  // a screen too small still gets one times
    {640, 480, kFit, 640, 424},
};

TEST(Scaling, TheFirstWindowSuitsTheMode) {
    for (const auto& o : kOpened) {
        SCOPED_TRACE(std::to_string(o.uw) + "x" + std::to_string(o.uh) + " mode " +
                     std::to_string(int(o.s.mode)) + (o.s.four_three ? " 4:3" : ""));
        const auto size = host::initial_window(o.s, o.uw, o.uh);
        EXPECT_EQ(size.w, o.w);
        EXPECT_EQ(size.h, o.h);
    }
    EXPECT_EQ(host::minimum_window(kInteger).h, 400);
    EXPECT_EQ(host::minimum_window(kInteger43).h, 480);
    EXPECT_EQ(host::minimum_window(kFit).w, 320);
}

struct LaidOut {
    const char* what;
    int dw, dh;
    Scaling s;
    FrameRect frame, strip;
    int text_scale;
};

const LaidOut kLaidOut[] = {
    // Full screen fit: the picture gives the strip its height and stays sharp-edged.
    {"laptop, fit", 1366, 768, kFit, {88, 0, 1190, 744}, {0, 744, 1366, 24}, 1},
    {"full HD, fit", 1920, 1080, kFit, {134, 0, 1651, 1032}, {0, 1032, 1920, 48}, 2},
    // The bars of a whole multiple already hold it.
    {"full HD, integer", 1920, 1080, kInteger, {320, 140, 1280, 800}, {0, 940, 1920, 140}, 2},
    {"laptop, integer", 1366, 768, kInteger, {363, 184, 640, 400}, {0, 584, 1366, 184}, 1},
    // The first windows: the picture moves up onto the strip it was opened with.
    {"laptop's window, fit", 1088, 704, kFit, {0, 0, 1088, 680}, {0, 680, 1088, 24}, 1},
    {"one times and its strip", 640, 424, kInteger, {0, 0, 640, 400}, {0, 400, 640, 24}, 1},
    // A multiple that fills the height is kept: no strip.
    {"two times exactly", 1280, 800, kInteger, {0, 0, 1280, 800}, {0, 800, 1280, 0}, 1},
    {"two times and 10 rows", 1280, 810, kTimes3, {0, 5, 1280, 800}, {0, 810, 1280, 0}, 1},
    // Too small for the strip at all.
    {"a sliver", 100, 20, kFit, {34, 0, 32, 20}, {0, 20, 100, 0}, 1},
};

TEST(Layout, TheNoticesGetAStripBelowThePictureWhereThereIsRoom) {
    for (const auto& l : kLaidOut) {
        SCOPED_TRACE(l.what);
        const host::Layout got = host::lay_out(l.dw, l.dh, l.s);
        for (auto [a, b] : {std::pair{got.frame, l.frame}, std::pair{got.strip, l.strip}}) {
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.w, b.w);
            EXPECT_EQ(a.h, b.h);
        }
        EXPECT_EQ(got.text_scale, l.text_scale);
    }
}

TEST(Layout, TheStripNeverOverlapsThePictureAndStaysInTheDrawable) {
    for (const Scaling& s : {kInteger, kFit, kFit43, kTimes3, kInteger43})
        for (int w : {1, 200, 640, 1000, 1366, 1920, 2560})
            for (int h : {1, 30, 400, 424, 700, 768, 800, 1080, 1600}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
                const host::Layout l = host::lay_out(w, h, s);
                EXPECT_LE(l.frame.y + l.frame.h, l.strip.y);
                EXPECT_EQ(l.strip.y + l.strip.h, h);
                EXPECT_TRUE(l.strip.h == 0 || l.strip.h >= host::notice_strip_height(h));
                EXPECT_GE(l.frame.y, 0);
                EXPECT_LE(l.frame.x + l.frame.w, std::max(w, 1));
            }
}

TEST(Layout, TheDefaultFillsMostOfCommonScreensWindowedAndFullScreen) {
    EXPECT_EQ(Scaling{}.mode, ScaleMode::Fit);
    struct Screen {
        int w, h, panel;  // the desktop's panel takes `panel` rows of the usable area
    };
    for (const Screen& sc : {Screen{1366, 768, 0}, Screen{1366, 768, 28}, Screen{1920, 1080, 0},
                             Screen{1920, 1080, 40}}) {
        SCOPED_TRACE(std::to_string(sc.w) + "x" + std::to_string(sc.h) + " panel " +
                     std::to_string(sc.panel));
        const host::Layout full = host::lay_out(sc.w, sc.h, Scaling{});
        EXPECT_GE(full.frame.h * 10, sc.h * 8);
        const host::WindowSize win = host::initial_window(Scaling{}, sc.w, sc.h - sc.panel);
        const host::Layout windowed = host::lay_out(win.w, win.h, Scaling{});
        EXPECT_GE(windowed.frame.h * 10, sc.h * 8);
        EXPECT_GT(windowed.strip.h, 0) << "the window has room for its notices";
        // and the purist's integer stays a whole multiple, bars and all
        const host::Layout integer = host::lay_out(sc.w, sc.h, kInteger);
        EXPECT_TRUE(host::whole_multiple(integer.frame));
    }
}

TEST(Layout, TheFittingMultipleIsWhatThePictureGets) {
    EXPECT_EQ(host::fitting_multiple(1366, 768, kTimes3), 1);
    EXPECT_EQ(host::fitting_multiple(1920, 1080, kTimes3), 2);
    EXPECT_EQ(host::fitting_multiple(2560, 1600, kTimes3), 3);
    EXPECT_EQ(host::fitting_multiple(1920, 1080, kInteger43), 2);
    EXPECT_EQ(host::fitting_multiple(600, 300, kInteger), 0);
}

// A frame of one colour, or of stripes one pixel wide.
std::vector<uint32_t> filled(uint32_t rgb) {
    return std::vector<uint32_t>(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, rgb);
}

std::vector<uint32_t> draw(const std::vector<uint32_t>& frame, const FrameRect& r, int bw, int bh) {
    std::vector<uint32_t> buf(size_t(bw) * size_t(bh), 0xDEADBEEF);
    host::AreaScaler(r).draw(frame.data(), 0, pc98::kFrameHeight, buf.data(), bw);
    return buf;
}

const FrameRect kRects[] = {
    {0, 0, 960, 600},    // 1.5 times
    {7, 3, 640, 480},    // 4:3 at one times: rows 1.2 times as tall
    {0, 0, 1228, 768},   // fit on a laptop
    {0, 0, 1728, 1080},  // fit on full HD
    {0, 0, 320, 200},    // half
    {0, 0, 500, 301},    // shrunk, odd sizes
};

TEST(AreaScaler, AFlatColourStaysExactlyThatColourAtEverySize) {
    for (const FrameRect& r : kRects) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        const int bw = r.x + r.w + 2, bh = r.y + r.h + 2;
        for (uint32_t rgb : {0xFFFFFFu, 0x123456u, 0x00FF00u}) {
            const auto buf = draw(filled(rgb), r, bw, bh);
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x) {
                    const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                    ASSERT_EQ(buf[size_t(y) * bw + x], inside ? rgb : 0xDEADBEEFu) << x << "," << y;
                }
        }
    }
}

TEST(AreaScaler, WholeMultiplesAreNearestNeighbourExactly) {
    std::vector<uint32_t> frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    for (FrameRect r :
         {FrameRect{0, 0, 640, 400}, FrameRect{0, 0, 1280, 800}, FrameRect{5, 1, 1920, 1200}}) {
        std::vector<uint32_t> a(size_t(r.x + r.w) * size_t(r.y + r.h), 0), b = a;
        host::AreaScaler(r).draw(frame.data(), 0, pc98::kFrameHeight, a.data(), r.x + r.w);
        host::draw_frame_rows(frame.data(), 0, pc98::kFrameHeight, r, b.data(), r.x + r.w);
        EXPECT_TRUE(a == b) << r.w << "x" << r.h;
    }
}

// Along one row (or column) of the buffer: the longest run of pixels that are neither the
// stripes' white nor black.
int longest_blend(const std::vector<uint32_t>& buf, int start, int step, int n) {
    int run = 0, longest = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t v = buf[size_t(start + i * step)];
        run = (v == 0xFFFFFFu || v == 0) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(AreaScaler, EnlargedEdgesBlendAtMostOnePixel) {
    // Two-pixel stripes both ways: every border between frame pixels is an edge.
    std::vector<uint32_t> frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
    for (int y = 0; y < pc98::kFrameHeight; ++y)
        for (int x = 0; x < pc98::kFrameWidth; ++x)
            frame[size_t(y) * pc98::kFrameWidth + x] = ((x / 2 + y / 2) % 2) ? 0xFFFFFFu : 0;
    for (const FrameRect& r : {kRects[0], kRects[1], kRects[2], kRects[3]}) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        const int bw = r.x + r.w, bh = r.y + r.h;
        const auto buf = draw(frame, r, bw, bh);
        EXPECT_LE(longest_blend(buf, (r.y + r.h / 2) * bw + r.x, 1, r.w), 1);
        EXPECT_LE(longest_blend(buf, r.y * bw + r.x + r.w / 3, bw, r.h), 1);
        // and mostly sharp: at least half the pixels are pure
        int pure = 0;
        for (int x = 0; x < r.w; ++x) {
            uint32_t v = buf[size_t(r.y + r.h / 2) * bw + r.x + x];
            pure += v == 0 || v == 0xFFFFFFu;
        }
        EXPECT_GE(pure * 2, r.w);
    }
}

TEST(AreaScaler, ShrunkLinesOfOnePixelAreNeverLost) {
    // Nearest neighbour at half size drops every other row; text would lose its strokes.
    for (const FrameRect& r : {kRects[4], kRects[5]}) {
        for (int line = 0; line < pc98::kFrameHeight; line += 37) {
            auto frame = filled(0);
            std::fill_n(frame.begin() + line * pc98::kFrameWidth, pc98::kFrameWidth, 0xFFFFFFu);
            const auto buf = draw(frame, r, r.w, r.h);
            bool seen = false;
            for (int y = 0; y < r.h; ++y) seen |= (buf[size_t(y) * r.w + 10] & 0xFF) >= 0x60;
            EXPECT_TRUE(seen) << "row " << line << " at " << r.w << "x" << r.h;
        }
    }
}

TEST(AreaScaler, ABandDrawnAloneMatchesTheWholeFrameDrawn) {
    // A band of rows redrawn after a change must leave the buffer as a whole redraw would,
    // and touch only the rows it reports.
    std::vector<uint32_t> before(size_t(pc98::kFrameWidth) * pc98::kFrameHeight), after;
    for (size_t i = 0; i < before.size(); ++i) before[i] = uint32_t(i * 40503u) & 0xFFFFFF;
    after = before;
    for (int y = 100; y < 103; ++y)
        for (int x = 0; x < pc98::kFrameWidth; ++x)
            after[size_t(y) * pc98::kFrameWidth + x] ^= 0x808080;
    for (const FrameRect& r : kRects) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        const int bw = r.x + r.w, bh = r.y + r.h;
        const host::AreaScaler scaler(r);
        std::vector<uint32_t> band(size_t(bw) * bh, 0), whole = band;
        scaler.draw(before.data(), 0, pc98::kFrameHeight, band.data(), bw);
        const auto untouched = band;
        const host::RowSpan rows = scaler.draw(after.data(), 100, 103, band.data(), bw);
        scaler.draw(after.data(), 0, pc98::kFrameHeight, whole.data(), bw);
        EXPECT_TRUE(band == whole);
        for (int y = 0; y < bh; ++y) {
            if (y >= rows.first && y < rows.last) continue;
            ASSERT_TRUE(std::equal(band.begin() + y * bw, band.begin() + (y + 1) * bw,
                                   untouched.begin() + y * bw))
                << "row " << y << " outside " << rows.first << ".." << rows.last;
        }
    }
}

TEST(PlaceScaler, OnlyWhatChangedIsDrawnAndTheBufferEndsAsAWholeDraw) {
    std::vector<uint32_t> pixels(size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 40503u) & 0xFFFFFF;
    const pc98::Frame before(pixels.begin(), pixels.end());
    for (const FrameRect& r :
         {FrameRect{3, 2, 1088, 680}, FrameRect{0, 0, 1280, 800}, FrameRect{0, 0, 500, 301}}) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        const int bw = r.x + r.w, bh = r.y + r.h;
        std::vector<uint32_t> buf(size_t(bw) * size_t(bh), 0);
        host::PlaceScaler scaler;
        scaler.draw(before, 0, pc98::kFrameHeight, r, buf.data(), bw);
        // Rows marked but the same: nothing drawn.
        auto b = scaler.draw_changed(before, 10, 20, r, buf.data(), bw);
        EXPECT_GE(b.first, b.last);
        // A few pixels of rows 100 and 101 change, and pixel 0 and 639 of row 300.
        pc98::Frame after = before;
        for (int x = 200; x < 204; ++x) after[size_t(100) * pc98::kFrameWidth + x] ^= 0xFFFFFF;
        after[size_t(101) * pc98::kFrameWidth + 230] ^= 0x808080;
        after[size_t(300) * pc98::kFrameWidth] ^= 0xFFFFFF;
        after[size_t(300) * pc98::kFrameWidth + 639] ^= 0xFFFFFF;
        const auto untouched = buf;
        b = scaler.draw_changed(after, 100, 102, r, buf.data(), bw);
        if (r.w == 1088) {  // between multiples: the columns around 200..230 only
            EXPECT_GT(b.left, r.x + 200);
            EXPECT_LT(b.right, r.x + 240 * 1088 / 640);
        }
        auto c = scaler.draw_changed(after, 300, 301, r, buf.data(), bw);
        EXPECT_EQ(c.left, r.x);
        EXPECT_EQ(c.right, r.x + r.w);
        // The buffer is what a whole draw of the new frame gives, and outside the bands as
        // it was.
        std::vector<uint32_t> whole(buf.size(), 0);
        host::PlaceScaler fresh;
        fresh.draw(after, 0, pc98::kFrameHeight, r, whole.data(), bw);
        EXPECT_TRUE(buf == whole);
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                const bool in = (y >= b.first && y < b.last && x >= b.left && x < b.right) ||
                                (y >= c.first && y < c.last && x >= c.left && x < c.right);
                if (!in) {
                    ASSERT_EQ(buf[size_t(y) * bw + x], untouched[size_t(y) * bw + x])
                        << x << "," << y;
                }
            }
        // Forgotten (a new buffer): the rows are drawn whatever they hold.
        scaler.forget();
        b = scaler.draw_changed(after, 10, 20, r, buf.data(), bw);
        EXPECT_LT(b.first, b.last);
    }
}

}  // namespace
