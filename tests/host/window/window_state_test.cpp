// The window's size, place and full screen kept between runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/window/window_state.h"

namespace {

namespace fs = std::filesystem;

class WindowStateFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("seisenda-state-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        path_ = (dir_ / "seisenda" / "window").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string path_;
};

TEST_F(WindowStateFile, WhatIsWrittenIsReadBackAndTheFolderIsMade) {
    const host::WindowState s{-20, 35, 1228, 768, true};
    ASSERT_TRUE(host::write_window_state(path_, s));
    auto back = host::read_window_state(path_, 640, 400);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, -20);
    EXPECT_EQ(back->y, 35);
    EXPECT_EQ(back->w, 1228);
    EXPECT_EQ(back->h, 768);
    EXPECT_TRUE(back->fullscreen);
    EXPECT_FALSE(fs::exists(path_ + ".new"));
    // A second write replaces the first.
    ASSERT_TRUE(host::write_window_state(path_, {0, 0, 640, 400, false}));
    EXPECT_FALSE(host::read_window_state(path_, 640, 400)->fullscreen);
}

TEST_F(WindowStateFile, AnythingOffGivesTheUsualWindow) {
    EXPECT_FALSE(host::read_window_state(path_, 640, 400));  // no file yet
    fs::create_directories(dir_ / "seisenda");
    const char* kBad[] = {
        "x = 1\ny = 2\nwidth = 800\nheight = 500\n",  // a line missing
        "x = 1\ny = 2\nwidth = 800\nheight = 500\nfullscreen = maybe\n",
        "x = 1\ny = 2\nwidth = wide\nheight = 500\nfullscreen = false\n",
        "x = 1\ny = 2\nwidth = 300\nheight = 200\nfullscreen = false\n",  // below the minimum
        "x = 1\ny = 2\nwidth = 99999\nheight = 500\nfullscreen = false\n",
        "x = 1\ny = 2\nwidth = 800\nheight = 500\nfullscreen = false\nz = 3\n",
        "garbage\n",
        "",
    };
    for (const char* text : kBad) {
        std::ofstream(path_) << text;
        EXPECT_FALSE(host::read_window_state(path_, 640, 400)) << text;
    }
}

TEST_F(WindowStateFile, AFolderThatCannotBeMadeIsAFailureNotACrash) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "seisenda") << "a file where the folder should be";
    EXPECT_FALSE(host::write_window_state(path_, {0, 0, 640, 400, false}));
}

TEST(FirstWindow, KeptSizeAndPlaceUnlessAMultipleSizesIt) {
    const host::Scaling integer{host::ScaleMode::Integer, 1, false},
        fit{host::ScaleMode::Fit, 1, false}, times1{host::ScaleMode::Multiple, 1, false};
    const host::WindowState kept{100, 50, 1000, 625, false};
    struct Case {
        host::Scaling s;
        std::optional<host::WindowState> kept;
        bool fullscreen;
        host::FirstWindow want;
    };
    const Case cases[] = {
        {integer, std::nullopt, false, {1280, 824, false, 0, 0, false}},  // fresh, centred
        {fit, std::nullopt, true, {1539, 986, false, 0, 0, true}},
        {integer, kept, false, {1000, 625, true, 100, 50, false}},
        {fit, host::WindowState{1, 2, 700, 450, true}, false, {700, 450, true, 1, 2, true}},
        {times1, kept, false, {640, 424, true, 100, 50, false}},  // the multiple sizes it
    };
    for (const Case& c : cases) {
        const auto w = host::first_window(c.s, 1920, 1050, c.kept, c.fullscreen);
        EXPECT_EQ(w.w, c.want.w);
        EXPECT_EQ(w.h, c.want.h);
        EXPECT_EQ(w.placed, c.want.placed);
        EXPECT_EQ(w.x, c.want.x);
        EXPECT_EQ(w.y, c.want.y);
        EXPECT_EQ(w.fullscreen, c.want.fullscreen);
    }
}

}  // namespace
