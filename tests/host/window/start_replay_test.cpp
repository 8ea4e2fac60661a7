// The replay of a state the window starts from (--load-state with another process's state,
// whose recording is replayed from power-on): the window answers while it goes on, so that a
// signal (as a close) ends the run where the replay got to, not once it has reached the
// state's moment.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/base/numbers.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/state_edit.h"
#include "support/temp_folder.h"
#include "support/x_server.h"

#include "support/x_windows.h"  // Xlib's, last

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

TEST(WindowStartReplay, ASignalDuringItEndsTheRunWhereTheReplayGotTo) {
    if (access(testing_support::kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb (package xvfb)";
    const testing_support::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    testing_support::TempFolder dir;
    const fs::path base = dir.base();
    const std::string bin = SEISENDA_BINARY;
    // A short run's state, its moment moved five days on: a replay of some half a minute.
    std::ofstream(base / "made.txt") << "epoch 1000\n0.5 down A\n0.6 up A\n2 save "
                                     << (base / "s.state").string() << "\n3 quit\n";
    ASSERT_EQ(testing_support::exit_status(std::system(
                  (bin + " --headless --script " + (base / "made.txt").string() + " 2>/dev/null")
                      .c_str())),
              124);
    const int64_t moment = int64_t(5) * 86400 * 1'000'000'000;
    std::ofstream(base / "deep.state", std::ios::binary)
        << test_support::record_only(read_file(base / "s.state"), moment);

    const std::string record = (base / "r.txt").string(), err = (base / "err.txt").string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
        // Under AddressSanitizer: SDL's D-Bus keeps a block to the end, which is no leak of ours.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        const std::string state = (base / "deep.state").string();
        if (!freopen(err.c_str(), "w", stderr)) _exit(126);
        execl(bin.c_str(), bin.c_str(), "--no-config", "--mute", "--remember-window=false",
              "--load-state", state.c_str(), "--record", record.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The window is up before the replay begins; the signal comes while it goes on.
    const bool mapped = testing_support::window_mapped(x.display(), 120.0);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(mapped) << "no window appeared\n" << read_file(err);
    ASSERT_TRUE(WIFEXITED(status)) << read_file(err);
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(err);
    // The recording quits where the run ended, short of the state's moment, and after its
    // input: the replay was under way.
    const std::string recording = read_file(record);
    ASSERT_GT(recording.size(), 2u) << read_file(err);
    const size_t last = recording.rfind('\n', recording.size() - 2) + 1;
    const std::string quit = recording.substr(last);
    ASSERT_NE(quit.find(" quit\n"), std::string::npos) << recording;
    const std::optional<int64_t> quit_ns = host::parse_seconds(quit.substr(0, quit.find(' ')));
    ASSERT_TRUE(quit_ns) << quit;
    EXPECT_LT(*quit_ns, moment) << "the replay went on to the state's moment";
    EXPECT_NE(recording.find(" up A\n"), std::string::npos) << recording;
}

}  // namespace
