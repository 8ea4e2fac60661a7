// The built binary under the headless contract: identical runs give identical outputs, the
// epoch only seeds the game through its low bits, and bad input ends with status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/folder_test.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_command;

class Binary : public testing_support::FolderTest {
protected:
    // Runs the binary with these arguments; standard error goes to err.
    int run(const std::string& args) {
        const int status =
            run_command(std::string(SEISENDA_BINARY) + " " + args + " 2>" + path("err.txt"));
        err = read(path("err.txt"));
        return status;
    }
    // A game: the title, RETURN, play with the paddle held left, pictures on the way.
    std::string game_script(const std::string& tag) {
        std::string s = path("game.txt");
        std::ofstream(s) << "1 snap " << path(tag + "_title.png") << "\n"
                         << "1.5 tap RETURN\n2 down LEFT\n3 dump " << path(tag + ".pgm") << "\n"
                         << "3.5 up LEFT\n4 snap " << path(tag + "_play.png") << "\n";
        return s;
    }
    void play(const std::string& tag, int64_t epoch) {
        std::string args = "--headless --script " + game_script(tag) + " --epoch " +
                           std::to_string(epoch) + " --max-seconds 5 --console-log " +
                           path(tag + ".log") + " --trace " + path(tag + ".jsonl");
        ASSERT_EQ(run(args), 124) << err;
    }

    std::string err;
};

TEST_F(Binary, TwoRunsOfTheSameScriptAndEpochAreByteIdentical) {
    play("a", 700000000);
    play("b", 700000000);
    for (const char* ext : {".log", ".jsonl", ".pgm", "_title.png", "_play.png"}) {
        std::string a = read(path(std::string("a") + ext)), b = read(path(std::string("b") + ext));
        EXPECT_FALSE(a.empty()) << ext;
        EXPECT_TRUE(a == b) << ext;
    }
}

TEST_F(Binary, EpochsTwoHundredFiftySixSecondsApartGiveTheSameGame) {
    play("a", 700000000);
    play("b", 700000256);
    play("c", 700000001);
    EXPECT_TRUE(read(path("a.pgm")) == read(path("b.pgm")));
    EXPECT_TRUE(read(path("a.log")) == read(path("b.log")));
    EXPECT_FALSE(read(path("a.pgm")) == read(path("c.pgm")));  // another seed, another paddle
}

TEST_F(Binary, BadInputEndsWithStatusTwoAndAMessage) {
    std::ofstream(path("bad.txt")) << "# bad\n1 down NOKEY\n";
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"--headless --script " + path("bad.txt"),
         "seisenda: " + path("bad.txt") + ":2: unknown key 'NOKEY'\n"},
        {"--headless --script " + path("missing.txt"),
         "seisenda: " + path("missing.txt") + ": cannot read"},
        {"--headless --console-log /nonexistent/x.log",
         "seisenda: cannot write /nonexistent/x.log"},
        {"--bogus", "seisenda: "},
        {"--headless --speed 0", "seisenda: --speed: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 2) << c.args;
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.args << ": " << err;
    }
}

// The headless program links no SDL, yet knows a settings file's host keys by SDL's names
// (and by a browser's key codes), and reading them loads no SDL either.
TEST_F(Binary, ASettingsFilesHostKeysGoBySdlsNames) {
    std::ofstream(path("good.conf"))
        << "[keys]\nLeft Shift = SPACE\nKeypad 4 = LEFT\nIntlYen = YEN\nf12 = F9\n";
    EXPECT_EQ(run("--headless --max-seconds 0.01 --config " + path("good.conf")), 124) << err;
    const std::string traced = "LD_DEBUG=files " + std::string(SEISENDA_BINARY) +
                               " --headless --max-seconds 0.01 --config " + path("good.conf") +
                               " 2>" + path("loads.txt");
    EXPECT_EQ(run_command(traced), 124);
    const std::string loads = read(path("loads.txt"));
    EXPECT_NE(loads.find("file=libpng"), std::string::npos) << loads;  // the loader's own list
    EXPECT_EQ(loads.find("SDL"), std::string::npos) << loads;
    std::ofstream(path("bad.conf")) << "[keys]\nLeft Shift = SPACE\nShift Left = SPACE\n";
    EXPECT_EQ(run("--headless --max-seconds 0.01 --config " + path("bad.conf")), 2);
    EXPECT_EQ(
        err.rfind("seisenda: " + path("bad.conf") + ":3: no host key is called 'Shift Left'", 0),
        0u)
        << err;
}

// A run with a window is the window program's, which starts with the same arguments and
// here, with no display named, says so.
TEST_F(Binary, ARunWithAWindowStartsTheWindowProgram) {
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                            std::string(SEISENDA_BINARY) + " --no-config --mute 2>" +
                            path("err.txt") + " </dev/null";
    EXPECT_EQ(run_command(cmd), 1);
    EXPECT_EQ(
        read(path("err.txt")),
        "seisenda: no display (DISPLAY is not set); use --headless to run without a window\n");
}

// seisenda copied alone to a folder of its own runs headless, and for a window says at once,
// in one line, that the window program is missing and where it looked.
TEST_F(Binary, ACopyWithoutTheWindowProgramRunsHeadlessAndNamesWhatIsMissing) {
    fs::create_directories(path("alone"));
    const std::string copy = path("alone/seisenda");
    fs::copy_file(SEISENDA_BINARY, copy);
    struct Case {
        const char* how;  // the copy run as a path, and as a name found on PATH
        std::string command;
    };
    for (const Case& c :
         {Case{"path", copy}, Case{"PATH", "PATH=" + path("alone") + " seisenda"}}) {
        const std::string base = "env -u DISPLAY " + c.command + " --no-config --mute ";
        EXPECT_EQ(run_command(base + "--headless --max-seconds 0.01 2>" + path("err.txt")), 124)
            << c.how << read(path("err.txt"));
        EXPECT_EQ(run_command(base + "2>" + path("err.txt") + " </dev/null"), 1) << c.how;
        const std::string said = read(path("err.txt"));
        EXPECT_EQ(said.rfind("seisenda: no window program: seisenda-window is in none of " +
                                 path("alone") + ", ",
                             0),
                  0u)
            << c.how << ": " << said;
        EXPECT_NE(said.find("--headless runs without one\n"), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
    }
}

TEST_F(Binary, EscOnTheTitleEndsWithTheProgramsStatus) {
    std::ofstream(path("esc.txt")) << "1 tap ESC\n";
    EXPECT_EQ(run("--headless --epoch 1 --max-seconds 10 --script " + path("esc.txt")), 0) << err;
}

TEST_F(Binary, ScriptFromStandardInput) {
    std::ofstream(path("q.txt")) << "0.5 quit\n";
    EXPECT_EQ(run("--headless --script - < " + path("q.txt")), 124) << err;
}

}  // namespace
