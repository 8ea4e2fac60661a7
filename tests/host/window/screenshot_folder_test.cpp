// Screenshots into the player's folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "host/window/screenshot_file.h"

namespace {

namespace fs = std::filesystem;

TEST(ScreenshotFolder, AMissingFolderIsMadeAndTheNameReturned) {
    const fs::path dir =
        fs::temp_directory_path() / ("seisenda-shots-" + std::to_string(::getpid()));
    // The process id keeps simultaneous runs apart, but ids are reused, so leftovers are cleared
    // first. Both `dir` and "deeper" are then missing, and the save has to make two levels.
    fs::remove_all(dir);
    const pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0x00FF00);
    auto name = host::save_screenshot(frame, (dir / "deeper").string());
    ASSERT_TRUE(name);
    EXPECT_TRUE(std::regex_match(*name, std::regex(R"(seisenda-\d{8}-\d{6}-\d{3}\.png)"))) << *name;
    EXPECT_GT(fs::file_size(dir / "deeper" / *name), 0u);
    fs::remove_all(dir);
}

TEST(ScreenshotFolder, NoFolderMeansWhereTheProgramStarted) {
    const fs::path dir = fs::temp_directory_path() / ("seisenda-cwd-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    auto name =
        host::save_screenshot(pc98::Frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0), "");
    // The working folder belongs to the whole process. It is put back before the first ASSERT,
    // which could otherwise leave the test early with later tests still inside a temporary folder.
    fs::current_path(before);
    ASSERT_TRUE(name);
    EXPECT_TRUE(fs::exists(dir / *name));
    fs::remove_all(dir);
}

TEST(ScreenshotFolder, AnUnwritablePlaceGivesNothing) {
    // A regular file stands where a folder is needed, so "sub" cannot be made below it even by
    // root.
    const fs::path file =
        fs::temp_directory_path() / ("seisenda-notadir-" + std::to_string(::getpid()));
    std::ofstream(file) << "x";
    EXPECT_FALSE(host::save_screenshot(
        pc98::Frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0), (file / "sub").string()));
    fs::remove(file);
}

}  // namespace
