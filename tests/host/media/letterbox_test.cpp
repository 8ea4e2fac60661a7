#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/media/letterbox.h"
#include "pc98/frame.h"

namespace {

using host::frame_point;

// The frame at the largest whole multiple that fits, as a window's integer scaling places it.
host::FrameRect whole_fit(int dw, int dh) {
    return host::place_frame(dw, dh, host::Scaling{host::ScaleMode::Integer, 1, false});
}

TEST(Letterbox, WindowPointsMapThroughTheLetterbox) {
    // A 1920 x 1080 window, frame at twice from (320, 140).
    auto r = whole_fit(1920, 1080);
    auto p = frame_point(r, 1920, 1080, 1920, 1080, 320, 140);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    p = frame_point(r, 1920, 1080, 1920, 1080, 320 + 2 * 100 + 1, 140 + 2 * 50 + 1);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    p = frame_point(r, 1920, 1080, 1920, 1080, 1599, 939);  // the last pixel
    EXPECT_EQ(p.x, 639);
    EXPECT_EQ(p.y, 399);
    // On the bars: held at the frame's edge.
    p = frame_point(r, 1920, 1080, 1920, 1080, 10, 1070);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 399);
    p = frame_point(r, 1920, 1080, 1920, 1080, 1900, 5);
    EXPECT_EQ(p.x, 639);
    EXPECT_EQ(p.y, 0);
}

TEST(Letterbox, HiDpiWindowPointsAreScaledToDrawablePixels) {
    // 640 x 400 points on a 1280 x 800 drawable: the frame at twice fills it.
    auto r = whole_fit(1280, 800);
    auto p = frame_point(r, 640, 400, 1280, 800, 320.5, 200.5);
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 200);
}

// A frame whose every pixel tells where it is: (row << 12) | column.
std::vector<uint32_t> numbered_frame() {
    std::vector<uint32_t> f(size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
    for (int y = 0; y < pc98::kFrameHeight; ++y)
        for (int x = 0; x < pc98::kFrameWidth; ++x)
            f[size_t(y) * pc98::kFrameWidth + size_t(x)] = uint32_t(y << 12 | x);
    return f;
}

struct Scaled {
    int dw, dh;
};

TEST(Letterbox, ABandOfRowsIsDrawnAtItsPlaceAndScale) {
    const auto frame = numbered_frame();
    for (Scaled size : {Scaled{640, 400}, Scaled{1920, 1080}, Scaled{1000, 700}, Scaled{320, 200},
                        Scaled{900, 500}}) {
        SCOPED_TRACE(std::to_string(size.dw) + "x" + std::to_string(size.dh));
        const auto r = whole_fit(size.dw, size.dh);
        std::vector<uint32_t> buf(size_t(size.dw) * size_t(size.dh), 0xDEADBEEF);
        auto rows = host::draw_frame_rows(frame.data(), 100, 102, r, buf.data(), size.dw);
        // Exactly the buffer rows that show frame rows 100 and 101, nothing outside the frame.
        for (int y = 0; y < size.dh; ++y) {
            const bool in_band = y >= rows.first && y < rows.last;
            for (int x = 0; x < size.dw; ++x) {
                uint32_t v = buf[size_t(y) * size_t(size.dw) + size_t(x)];
                const bool in_frame = x >= r.x && x < r.x + r.w;
                if (!in_band || !in_frame) {
                    ASSERT_EQ(v, 0xDEADBEEFu) << x << "," << y;
                    continue;
                }
                const int fy = (y - r.y) * pc98::kFrameHeight / r.h;
                const int fx = (x - r.x) * pc98::kFrameWidth / r.w;
                ASSERT_GE(fy, 100);
                ASSERT_LT(fy, 102);
                ASSERT_EQ(v, uint32_t(fy << 12 | fx)) << x << "," << y;
            }
        }
        EXPECT_EQ(rows.last - rows.first, std::max(1, 2 * r.h / pc98::kFrameHeight));
    }
}

TEST(Letterbox, TheWholeFrameFillsItsRectangle) {
    const auto frame = numbered_frame();
    const auto r = whole_fit(1280, 800);
    std::vector<uint32_t> buf(1280 * 800, 0);
    auto rows = host::draw_frame_rows(frame.data(), 0, pc98::kFrameHeight, r, buf.data(), 1280);
    EXPECT_EQ(rows.first, 0);
    EXPECT_EQ(rows.last, 800);
    EXPECT_EQ(buf[0], 0u);
    EXPECT_EQ(buf[1280 * 799 + 1279], uint32_t(399 << 12 | 639));
    EXPECT_EQ(buf[1280 * 2 + 2], uint32_t(1 << 12 | 1));
}

}  // namespace
