// The kept best score and --verify, through the built program: a recording of games replayed
// by --verify prints the scores the screen showed at each game's end; keep_best keeps a
// better game's recording and never a worse one's, whole even when its write fails; a
// recording that does not replay is refused with status 2.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/headless_run.h"
#include "support/folder_test.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using e2e::read_all;

// Holding UP with the pilot at the keys freezes the paddle (its key group reads neither LEFT
// nor RIGHT alone), so the ball falls past it: each script ends games of its own scores.
constexpr const char* kLoseAt10 = "10 down UP\n";  // 8620, then 10 while UP stays held
constexpr const char* kLoseAt25 = "25 down UP\n";  // 1020
constexpr const char* kLoseAt5 = "5 down UP\n";    // 10, 10

class BestScore : public testing_support::FolderTest {
protected:
    fs::path at(const std::string& name) const { return dir / name; }
    fs::path kept() const { return dir / "data" / "seisenda" / "best-score.txt"; }

    // The program in the test's folder with its data under data/; `before` goes in front
    // (a shell's limits); returns the exit status.
    int seisenda(const std::string& args, const std::string& before = "") {
        const std::string cmd = "cd '" + dir.string() + "' && " + before + " XDG_DATA_HOME='" +
                                (dir / "data").string() + "' HOME='" + dir.string() +
                                "' '" SEISENDA_BINARY "' " + args + " > stdout.txt 2> stderr.txt";
        return testing_support::run_command(cmd);
    }
    // A pilot's run of 150 virtual seconds with `script`.
    int play(const std::string& script, const std::string& more = "") {
        std::ofstream(at("script.txt")) << script;
        return seisenda(
            "--headless --pilot --epoch 1000000000 --max-seconds 150 --script "
            "script.txt " +
            more);
    }
    int verify(const std::string& file) { return seisenda("--verify '" + file + "'"); }
    std::string out() const { return read_all(at("stdout.txt")); }
    std::string err() const { return read_all(at("stderr.txt")); }
};

// The score the screen showed at each game over, from the console's bytes: the last score
// line written before each "ＧＡＭＥ　ＯＶＥＲ".
std::vector<long> scores_shown(const std::string& console) {
    static const std::string kGameOver = "\x82\x66\x82\x60\x82\x6c\x82\x64";
    std::vector<long> out;
    for (size_t at = console.find(kGameOver); at != std::string::npos;
         at = console.find(kGameOver, at + 1)) {
        size_t line = console.rfind("SCORE ", at);
        while (line != std::string::npos && line > 0 && console[line - 1] == 'I')  // HISCORE
            line = console.rfind("SCORE ", line - 1);
        if (line != std::string::npos) out.push_back(std::stol(console.substr(line + 6, 6)));
    }
    return out;
}

std::string game_lines(const std::vector<long>& scores) {
    std::string s;
    for (size_t i = 0; i < scores.size(); ++i)
        s += "game " + std::to_string(i + 1) + ": " + std::to_string(scores[i]) + "\n";
    return s;
}

TEST_F(BestScore, APilotRecordingVerifiedPrintsTheScoreEachGameShowed) {
    ASSERT_EQ(play(kLoseAt10, "--record rec.txt --console-log console.bin"), 124) << err();
    const std::vector<long> shown = scores_shown(read_all(at("console.bin")));
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NE(shown[0], shown[1]);
    ASSERT_EQ(verify("rec.txt"), 0) << err();
    EXPECT_EQ(out(), game_lines(shown));
    EXPECT_EQ(err(), "");
}

// A state file holds its run's recording from power-on: --verify replays that, and so prints
// the games that ended before the state's moment as the whole run's recording does (and any
// that end in the replay's tail after it); a damaged state says why it does not replay.
TEST_F(BestScore, AStateFileVerifiedReplaysItsRecording) {
    ASSERT_EQ(play(std::string(kLoseAt10) + "149 save state.txt\n", "--record rec.txt"), 124)
        << err();
    ASSERT_EQ(verify("rec.txt"), 0) << err();
    const std::string whole = out();
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(verify("state.txt"), 0) << err();
    EXPECT_EQ(out().substr(0, whole.size()), whole);
    const std::string state = read_all(at("state.txt"));
    std::ofstream(at("cut.txt")) << state.substr(0, state.size() - 10);
    EXPECT_EQ(verify("cut.txt"), 2);
    EXPECT_NE(err().find("does not replay: cut short"), std::string::npos) << err();
}

