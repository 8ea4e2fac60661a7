// The window's size, place and full screen kept between runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host/window/window_state.h"
#include "support/folder_test.h"

namespace {

namespace fs = std::filesystem;

// The state's folder, not there yet, in the test's own folder.
class WindowStateFile : public testing_support::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        dir_ = dir / "state";
        path_ = (dir_ / "seisenda" / "window").string();
    }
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
    EXPECT_FALSE(back->four_three);
    // A second write replaces the first.
    ASSERT_TRUE(host::write_window_state(path_, {0, 0, 640, 480, false, true}));
    back = host::read_window_state(path_, 640, 400);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->fullscreen);
    EXPECT_TRUE(back->four_three);
}

TEST(WindowStateFileName, EachAspectKeepsAFileOfItsOwn) {
    EXPECT_EQ(host::window_state_file("/s/seisenda/window", false), "/s/seisenda/window");
    EXPECT_EQ(host::window_state_file("/s/seisenda/window", true), "/s/seisenda/window-4x3");
    EXPECT_EQ(host::window_state_file("", true), "");  // no place to keep it: none
}

TEST_F(WindowStateFile, AnythingOffGivesTheUsualWindow) {
    EXPECT_FALSE(host::read_window_state(path_, 640, 400));  // no file yet
    fs::create_directories(dir_ / "seisenda");
    const char* kBad[] = {
        "x = 1\ny = 2\nwidth = 800\nheight = 500\naspect = 16:10\n",  // a line missing
        // from before the aspect was kept: the size may be another aspect's
        "x = 1\ny = 2\nwidth = 800\nheight = 500\nfullscreen = false\n",
        "x = 1\ny = 2\nwidth = 800\nheight = 500\nfullscreen = false\naspect = 5:4\n",
        "x = 1\ny = 2\nwidth = 800\nheight = 500\nfullscreen = maybe\naspect = 16:10\n",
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
        // Kept for the other aspect: a fresh window, as if nothing were kept.
        {integer,
         host::WindowState{100, 50, 640, 480, true, true},
         false,
         {1280, 824, false, 0, 0, false}},
        // Kept on a display that is no more: the size stays, the place goes.
        {fit,
         host::WindowState{-5000, -5000, 1000, 625, false},
         false,
         {1000, 625, false, -5000, -5000, false}},
    };
    const std::vector<host::DisplayArea> displays = {{0, 0, 1920, 1050}};
    for (const Case& c : cases) {
        const auto w = host::first_window(c.s, 1920, 1050, c.kept, c.fullscreen, displays);
        EXPECT_EQ(w.w, c.want.w);
        EXPECT_EQ(w.h, c.want.h);
        EXPECT_EQ(w.placed, c.want.placed);
        if (w.placed) {
            EXPECT_EQ(w.x, c.want.x);
            EXPECT_EQ(w.y, c.want.y);
        }
        EXPECT_EQ(w.fullscreen, c.want.fullscreen);
    }
}

// A window kept on a larger display (1920 x 1080, or 1280 x 848 chosen there) opens on a
// smaller one at the size that fits it, wholly on it, its full screen kept; a kept size that
// fits stays, moved in from an edge it would stand over.
TEST(FirstWindow, AWindowKeptOnALargerDisplayOpensWhollyOnASmallerOne) {
    const host::Scaling fit{host::ScaleMode::Fit, 1, false},
        integer{host::ScaleMode::Integer, 1, false};
    const host::DisplayArea small{0, 0, 1366, 741};  // 1366 x 768 with a panel
    struct Case {
        const char* what;
        host::Scaling s;
        host::WindowState kept;
        bool fresh;  // the size is initial_window's for the small display
        int w, h;    // else this one
    };
    const Case cases[] = {
        {"kept from 1920 x 1080", fit, {187, 54, 1548, 1016, false}, true, 0, 0},
        {"chosen 1280 x 848", fit, {10, 10, 1280, 848, false}, true, 0, 0},
        {"full screen kept from 1920 x 1080", fit, {187, 54, 1548, 1016, true}, true, 0, 0},
        {"a whole multiple kept", integer, {300, 200, 1280, 824, false}, true, 0, 0},
        {"a size that fits, over the right edge",
         fit,
         {900, 300, 800, 500, false},
         false,
         800,
         500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto w = host::first_window(c.s, small.w, small.h, c.kept, false, {small});
        const host::WindowSize fresh = host::initial_window(c.s, small.w, small.h);
        EXPECT_EQ(w.w, c.fresh ? fresh.w : c.w);
        EXPECT_EQ(w.h, c.fresh ? fresh.h : c.h);
        ASSERT_TRUE(w.placed);
        EXPECT_GE(w.x, 0);
        EXPECT_GE(w.y, 0);
        EXPECT_LE(w.x + w.w, small.w);
        EXPECT_LE(w.y + w.h + 32, small.h) << "the window and its title bar";
        EXPECT_EQ(w.fullscreen, c.kept.fullscreen);
    }
}

TEST(FirstWindow, AKeptPlaceCountsWhereItsTitleBarIsOnADisplay) {
    // Two displays side by side, the second lower and offset.
    const std::vector<host::DisplayArea> two = {{0, 0, 1920, 1050}, {1920, 200, 1366, 740}};
    struct Case {
        int x, y, w;
        bool on;
    };
    const Case cases[] = {
        {100, 50, 1000, true},   {-5000, -5000, 1000, false},
        {-900, 10, 1000, true},   // 100 across stay on the first display
        {-960, 10, 1000, false},  // 40 across: too little to take it by
        {1950, 300, 800, true},   // on the second
        {1950, 100, 800, false},  // over the second's top, which is lower than the first's
        {100, 1040, 800, false},  // the title bar below the first's bottom
        {100, -10, 800, true},    // a frame's shadow just over the top
        {3300, 300, 800, false},  // right of everything
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::place_on_a_display(c.x, c.y, c.w, two), c.on)
            << c.x << "," << c.y << " w " << c.w;
    EXPECT_TRUE(host::place_on_a_display(-5000, -5000, 1000, {})) << "no displays known";
}

}  // namespace
