// Save states end to end, through the built program: a state saved and loaded in one run
// takes the run back to that moment exactly; a state loaded by a new process reaches the same
// pictures, console bytes and sound as a run that never stopped; a state that cannot be used
// is refused with status 2 and a message naming the file, and nothing is half-loaded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/headless_run.h"
#include "support/folder_test.h"
#include "support/state_edit.h"

namespace {

namespace fs = std::filesystem;
using e2e::read_all;

constexpr long kEpoch = 1'000'000'000;

class SaveState : public testing_support::FolderTest {
protected:
    fs::path at(const std::string& name) const { return dir / name; }

    // Runs the program headless in the test's folder; returns its exit status.
    int run(const std::string& script, const std::string& more = "") {
        std::ofstream(at("script.txt")) << script;
        return testing_support::run_in(dir, SEISENDA_BINARY,
                                       "--headless --script script.txt --epoch " +
                                           std::to_string(kEpoch) + " " + more +
                                           " > stdout.txt 2> stderr.txt");
    }
    std::string err() const { return read_all(at("stderr.txt")); }
};

// The two passes over [from, to) of a trace whose virtual time went back once (a load): the
// lines of each, with their times made relative to `from`.
std::pair<std::vector<std::string>, std::vector<std::string>> passes(const std::string& trace,
                                                                     double from, double to) {
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    std::istringstream in(trace);
    double last = -1;
    bool second = false;
    for (std::string line; std::getline(in, line);) {
        const double t = std::strtod(e2e::field_text(line, "t").c_str(), nullptr);
        if (t < last) second = true;
        last = t;
        if (t < from || t >= to) continue;
        char rel[32];
        std::snprintf(rel, sizeof rel, "%.7f", t - from);
        (second ? out.second : out.first).push_back(rel + line.substr(line.find(',')));
    }
    return out;
}

struct Moment {
    const char* what;
    double save_at;  // seconds
    double span;     // then this long is looked at, twice
    bool pilot;
};

// Where a run's state lives at different moments: the title before and during its key wait,
// play with the pilot, a note sounding (the bounce off the paddle's first hit), and the wait
// after a game ends.
const Moment kMoments[] = {
    {"on the title", 0.35, 1.0, false},           {"during the title's key wait", 3.0, 2.0, false},
    {"mid-play with the pilot", 20.0, 3.0, true}, {"while a note sounds", 7.2203, 0.5, true},
    {"in the game-over wait", 118.0, 3.0, true},
};

class RoundTrip : public SaveState, public ::testing::WithParamInterface<Moment> {};

// Save at A, run on for B with snaps, load, run the same B again: every picture and every
// sound change of the second pass is the first's.
TEST_P(RoundTrip, AfterALoadTheRunDoesExactlyWhatItDidAfterTheSave) {
    const Moment& m = GetParam();
    const double a = m.save_at, b = m.span, back = a + b + 0.1;  // the load comes at `back`
    std::ostringstream s;
    s.precision(9);
    s << a << " save s.state\n";
    const int snaps = 4;
    for (int i = 1; i <= snaps; ++i) s << a + b * i / snaps << " snap first" << i << ".png\n";
    s << back << " load s.state\n";
    for (int i = 1; i <= snaps; ++i) s << back + b * i / snaps << " snap second" << i << ".png\n";
    s << back + b + 0.01 << " quit\n";
    ASSERT_EQ(run(s.str(), std::string(m.pilot ? "--pilot " : "") +
                               "--trace trace.jsonl --trace-events out,int"),
              124)
        << err();
    for (int i = 1; i <= snaps; ++i) {
        const std::string first = read_all(at("first" + std::to_string(i) + ".png"));
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(first == read_all(at("second" + std::to_string(i) + ".png"))) << "snap " << i;
    }
    const auto [before, after] = passes(read_all(at("trace.jsonl")), a, a + b);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before.size(), after.size());
    EXPECT_TRUE(before == after) << "the machine's port writes and interrupts after the load";
}

INSTANTIATE_TEST_SUITE_P(Moments, RoundTrip, ::testing::ValuesIn(kMoments),
                         [](const auto& info) { return std::to_string(info.index); });