TEST_F(BestScore, KeepBestOffWritesNothing) {
    for (const char* off : {"", "--keep-best=false", "--keep-best=no"}) {
        SCOPED_TRACE(off);
        ASSERT_EQ(play(kLoseAt10, off), 124) << err();
        EXPECT_FALSE(fs::exists(dir / "data")) << err();
    }
}

TEST_F(BestScore, KeepBestKeepsAHigherScoreAndNotALowerOne) {
    struct Case {
        const char* script;
        long kept;  // the best kept after the run
        bool file_changes;
    };
    const Case cases[] = {
        {kLoseAt25, 1020, true},   // the first best
        {kLoseAt10, 8620, true},   // higher: kept (its second game's 10 is not)
        {kLoseAt5, 8620, false},   // lower: the file stays as it was
        {kLoseAt10, 8620, false},  // the same score again: not above, left alone
    };
    std::string before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(play(c.script, "--keep-best"), 124) << err();
        ASSERT_TRUE(fs::exists(kept())) << err();
        const std::string now = read_all(kept());
        EXPECT_EQ(now != before, c.file_changes);
        EXPECT_NE(now.find("# seisenda best score " + std::to_string(c.kept) + ","),
                  std::string::npos)
            << now.substr(0, 200);
        before = now;
        // The kept recording proves it: its last game ends with the kept score.
        ASSERT_EQ(verify(kept().string()), 0) << err();
        EXPECT_TRUE(out().ends_with(": " + std::to_string(c.kept) + "\n")) << out();
    }
    // Only the kept file and its lock are there: no temporaries beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(kept().parent_path()), {}), 2);
    EXPECT_TRUE(fs::exists(kept().string() + ".lock"));
}

TEST_F(BestScore, TheKeptFileStaysWholeWhenABetterOnesWriteFails) {
    ASSERT_EQ(play(kLoseAt25, "--keep-best"), 124) << err();
    const std::string old = read_all(kept());
    ASSERT_NE(old.find("best score 1020,"), std::string::npos);
    // The next best's file would pass the size the shell allows a file (a full disk): its
    // write fails, said, and the run goes on. (dash counts the limit in 512-byte blocks.)
    const size_t limit_blocks = old.size() / 512 + 1;
    std::ofstream(at("script.txt")) << kLoseAt10;
    ASSERT_EQ(seisenda("--headless --pilot --epoch 1000000000 --max-seconds 150 --script "
                       "script.txt --keep-best",
                       "trap '' XFSZ; ulimit -f " + std::to_string(limit_blocks) + ";"),
              124)
        << err();
    EXPECT_NE(err().find("cannot keep the best score 8620"), std::string::npos) << err();
    EXPECT_EQ(read_all(kept()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(kept().parent_path()), {}), 2);
    ASSERT_EQ(verify(kept().string()), 0) << err();
    EXPECT_EQ(out(), "game 1: 1020\n");
}

