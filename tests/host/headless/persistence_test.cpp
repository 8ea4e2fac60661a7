// The picture's phosphor glow: a pixel lit a monitor frame ago still shows where the picture
// is black now, so the paddle, which the play loop erases and draws again a step on, shows
// whole in nearly every displayed frame; --persistence off gives the raw picture.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "pc98/afterglow.h"
#include "pc98/frame.h"
#include "host/headless/headless.h"
#include "pc98/machine.h"
#include "support/png_pixels.h"
#include "support/temp_folder.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000;

uint32_t at(const pc98::Frame& f, int x, int y) {
    return f[size_t(y) * pc98::kFrameWidth + size_t(x)];
}

TEST(Persistence, APixelBlackNowShowsWhatItWasAMonitorFrameAgo) {
    pc98::Machine m;
    m.lio().set_pixel(10, 5, 7);  // white, then erased
    m.lio().set_pixel(20, 5, 4);  // green, then red
    const pc98::Planes before = pc98::planes_of(m);
    m.lio().set_pixel(10, 5, 0);
    m.lio().set_pixel(20, 5, 2);
    m.lio().set_pixel(30, 5, 7);  // lit only now

    pc98::Frame glowing, raw;
    pc98::compose_frame(m, glowing, &before);
    pc98::compose_frame(m, raw, nullptr);
    EXPECT_EQ(at(glowing, 10, 5), kWhite) << "still glowing";
    EXPECT_EQ(at(raw, 10, 5), 0u);
    EXPECT_EQ(at(glowing, 20, 5), kRed) << "a lit pixel shows its colour of now";
    EXPECT_EQ(at(glowing, 30, 5), kWhite);
    EXPECT_EQ(at(glowing, 11, 5), 0u);
    EXPECT_EQ(at(glowing, 10, 6), 0u);

    // Planes of another line mode are not this picture's past: no glow from them.
    pc98::Planes other = before;
    other.lines = 200;
    pc98::compose_frame(m, glowing, &other);
    EXPECT_EQ(at(glowing, 10, 5), 0u);
}

TEST(Persistence, AnAfterglowSamplesEachPictureAMonitorFrameEarlier) {
    pc98::Machine m;
    pc98::Afterglow glow;
    glow.expect(100'000'000);
    glow.expect(100'000'000);  // the same time again: one sample
    glow.expect(110'000'000);
    EXPECT_EQ(glow.next_sample_ns(), 100'000'000 - pc98::kMonitorFrameNs);
    m.idle_for(100'000'000 - pc98::kMonitorFrameNs);
    m.lio().set_pixel(1, 1, 7);
    glow.take_due(m);  // the sample for 100 ms, with the pixel
    EXPECT_EQ(glow.next_sample_ns(), 110'000'000 - pc98::kMonitorFrameNs);
    m.lio().set_pixel(1, 1, 0);
    m.idle_for(10'000'000);
    glow.take_due(m);  // the sample for 110 ms, without it
    const pc98::Planes* p = glow.glow_for(110'000'000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bytes[80 + 0] & 0x40, 0) << "the later sample has the pixel black";
    EXPECT_EQ(glow.glow_for(100'000'000), nullptr) << "an earlier picture's sample is gone";
}

// A copy (a host's snapshot of every frame) shares the samples taken: the original going on,
// dropping samples and taking new ones into buffers it reuses, leaves the copy's as they were.
TEST(Persistence, ACopyOfAnAfterglowKeepsItsSamplesWhileTheOriginalGoesOn) {
    pc98::Machine m;
    pc98::Afterglow glow;
    const int64_t frame = 16'666'667;
    for (int k = 1; k <= 6; ++k) glow.expect(k * frame + pc98::kMonitorFrameNs);
    m.idle_for(frame);
    m.lio().set_pixel(1, 1, 7);
    glow.take_due(m);  // the sample for frame 1, with the pixel
    const pc98::Afterglow copy = glow;
    m.lio().set_pixel(1, 1, 0);  // black in every later sample
    for (int k = 2; k <= 6; ++k) {
        m.idle_for(frame);
        glow.take_due(m);
        ASSERT_NE(glow.glow_for(k * frame + pc98::kMonitorFrameNs), nullptr);
    }
    pc98::Afterglow kept = copy;
    const pc98::Planes* p = kept.glow_for(frame + pc98::kMonitorFrameNs);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->bytes[80 + 0] & 0x40, 0) << "the copy's sample still has the pixel lit";
}