// A state saved at A and taken up by a new process (which replays its recording) goes on to
// the same pictures, console bytes and sound as a run that never stopped.
TEST_F(SaveState, ANewProcessGoesOnFromTheStateAsTheUnbrokenRunDid) {
#ifdef _WIN32
    const auto wav = [](const std::string&) { return std::string(); };  // no capture there
#else
    const auto wav = [](const std::string& name) { return " --wav " + name; };
#endif
    ASSERT_EQ(run("40 save s.state\n45 snap unbroken.png\n50 quit\n",
                  "--pilot --console-log unbroken.bin" + wav("unbroken.wav")),
              124)
        << err();
    // The loaded run's script counts from the state's moment, the first service boundary at
    // or after 40 s: its events are put at 45 s and 50 s of the machine's time.
    const std::string state = read_all(at("s.state"));
    const long long moment = test_support::state_moment(state);
    char script[128];
    std::snprintf(script, sizeof script, "%.9f snap loaded.png\n%.9f quit\n",
                  double(45'000'000'000LL - moment) / 1e9, double(50'000'000'000LL - moment) / 1e9);
    ASSERT_EQ(
        run(script, "--pilot --load-state s.state --console-log loaded.bin" + wav("loaded.wav")),
        124)
        << err();
    EXPECT_TRUE(read_all(at("unbroken.png")) == read_all(at("loaded.png")));
    const std::string console = read_all(at("unbroken.bin"));
    EXPECT_FALSE(console.empty());
    EXPECT_TRUE(console == read_all(at("loaded.bin")));
#ifndef _WIN32
    const std::string sound = read_all(at("unbroken.wav"));
    EXPECT_GT(sound.size(), 44u);
    EXPECT_TRUE(sound == read_all(at("loaded.wav")));
#endif
}

// A state from another process loaded by a script's `load` in a run already going: the run
// replays the state's recording from power-on to its moment and goes on from there as the
// unbroken run did.
TEST_F(SaveState, AScriptsLoadOfAnotherProcesssStateReplaysItInPlace) {
    ASSERT_EQ(run("30 save s.state\n33 snap unbroken.png\n35 quit\n", "--pilot"), 124) << err();
    const std::string state = read_all(at("s.state"));
    const long long moment = test_support::state_moment(state);
    // After the load at 3 s, an event d later comes d after the state's moment: the snap is
    // put at 33 s of the unbroken run's time.
    char script[160];
    std::snprintf(script, sizeof script,
                  "2.5 snap mine.png\n3 load s.state\n%.9f snap loaded.png\n%.9f quit\n",
                  3 + double(33'000'000'000LL - moment) / 1e9,
                  3 + double(35'000'000'000LL - moment) / 1e9);
    ASSERT_EQ(run(script, "--pilot"), 124) << err();
    EXPECT_TRUE(read_all(at("unbroken.png")) == read_all(at("loaded.png")));
    EXPECT_TRUE(read_all(at("mine.png")) != read_all(at("loaded.png")));
}

struct BadState {
    const char* what;
    std::string (*make)(const std::string& good);
    const char* says;
};

const BadState kBadStates[] = {
    {"cut short", [](const std::string& g) { return g.substr(0, g.size() - 10); }, "cut short"},
    {"of another format",
     [](const std::string& g) {
         std::string s = g;
         s.replace(s.find("format 2"), 8, "format 9");
         return s;
     },
     "format 9"},
    {"of a build that behaves otherwise",
     [](const std::string& g) {
         std::string s = g;
         test_support::set_behaviour(s, 7);
         return s;
     },
     "behaves otherwise"},
    {"not a state at all", [](const std::string&) { return std::string("\x89PNG\r\n"); },
     "not a seisenda state"},
    {"a moment further than a replay goes",
     [](const std::string& g) { return test_support::record_only(g, 999999999999999999); },
     "is further than a replay goes (604800 s, a week)"},
    {"a libretro core's state whose recording was past its room",
     [](const std::string& g) { return test_support::core_state_without_record(g, 1 << 20); },
     "a libretro core's state whose recording was past its room: it loads only in the run "
     "that saved it"},
    {"a recording that is not one",
     [](const std::string& g) {
         std::string s = g;
         s[s.find("\nspeed ") + 7] = '@';  // the same length: only the contents are wrong
         test_support::reseal(s);
         return s;
     },
     "recording"},
};

class BadStates : public SaveState, public ::testing::WithParamInterface<BadState> {};

TEST_P(BadStates, AreRefusedNamingTheFileWithStatus2) {
    ASSERT_EQ(run("2 save good.state\n3 quit\n"), 124) << err();
    const std::string good = read_all(at("good.state"));
    std::ofstream(at("bad.state"), std::ios::binary) << GetParam().make(good);
    EXPECT_EQ(run("1 quit\n", "--load-state bad.state"), 2);
    EXPECT_NE(err().find("bad.state"), std::string::npos) << err();
    EXPECT_NE(err().find(GetParam().says), std::string::npos) << err();
    // A script's load of it ends the run with status 2 at the load; as any failed run it
    // leaves the files as they were, the snap taken before the load among them.
    std::ofstream(at("before.png")) << "old";
    EXPECT_EQ(run("1 snap before.png\n2 load bad.state\n3 snap after.png\n4 quit\n"), 2);
    EXPECT_NE(err().find("cannot load"), std::string::npos) << err();
    EXPECT_EQ(read_all(at("before.png")), "old");
    EXPECT_FALSE(fs::exists(at("after.png")));
}

INSTANTIATE_TEST_SUITE_P(Table, BadStates, ::testing::ValuesIn(kBadStates),
                         [](const auto& info) { return std::to_string(info.index); });

// --max-seconds counts from power-on, the replay of a state included: a limit before the
// state's moment ends the run there, in the replay, as it would have ended the run that saved
// it.
TEST_F(SaveState, TheTimeLimitHoldsThroughTheReplayOfAStartState) {
    ASSERT_EQ(run("30 save s.state\n31 quit\n", "--pilot"), 124) << err();
    EXPECT_EQ(run("", "--load-state s.state --max-seconds 10 --record r.txt"), 124) << err();
    const std::string rec = read_all(at("r.txt"));
    const size_t last = rec.rfind('\n', rec.size() - 2) + 1;
    EXPECT_EQ(rec.substr(last, 3), "10.") << rec.substr(last);
    EXPECT_NE(rec.find(" quit\n", last), std::string::npos) << rec.substr(last);
}

TEST_F(SaveState, AFolderOrAMissingFileIsRefused) {
    fs::create_directories(at("folder.state"));
    EXPECT_EQ(run("1 quit\n", "--load-state folder.state"), 2);
    EXPECT_NE(err().find("not a regular file"), std::string::npos) << err();
    EXPECT_EQ(run("1 quit\n", "--load-state missing.state"), 2);
    EXPECT_NE(err().find("missing.state"), std::string::npos) << err();
}

// A save that cannot be made says why and ends the run with status 2; the state is written
// beside its place and renamed into it whole, so no half-written state takes a good one's name.
TEST_F(SaveState, ASaveThatCannotBeMadeEndsTheRunWithStatus2) {
    EXPECT_EQ(run("2 save nowhere/s.state\n3 quit\n"), 2);
    EXPECT_NE(err().find("cannot save nowhere/s.state"), std::string::npos) << err();
    ASSERT_EQ(run("2 save s.state\n3 quit\n"), 124) << err();
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".s.state."), std::string::npos)
            << "a temporary left behind: " << entry.path();
}

}  // namespace

