// The best score kept from the window, as a player sets it: keep_best in the settings file,
// a game played to its end in real time (SDL's offscreen driver), and the kept file a
// recording that --verify proves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

using testing_support::read_file;
using testing_support::run_command;

namespace fs = std::filesystem;

TEST(WindowKeepBest, AGameEndedInTheWindowKeepsItsScoreAndRecordingForVerify) {
    testing_support::TempFolder dir;
    const fs::path base = dir.base();
    // The game starts and nobody moves the paddle: the ball falls past it after 13.7 s.
    std::ofstream(base / "game.txt") << "epoch 0\n0.5 tap RETURN\n14.5 quit\n";
    std::ofstream(base / "settings.conf") << "keep_best = true\n";
    const std::string env =
        "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
        "ASAN_OPTIONS=detect_leaks=0 XDG_STATE_HOME=" +
        (base / "state").string() + " XDG_DATA_HOME=" + (base / "data").string() + " ";
    const std::string bin = SEISENDA_BINARY;
    EXPECT_EQ(run_command(env + bin + " --config " + (base / "settings.conf").string() +
                          " --mute --remember-window=false --script " +
                          (base / "game.txt").string() + " 2>" + (base / "err.txt").string()),
              124)
        << read_file(base / "err.txt");
    const fs::path kept = base / "data/seisenda/best-score.txt";
    ASSERT_TRUE(fs::exists(kept)) << read_file(base / "err.txt");
    EXPECT_NE(read_file(base / "err.txt").find("best score 10 kept in"), std::string::npos)
        << read_file(base / "err.txt");
    EXPECT_NE(read_file(kept).find("\n# seisenda best score 10, "), std::string::npos)
        << read_file(kept);
    EXPECT_EQ(run_command(bin + " --verify " + kept.string() + " >" + (base / "out.txt").string() +
                          " 2>&1"),
              0)
        << read_file(base / "out.txt");
    EXPECT_EQ(read_file(base / "out.txt"), "game 1: 10\n");
    // The next run says at its start what is kept (the game's HISCORE is the game's own).
    std::ofstream(base / "short.txt") << "0.5 quit\n";
    EXPECT_EQ(run_command(env + bin + " --config " + (base / "settings.conf").string() +
                          " --mute --remember-window=false --script " +
                          (base / "short.txt").string() + " 2>" + (base / "err.txt").string()),
              124);
    EXPECT_NE(read_file(base / "err.txt")
                  .find("seisenda: Best kept: 10 \u2014 seisenda --verify "
                        "proves it\n"),
              std::string::npos)
        << read_file(base / "err.txt");
}

}  // namespace
