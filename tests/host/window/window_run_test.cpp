// The window run as a player starts it, on SDL's offscreen driver: a script watched in the
// window does what it does headless, and the window's size is kept for the next run only when
// asked to be.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/x_server.h"

namespace {

using testing_support::read_file;
using testing_support::run_command;

namespace fs = std::filesystem;

// SDL's offscreen driver loads Mesa's EGL, which leaks and is unloaded before the sanitizer's
// leak check, which then cannot say whose the leak is: the window runs go without it.
constexpr const char* kOffscreen =
    "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0";

TEST(WindowRun, AScriptWatchedInTheWindowDoesWhatItDoesHeadless) {
    testing_support::TempFolder dir;
    const fs::path base = dir.base();
    auto script = [&](const std::string& tag) {
        const fs::path p = base / (tag + ".txt");
        std::ofstream(p) << "epoch 1000\n0.5 tap RETURN\n1.0 down RIGHT\n1.5 up RIGHT\n"
                         << "2.0 dump " << (base / (tag + ".pgm")).string() << "\n2.5 tap ESC\n";
        return p.string();
    };
    const std::string bin = SEISENDA_BINARY;
    ASSERT_EQ(run_command(bin + " --headless --script " + script("headless") + " 2>/dev/null"), 0);
    const std::string env =
        std::string(kOffscreen) + " XDG_STATE_HOME=" + (base / "state").string() + " ";
    const int rc = run_command(env + bin + " --no-config --script " + script("window") + " 2>" +
                               (base / "err.txt").string());
    EXPECT_EQ(rc, 0) << read_file(base / "err.txt");
    const std::string headless = read_file(base / "headless.pgm");
    EXPECT_EQ(headless.size(), 128014u);
    EXPECT_TRUE(read_file(base / "window.pgm") == headless) << "the dumps differ";
    // The window was kept for the next run.
    EXPECT_NE(read_file(base / "state/seisenda/window").find("width = "), std::string::npos);

    fs::remove_all(base / "state");
    EXPECT_EQ(run_command(env + bin + " --no-config --remember-window=false --script " +
                          script("again") + " 2>/dev/null"),
              0);
    EXPECT_FALSE(fs::exists(base / "state/seisenda/window"));
}

TEST(WindowRun, AMultipleThatDoesNotFitTheScreenSaysSo) {
    testing_support::TempFolder dir;
    const fs::path script = dir.base() / "s.txt";
    std::ofstream(script) << "0.5 tap ESC\n";
    const fs::path err = dir.base() / "err.txt";
    for (const char* scale : {"16", "1"}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(run_command(std::string(kOffscreen) + " " + SEISENDA_BINARY +
                              " --no-config --remember-window=false --scale " + scale +
                              " --script " + script.string() + " 2>" + err.string()),
                  0);
        const bool said = read_file(err).find(std::string("--scale ") + scale + " does not fit") !=
                          std::string::npos;
        EXPECT_EQ(said, scale == std::string("16")) << read_file(err);
    }
}

// A snap in a window, on an X server of the test's own, is the headless snap of the same
// moment byte for byte: one schedule takes both, afterglow included.
TEST(WindowRun, ASnapInTheWindowIsTheHeadlessSnapOfTheSameMoment) {
    if (access(testing_support::kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb (package xvfb)";
    testing_support::XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    testing_support::TempFolder dir;
    const fs::path base = dir.base();
    auto script = [&](const std::string& tag) {
        const fs::path p = base / (tag + ".txt");
        std::ofstream(p) << "epoch 1000\n0.5 tap RETURN\n1.0 down RIGHT\n1.3 up RIGHT\n"
                         << "2.01 snap " << (base / (tag + "-play.png")).string() << "\n"
                         << "2.5 snap " << (base / (tag + "-later.png")).string() << "\n"
                         << "2.6 quit\n";
        return p.string();
    };
    const std::string bin = SEISENDA_BINARY;
    ASSERT_EQ(run_command(bin + " --headless --script " + script("headless") + " 2>/dev/null"),
              124);
    const std::string env = "DISPLAY=" + server.display() +
                            " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 XDG_STATE_HOME=" +
                            (base / "state").string() + " ";
    const int rc = run_command(env + bin + " --no-config --mute --script " + script("window") +
                               " 2>" + (base / "err.txt").string());
    EXPECT_EQ(rc, 124) << read_file(base / "err.txt");
    for (const char* shot : {"-play.png", "-later.png"}) {
        const std::string headless = read_file(base / ("headless" + std::string(shot)));
        EXPECT_GT(headless.size(), 100u);
        EXPECT_TRUE(read_file(base / ("window" + std::string(shot))) == headless) << shot;
    }
}

TEST(WindowRun, ABadScriptEndsWithStatusTwoBeforeAWindowOpens) {
    testing_support::TempFolder dir;
    const fs::path bad = dir.base() / "bad.txt";
    std::ofstream(bad) << "1.0 wiggle LEFT\n";
    const fs::path err = dir.base() / "err.txt";
    EXPECT_EQ(run_command(std::string(kOffscreen) + " " + SEISENDA_BINARY +
                          " --no-config --script " + bad.string() + " 2>" + err.string()),
              2);
    EXPECT_NE(read_file(err).find("bad.txt:1"), std::string::npos) << read_file(err);
}

// A window kept on a 1920 x 1080 display, windowed or full screen, opens wholly on a 1366 x
// 768 one (an X server of the test's own, no window manager): what it keeps after the run is
// the size and place it opened at.
TEST(WindowRun, AWindowKeptOnALargerDisplayOpensWhollyOnASmallerOne) {
    if (access(testing_support::kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb (package xvfb)";
    testing_support::XServer server(true, "1366x768x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    testing_support::TempFolder dir;
    const fs::path base = dir.base();
    std::ofstream(base / "s.txt") << "0.5 quit\n";
    for (const char* fullscreen : {"false", "true"}) {
        SCOPED_TRACE(std::string("full screen ") + fullscreen);
        const fs::path kept = base / "state/seisenda/window";
        fs::create_directories(kept.parent_path());
        std::ofstream(kept) << "x = 187\ny = 54\nwidth = 1548\nheight = 1016\nfullscreen = "
                            << fullscreen << "\naspect = 16:10\n";
        const std::string env =
            "DISPLAY=" + server.display() +
            " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 XDG_STATE_HOME=" +
            (base / "state").string() + " ";
        EXPECT_EQ(run_command(env + SEISENDA_BINARY + " --no-config --mute --script " +
                              (base / "s.txt").string() + " 2>" + (base / "err.txt").string()),
                  124)
            << read_file(base / "err.txt");
        std::map<std::string, int> got;
        std::istringstream in(read_file(kept));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string key, eq, value;
            if (words >> key >> eq >> value && key[0] != '#' && key != "fullscreen" &&
                key != "aspect")
                got[key] = std::stoi(value);
        }
        EXPECT_GE(got["x"], 0);
        EXPECT_GE(got["y"], 0);
        EXPECT_LE(got["x"] + got["width"], 1366) << read_file(kept);
        EXPECT_LE(got["y"] + got["height"], 768) << read_file(kept);
        EXPECT_NE(read_file(kept).find(std::string("fullscreen = ") + fullscreen),
                  std::string::npos)
            << read_file(kept);
    }
}

// --load-state in the window: the run starts at the state's moment, on the machine its
// recording was made on, a script's times counting from there, as headless; a state that
// cannot be used ends the run with status 2 before a window opens.
TEST(WindowRun, AStateLoadedAtTheStartIsTheSavedMomentAsHeadless) {
    testing_support::TempFolder dir;
    const fs::path base = dir.base();
    const std::string state = (base / "s.state").string();
    {
        std::ofstream(base / "made.txt")
            << "epoch 1000\n0.5 tap RETURN\n1.0 down RIGHT\n2.0 save " << state
            << "\n2.0 up RIGHT\n"
            << "2.5 dump " << (base / "headless.pgm").string() << "\n2.6 quit\n";
    }
    const std::string bin = SEISENDA_BINARY;
    ASSERT_EQ(
        run_command(bin + " --headless --script " + (base / "made.txt").string() + " 2>/dev/null"),
        124);
    std::ofstream(base / "on.txt")
        << "0.0 up RIGHT\n0.5 dump " << (base / "window.pgm").string() << "\n0.6 quit\n";
    const std::string env =
        std::string(kOffscreen) + " XDG_STATE_HOME=" + (base / "state").string() + " ";
    // The epoch on the command line is not the state's machine's: the state's wins.
    EXPECT_EQ(
        run_command(env + bin + " --no-config --epoch 5 --load-state " + state + " --script " +
                    (base / "on.txt").string() + " 2>" + (base / "err.txt").string()),
        124)
        << read_file(base / "err.txt");
    const std::string headless = read_file(base / "headless.pgm");
    EXPECT_EQ(headless.size(), 128014u);
    EXPECT_TRUE(read_file(base / "window.pgm") == headless)
        << "the window did not start at the state";

    std::ofstream(base / "bad.state") << "not a state\n";
    std::ofstream(base / "short.txt") << "0.5 quit\n";  // a window that opened ends
    EXPECT_EQ(run_command(env + bin + " --no-config --load-state " + (base / "bad.state").string() +
                          " --script " + (base / "short.txt").string() + " 2>" +
                          (base / "err.txt").string()),
              2);
    EXPECT_EQ(
        read_file(base / "err.txt")
            .rfind("seisenda: --load-state: cannot load " + (base / "bad.state").string() + ": ",
                   0),
        0u)
        << read_file(base / "err.txt");
}

}  // namespace
