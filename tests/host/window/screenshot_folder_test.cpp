// Screenshots into the player's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "host/window/screenshot_file.h"
#include "support/folder_test.h"

namespace {

namespace fs = std::filesystem;

using ScreenshotFolder = testing_support::FolderTest;

TEST_F(ScreenshotFolder, AMissingFolderIsMadeAndTheNameReturned) {
    // Two levels are missing, so making only the last one would fail.
    const fs::path missing = dir / "missing" / "deeper";
    const pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0x00FF00);
    auto name = host::save_screenshot(frame, missing.string());
    ASSERT_TRUE(name);
    // The whole string has to match, so the name comes back without its folder.
    EXPECT_TRUE(std::regex_match(*name, std::regex(R"(seisenda-\d{8}-\d{6}-\d{3}\.png)"))) << *name;
    EXPECT_GT(fs::file_size(missing / *name), 0u);
}

TEST_F(ScreenshotFolder, NoFolderMeansWhereTheProgramStarted) {
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    auto name =
        host::save_screenshot(pc98::Frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0), "");
    // The working folder belongs to the whole process, so it is put back before the ASSERT, which
    // would leave the test early and strand later ones in the temporary folder.
    fs::current_path(before);
    ASSERT_TRUE(name);
    EXPECT_TRUE(fs::exists(dir / *name));
}

TEST_F(ScreenshotFolder, AnUnwritablePlaceGivesNothing) {
    const fs::path file = dir / "not-a-folder";
    // A plain file stands where a parent folder would be needed, so the folder cannot be made
    // whatever the user's permissions.
    std::ofstream(file) << "x";
    EXPECT_FALSE(host::save_screenshot(
        pc98::Frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0), (file / "sub").string()));
}

}  // namespace
