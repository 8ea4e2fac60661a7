/*
 * Checks the screenshot writer by what it leaves behind: the generated name is matched against a
 * pattern, and a PNG made from a frame with a few known pixels is read back through libpng and
 * compared. Failure is reported as a false result, tried with a folder that does not exist and
 * with a frame of the wrong size.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "pc98/frame.h"
#include "host/window/screenshot_file.h"

namespace {

TEST(ScreenshotFile, TheNameSaysWhen) {
    EXPECT_TRUE(std::regex_match(host::screenshot_name(),
                                 std::regex(R"(seisenda-\d{8}-\d{6}-\d{3}\.png)")));
}

TEST(ScreenshotFile, ThePngHoldsTheFramesPixels) {
    pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0);
    frame[0] = 0xFF0000;  // red, top left
    frame[1] = 0x00FF00;
    frame[2] = 0x0000FF;
    frame[frame.size() - 1] = 0x123456;  // bottom right
    auto path = std::filesystem::temp_directory_path() / "seisenda-window-shot-test.png";
    ASSERT_TRUE(host::write_frame_png(frame, path.string()));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.string().c_str()));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 400u);
    // Asks libpng for three bytes a pixel in red, green, blue order, so 0x123456 comes back as
    // 0x12, 0x34, 0x56.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    std::filesystem::remove(path);
    EXPECT_EQ(
        (std::vector<int>{rgb[0], rgb[1], rgb[2], rgb[3], rgb[4], rgb[5], rgb[6], rgb[7], rgb[8]}),
        (std::vector<int>{255, 0, 0, 0, 255, 0, 0, 0, 255}));
    size_t last = rgb.size() - 3;
    EXPECT_EQ((std::vector<int>{rgb[last], rgb[last + 1], rgb[last + 2]}),
              (std::vector<int>{0x12, 0x34, 0x56}));
}

TEST(ScreenshotFile, AnUnwritablePlaceIsReported) {
    pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0);
    EXPECT_FALSE(host::write_frame_png(frame, "/nonexistent-folder/shot.png"));
    // Here the frame is at fault: ten pixels where 640 x 400 are needed.
    EXPECT_FALSE(host::write_frame_png(pc98::Frame(10, 0), "/tmp/seisenda-bad-size.png"));
}

}  // namespace
