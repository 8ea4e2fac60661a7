/*
 * Checks the name a screenshot gets, then writes a small-patterned frame as a PNG and reads it
 * back to compare its size and its first and last pixels. Failure is tested both by place and by
 * frame size.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "host/window/screenshot_file.h"
#include "pc98/frame.h"
#include "support/folder_test.h"
#include "support/png_pixels.h"

namespace {

using ScreenshotFile = testing_support::FolderTest;

TEST_F(ScreenshotFile, TheNameSaysWhen) {
    EXPECT_TRUE(std::regex_match(host::screenshot_name(),
                                 std::regex(R"(seisenda-\d{8}-\d{6}-\d{3}\.png)")));
}

TEST_F(ScreenshotFile, ThePngHoldsTheFramesPixels) {
    pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0);
    frame[0] = 0xFF0000;  // red, top left
    frame[1] = 0x00FF00;
    frame[2] = 0x0000FF;
    frame[frame.size() - 1] = 0x123456;  // bottom right
    ASSERT_TRUE(host::write_frame_png(frame, path("shot.png")));

    const auto image = testing_support::read_png_rgb(path("shot.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640u);
    EXPECT_EQ(image->height, 400u);
    const std::vector<uint8_t>& rgb = image->rgb;
    // Three bytes a pixel, red first: 0xFF0000 must read back as 255, 0, 0, so swapped channels
    // would show here.
    EXPECT_EQ(
        (std::vector<int>{rgb[0], rgb[1], rgb[2], rgb[3], rgb[4], rgb[5], rgb[6], rgb[7], rgb[8]}),
        (std::vector<int>{255, 0, 0, 0, 255, 0, 0, 0, 255}));
    // The last pixel's red byte: 640 x 400 x 3 is 768000 bytes, so index 767997.
    size_t last = rgb.size() - 3;
    EXPECT_EQ((std::vector<int>{rgb[last], rgb[last + 1], rgb[last + 2]}),
              (std::vector<int>{0x12, 0x34, 0x56}));
}

TEST_F(ScreenshotFile, AnUnwritablePlaceIsReported) {
    pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0);
    EXPECT_FALSE(host::write_frame_png(frame, "/nonexistent-folder/shot.png"));
    // The folder exists here, so the refusal comes from the frame's ten pixels.
    EXPECT_FALSE(host::write_frame_png(pc98::Frame(10, 0), path("bad-size.png")));
}

}  // namespace