namespace {

// Snaps, dumps and states are written beside their names and take them when the run has
// done: a run that fails after writing them leaves the files of those names as they were and
// nothing beside them, and a run that ends well puts them all in place.
TEST_F(SaveState, AFailedRunLeavesTheOldSnapsDumpsAndStates) {
    struct Case {
        const char* what;
        const char* fails;  // the script's last events, ending the run with status 2
    };
    const Case cases[] = {
        {"a snap that cannot be written", "3 snap nowhere/x.png\n"},
        {"a state that cannot be loaded", "3 load bad.state\n"},
        {"a state that cannot be saved", "3 save nowhere/t.state\n"},
    };
    const std::string written = "1 snap p.png\n1 dump p.pgm\n2 save s.state\n";
    auto only_the_files = [&](const char* when) {
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().filename().string()[0], '.') << when << ": " << e.path();
    };
    std::ofstream(at("bad.state")) << "not a state\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"p.png", "p.pgm", "s.state"}) std::ofstream(at(f)) << "old";
        EXPECT_EQ(run(written + c.fails + "4 quit\n"), 2);
        for (const char* f : {"p.png", "p.pgm", "s.state"}) EXPECT_EQ(read_all(at(f)), "old") << f;
        only_the_files(c.what);
    }
    ASSERT_EQ(run(written + "4 quit\n"), 124) << err();
    EXPECT_EQ(read_all(at("p.png")).substr(1, 3), "PNG");
    EXPECT_EQ(read_all(at("p.pgm")).substr(0, 3), "P5\n");
    EXPECT_EQ(run("1 quit\n", "--load-state s.state"), 124) << err();
    only_the_files("done");
}

}  // namespace
