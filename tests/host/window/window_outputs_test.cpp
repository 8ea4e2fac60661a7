// The files a window run writes, on an X server of the test's own: none may be a file the run
// reads or another it writes (refused with status 2 before the window opens), and each is
// written beside its name and put there when the run has done, so that a refused or failed
// run leaves the old files as they were and a run ended by a signal leaves them whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/x_server.h"
#include "support/x_windows.h"  // Xlib's, last

namespace {

using testing_support::read_file;
using testing_support::run_command;

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string environment(const testing_support::XServer& x, const fs::path& base) {
    return "DISPLAY=" + x.display() +
           " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 XDG_STATE_HOME=" +
           (base / "state").string() + " ";
}

// Refused before the window opens, or failed on the way: keep.txt, which the run was to
// write or must not write, is as it was, and nothing new is left in the folder.
TEST(WindowOutputs, ARefusedOrFailedRunLeavesTheOldFilesAsTheyWere) {
    if (access(testing_support::kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb (package xvfb)";
    testing_support::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    testing_support::TempFolder dir;
    const fs::path base = dir.base();
    const std::string d = base.string();
    struct Case {
        const char* what;
        std::string args;    // "@" stands for the test's folder
        std::string script;  // s.txt, when not empty
        std::string said;    // a part of the message, "@" the folder
    };
    const Case cases[] = {
        {"a capture of a kind there is none of", "--record @/keep.txt --capture @/bad.xyz", "",
         "bad.xyz"},
        {"the recording over the settings file",
         "--config @/settings.conf --record @/settings.conf", "0.5 quit\n",
         "seisenda: --record: @/settings.conf is the settings file\n"},
        {"the WAV over the recording", "--record @/keep.txt --wav @/keep.txt", "0.5 quit\n",
         "seisenda: --wav: @/keep.txt is --record's file too\n"},
        {"a snap to the recording", "--record @/keep.txt", "0.5 snap @/keep.txt\n1 quit\n",
         "seisenda: @/s.txt:1: @/keep.txt is --record's file too\n"},
        {"the recording over the script", "--record @/s.txt", "0.5 quit\n",
         "seisenda: --record: @/s.txt is the script itself\n"},
        {"the recording in a drive's folder", "--drive A=@/drive --record @/drive/keep.txt",
         "0.5 quit\n", "@/drive/keep.txt"},
        {"a snap that cannot be written, after the recording began",
         "--record @/keep.txt --wav @/w.wav", "0.5 snap /nonexistent/dir/a.png\n1 quit\n",
         "/nonexistent/dir/a.png"},
    };
    auto fill = [&](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, d);
        return text;
    };
    fs::create_directory(base / "drive");
    const std::string bin = SEISENDA_BINARY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(base / "s.txt");
        std::ofstream(base / "keep.txt") << "kept\n";
        std::ofstream(base / "drive/keep.txt") << "kept\n";
        std::ofstream(base / "settings.conf") << "mute = true\n";
        const std::string script = fill(c.script);
        std::string args = fill(c.args);
        if (!script.empty()) {
            std::ofstream(base / "s.txt") << script;
            args += " --script " + d + "/s.txt";
        }
        if (args.find("--config") == std::string::npos) args += " --no-config";
        const std::set<std::string> before = names_in(base);
        const fs::path err = base.parent_path() / (base.filename().string() + "-err.txt");
        EXPECT_EQ(
            run_command(environment(x, base) + bin + " --mute " + args + " 2>" + err.string()), 2)
            << read_file(err);
        EXPECT_NE(read_file(err).find(fill(c.said)), std::string::npos) << read_file(err);
        EXPECT_EQ(read_file(base / "keep.txt"), "kept\n");
        EXPECT_EQ(read_file(base / "drive/keep.txt"), "kept\n");
        EXPECT_EQ(read_file(base / "settings.conf"), "mute = true\n");
        if (!script.empty()) {
            EXPECT_EQ(read_file(base / "s.txt"), script) << "the script is untouched";
        }
        std::set<std::string> after = names_in(base);
        after.erase("state");  // the window's size, kept for the next run
        EXPECT_EQ(after, before) << "a file is left beside the old ones";
        EXPECT_EQ(names_in(base / "drive"), std::set<std::string>{"keep.txt"});
        fs::remove(err);
    }
}

// A window ended by a signal (as by its close button: the same quit) writes its recording
// whole, ending in `quit`, and puts it in place only then: while it plays the old file is
// there as it was. The recording replays.
TEST(WindowOutputs, ARecordingIsWholeAfterAQuitAndTheOldFileStaysWhileThePlayGoesOn) {
    if (access(testing_support::kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb (package xvfb)";
    testing_support::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    testing_support::TempFolder dir;
    const fs::path base = dir.base();
    const fs::path r = base / "r.txt", err = base / "err.txt";
    const std::string bin = SEISENDA_BINARY;
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        std::ofstream(r) << "old\n";
        const std::string command = "exec env " + environment(x, base) + bin +
                                    " --no-config --mute --pilot --record " + r.string() + " 2>" +
                                    err.string();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The window up (SDL takes the signals before it opens), then a second of the pilot's
        // play.
        ASSERT_TRUE(testing_support::window_mapped(x.display(), 120.0)) << read_file(err);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(read_file(r), "old\n") << "the old recording while the window plays";
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << read_file(err);
        EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(err);
        const std::string recording = read_file(r);
        ASSERT_GT(recording.size(), 4u);
        EXPECT_EQ(recording.back(), '\n');
        const size_t last = recording.rfind('\n', recording.size() - 2);
        ASSERT_NE(last, std::string::npos);
        EXPECT_NE(recording.substr(last + 1).find(" quit\n"), std::string::npos)
            << recording.substr(last + 1);
        EXPECT_NE(recording.find(" down "), std::string::npos) << "the pilot's moves";
        EXPECT_EQ(names_in(base),
                  (std::set<std::string>{"drive", "err.txt", "outside", "r.txt", "state"}));
        // It replays to its quit.
        EXPECT_EQ(run_command(bin + " --headless --no-config --script " + r.string() + " 2>" +
                              err.string()),
                  124)
            << read_file(err);
    }
}

// A recording that cannot be written (a full disk) ends a window run at its first failed
// write, with the reason, as a headless run's does, instead of playing on to the end and
// saying so then: the run stops long before its script's quit at 120 s (7,200 frames of a
// 60 Hz display).
TEST(WindowOutputs, AFullDiskEndsTheRunAtTheFirstFailedWriteWithTheReason) {
    if (access(testing_support::kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb (package xvfb)";
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    testing_support::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    testing_support::TempFolder dir;
    const fs::path base = dir.base();
    const fs::path script = base / "s.txt", err = base / "err.txt";
    std::ofstream(script) << "120 quit\n";
    const std::string bin = SEISENDA_BINARY;
    EXPECT_EQ(run_command("SEISENDA_WINDOW_STATS=1 " + environment(x, base) + bin +
                          " --no-config --mute --pilot --script " + script.string() +
                          " --record /dev/full 2>" + err.string()),
              2)
        << read_file(err);
    const std::string said = read_file(err);
    const std::string reason =
        "seisenda: cannot write /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n";
    const size_t at = said.find(reason);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(reason, at + 1), std::string::npos) << "said once: " << said;
    const size_t frames_at = said.find(" frames, ");
    ASSERT_NE(frames_at, std::string::npos) << said;
    const size_t from = said.rfind(' ', frames_at - 1) + 1;
    EXPECT_LT(std::stol(said.substr(from, frames_at - from)), 56 * 60) << said;
}

}  // namespace