TEST_F(BestScore, ARecordingThatDoesNotReplayIsRefusedWithStatus2) {
    ASSERT_EQ(play(kLoseAt25, "--keep-best"), 124) << err();
    const std::string good = read_all(kept());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const size_t p = s.find(from);
        EXPECT_NE(p, std::string::npos) << from;
        return p == std::string::npos ? s : s.replace(p, from.size(), to);
    };
    // The recording's first inputs, to drop one of them.
    const size_t first_event = good.find("\n0.");
    const size_t second_event = good.find('\n', first_event + 1);
    std::string one_less = good;
    one_less.erase(first_event, second_event - first_event);
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"a higher score claimed", replaced("best score 1020,", "best score 9990,"),
         "keeps a best score of 9990, and its last game ended with 1020"},
        {"a build of another behaviour", replaced(", behaviour 1,", ", behaviour 99,"),
         "another behaviour"},
        {"an input left out", one_less, "does not replay"},
        {"a damaged line", replaced(" down RETURN\n", " down RETRUN\n"), "RETRUN"},
        {"no epoch", replaced("\nepoch ", "\n# epoch "), "names no epoch"},
        {"an event that writes a file",
         replaced(" down RETURN\n", " down RETURN\n0.1 snap out.png\n"), "a snap"},
        {"cut short in its header", good.substr(0, good.find("\nclock ") + 8), "does not replay"},
        {"the program ended before its last input",
         "# seisenda recording\nepoch 0\nclock 2.5\nspeed 1\n1 down ESC\n20 down RETURN\n",
         "the program ended at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(at("bad.txt"), std::ios::binary) << c.text;
        EXPECT_EQ(verify("bad.txt"), 2) << out();
        EXPECT_NE(err().find("bad.txt"), std::string::npos) << err();
        EXPECT_NE(err().find(c.says), std::string::npos) << err();
        EXPECT_FALSE(fs::exists(at("out.png")));
    }
    EXPECT_EQ(verify("no-such-file.txt"), 2);
    EXPECT_NE(err().find("no-such-file.txt"), std::string::npos) << err();
}

TEST_F(BestScore, ARecordingThatEndsWithoutAGameVerifiesWithNoLines) {
    // ESC on the title: the program ends by itself, after the recording's last input.
    std::ofstream(at("script.txt")) << "1 tap ESC\n";
    ASSERT_EQ(seisenda("--headless --script script.txt --epoch 0 --record rec.txt"), 0) << err();
    EXPECT_EQ(verify("rec.txt"), 0) << err();
    EXPECT_EQ(out(), "");
}

TEST_F(BestScore, VerifyTakesNoOptionThatWouldChangeTheReplay) {
    std::ofstream(at("rec.txt")) << "# seisenda recording\nepoch 0\nclock 2.5\nspeed 1\n";
    for (const char* more :
         {"--pilot", "--speed 2", "--script rec.txt", "--keep-best", "--record out.txt"}) {
        SCOPED_TRACE(more);
        EXPECT_EQ(seisenda(std::string("--verify rec.txt ") + more), 2);
        EXPECT_NE(err().find("does not go with --verify"), std::string::npos) << err();
    }
    EXPECT_FALSE(fs::exists(at("out.txt")));
}

// A verify ends in a time it states: at the recording's quit, or kVerifyTailNs (600 s) past
// its last input when its quit lies further on (a week at most: a script's latest time;
// nothing of the recording happens there), or at --max-seconds with status 124.
TEST_F(BestScore, AVerifyEndsWithinItsBound) {
    const std::string head = "# seisenda recording\nepoch 1000000000\nclock 2.5\nspeed 1\n";
    std::ofstream(at("far.txt")) << head << "1.000000000 down RETURN\n1.100000000 up RETURN\n"
                                 << "600000 quit\n";
    EXPECT_EQ(seisenda("--verify far.txt"), 0) << err();
    EXPECT_NE(err().find("its quit at 600000.000000000 s is more than 600 s past its last "
                         "input; replayed to 601.100000000 s"),
              std::string::npos)
        << err();
    EXPECT_EQ(seisenda("--verify far.txt --max-seconds 10"), 124) << err();
    EXPECT_NE(err().find("far.txt: stopped at --max-seconds, 10."), std::string::npos) << err();
    EXPECT_EQ(out(), "");
    // A kept best within its bound verifies as before, --max-seconds past its end or not.
    ASSERT_EQ(play(kLoseAt25, "--keep-best"), 124) << err();
    fs::copy_file(kept(), at("best.txt"));
    EXPECT_EQ(seisenda("--verify best.txt --max-seconds 1000"), 0) << err();
    EXPECT_NE(out().find(": 1020\n"), std::string::npos) << out();
}

}  // namespace