// The rightmost run of at least 32 white pixels on the paddle's row (190 of 200 lines, shown on
// frame row 380): its right end, or -1 when the paddle is not whole.
int paddle_right_end(const std::vector<uint32_t>& f) {
    int run = 0, end = -1;
    for (int x = 0; x < pc98::kFrameWidth; ++x) {
        run = f[size_t(380) * pc98::kFrameWidth + size_t(x)] == kWhite ? run + 1 : 0;
        if (run >= 32) end = x;
    }
    return end;
}

TEST(Persistence, WithAKeyHeldThePaddleShowsWholeInNearlyEveryDisplayedFrame) {
    struct Case {
        const char* persistence;
        double at_least, at_most;  // of the displayed frames with the paddle whole
    };
    // Without the glow the paddle is gone about a third of the time.
    const Case cases[] = {{"on", 0.95, 1.0}, {"off", 0.0, 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.persistence);
        testing_support::TempFolder dir;
        // LEFT takes the paddle to the left wall; then RIGHT is held, and a virtual second
        // of monitor frames is snapped while it crosses (507 pixels of the field's 608).
        std::string script =
            "epoch 1000000\n0.5 tap RETURN\n0.6 down LEFT\n1.5 up LEFT\n1.5 down RIGHT\n";
        const int64_t first = 1'550'000'000;
        const int frames = int(1'000'000'000 / pc98::kMonitorFrameNs);
        std::vector<std::string> snaps;
        for (int i = 0; i < frames; ++i) {
            snaps.push_back((dir.base() / ("f" + std::to_string(i) + ".png")).string());
            const int64_t t = first + int64_t(i) * pc98::kMonitorFrameNs;
            script += std::to_string(t / 1'000'000'000) + "." +
                      std::string(9 - std::to_string(t % 1'000'000'000).size(), '0') +
                      std::to_string(t % 1'000'000'000) + " snap " + snaps.back() + "\n";
        }
        script += "2.7 quit\n";
        std::ofstream((dir.base() / "s.txt").string()) << script;
        host::Options o;
        o.headless = true;
        o.script = (dir.base() / "s.txt").string();
        o.persistence = std::string(c.persistence) == "on";
        ASSERT_EQ(host::run_headless(o, [] { prog::main(); }), 124);

        int whole = 0;
        std::vector<std::pair<double, int>> ends;  // (seconds, right end) of whole paddles
        for (int i = 0; i < frames; ++i) {
            auto f = testing_support::read_png_xrgb(snaps[size_t(i)]);
            ASSERT_EQ(f.size(), size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
            int end = paddle_right_end(f);
            if (end < 0) continue;
            ++whole;
            ends.emplace_back(double(i) * double(pc98::kMonitorFrameNs) / 1e9, end);
        }
        const double share = double(whole) / frames;
        EXPECT_GE(share, c.at_least);
        EXPECT_LE(share, c.at_most);
        if (std::string(c.persistence) != "on") continue;
        // The paddle moves right at about 507 pixels a second: a least-squares slope.
        ASSERT_GE(ends.size(), 10u);
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (auto [t, x] : ends) sx += t, sy += x, sxx += t * t, sxy += t * x;
        const double n = double(ends.size());
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        EXPECT_NEAR(slope, 507.0, 507.0 * 0.05) << "pixels a second";
    }
}

}  // namespace
