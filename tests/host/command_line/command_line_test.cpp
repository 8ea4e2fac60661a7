// The command line: what each option sets, and one line with status 2 for each bad one.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "host/base/trace_lines.h"
#include "host/capture/capture.h"
#include "host/options/options.h"

namespace {

// Puts a program name in front of the arguments, since argv[0] is not an option, and passes on the
// parser's answer: nullopt means go on and run, while a number is the status to end with, 0 after
// help or version and 2 after a mistake.
std::optional<int> parse(std::initializer_list<const char*> args, host::Options& o) {
    std::vector<const char*> argv{"seisenda"};
    argv.insert(argv.end(), args.begin(), args.end());
    return host::parse_command_line(int(argv.size()), argv.data(), o);
}

TEST(CommandLine, NoOptionsPlaysInAWindow) {
    host::Options o;
    EXPECT_EQ(parse({}, o), std::nullopt);
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.epoch);
}

// A time limit is kept to the nanosecond, as far as a double's 53 bits would not reach.
TEST(CommandLine, MaxSecondsAreKeptToTheNanosecond) {
    host::Options o;
    EXPECT_EQ(parse({"--headless", "--max-seconds", "123456789.123456789"}, o), std::nullopt);
    // Near 123456789 neighbouring doubles are about 15 ns apart, so a value that had passed
    // through a double could not be relied on to end in these nine digits. The comparison is
    // therefore exact and in integers.
    EXPECT_EQ(o.max_ns, 123'456'789'123'456'789);
}

// Gives many options on one line and checks that each lands in its own field, converted where
// needed. Values follow their option as a separate argument here; the joined form with '=' is
// tried in the flag and rewind tests.
TEST(CommandLine, HeadlessOptionsAreTaken) {
    host::Options o;
    EXPECT_EQ(parse({"--headless",    "--script", "-",          "--epoch",  "256",
                     "--console-log", "c",        "--trace",    "t",        "--max-seconds",
                     "1.5",           "--pilot",  "--speed",    "2",        "--drive",
                     "B=/tmp",        "--drive",  "a=.",        "--record", "r",
                     "--clock",       "2.0",      "--far-heap", "5120",     "--mute"},
                    o),
              std::nullopt);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.script, "-");
    EXPECT_EQ(o.epoch, 256);
    EXPECT_EQ(o.console_log, "c");
    EXPECT_EQ(o.trace, "t");
    // Seconds become whole nanoseconds: 1.5 is 1,500,000,000.
    EXPECT_EQ(o.max_ns, 1'500'000'000);
    EXPECT_TRUE(o.pilot);
    EXPECT_EQ(o.speed, 2.0);
    // --drive may be repeated, unlike --speed, and the drives stay in the order given, so B comes
    // before A. The letter of "a=." is turned into a capital.
    ASSERT_EQ(o.machine.drives.size(), 2u);
    EXPECT_EQ(o.machine.drives[0].letter, 'B');
    EXPECT_EQ(o.machine.drives[0].folder, "/tmp");
    EXPECT_EQ(o.machine.drives[1].letter, 'A');
    EXPECT_EQ(o.record, "r");
    // The option's text is a rounded name: "2.0" selects the 1.9968 MHz family.
    EXPECT_EQ(o.clock, pc98::ClockFamily::k1_9968MHz);
    EXPECT_EQ(o.machine.far_heap_bytes, 5120u);
    EXPECT_TRUE(o.mute);
}

// --script and --speed stand without --headless, whereas --trace and --max-seconds are refused
// without it, as the table of bad lines below expects.
TEST(CommandLine, AScriptWithoutHeadlessIsWatchedInTheWindow) {
    host::Options o;
    EXPECT_EQ(parse({"--script", "x.txt", "--speed", "2"}, o), std::nullopt);
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(o.script, "x.txt");
}

// Each flag takes the one spelling of true and false that the settings file and the page take.
TEST(CommandLine, FlagsTakeTheOneSpellingOfTrueAndFalse) {
    struct Case {
        std::vector<const char*> args;
        bool mute, persistence;
    };
    // Rows that leave --persistence out expect true, so they also pin its default. The spellings
    // are mixed in letter case on purpose: YES, No and Off count like their lower-case forms. Both
    // ways of giving a value, after '=' and as the next argument, are covered.
    const Case cases[] = {
        {{"--mute"}, true, true},
        {{"--mute=YES", "--persistence", "off"}, true, false},
        {{"--mute=on", "--persistence=0"}, true, false},
        {{"--mute=1", "--persistence", "true"}, true, true},
        {{"--mute", "--mute=false"}, false, true},  // the last one holds
        {{"--mute=No", "--persistence=Off"}, false, false},
    };
    for (const Case& c : cases) {
        // The arguments come from a table as a vector, which the parse helper cannot take since it
        // wants an initializer list, so argv is built by hand.
        std::vector<const char*> argv{"seisenda"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Fresh for each row, so that a flag set by one row cannot make the next one pass.
        host::Options o;
        ASSERT_EQ(host::parse_command_line(int(argv.size()), argv.data(), o), std::nullopt)
            << c.args[0];
        EXPECT_EQ(o.mute, c.mute) << c.args[0];
        EXPECT_EQ(o.persistence, c.persistence) << c.args[0];
    }
}

// How far rewind reaches: seconds, or the truth values of the flag it was.
TEST(CommandLine, RewindTakesSecondsOrFalse) {
    struct Case {
        std::vector<const char*> args;
        std::optional<int> seconds;  // nullopt: refused
    };
    // No option and "true" both mean the default of 60 seconds; "false", "off" and 0 all turn
    // rewind off. The upper end is tested from both sides: 3600 is taken and 3601 refused.
    const Case cases[] = {
        {{}, 60},
        {{"--rewind", "30"}, 30},
        {{"--rewind=1"}, 1},
        {{"--rewind=0"}, 0},
        {{"--rewind=false"}, 0},
        {{"--rewind=off"}, 0},
        {{"--rewind=true"}, 60},
        {{"--rewind", "3600"}, 3600},
        {{"--rewind", "3601"}, std::nullopt},
        {{"--rewind", "-5"}, std::nullopt},
        {{"--rewind", "half"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"seisenda"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // back() on an empty vector is undefined, and the first row has no arguments, so it gets a
        // label of its own.
        const std::string shown = c.args.empty() ? "(none)" : c.args.back();
        host::Options o;
        testing::internal::CaptureStderr();
        const auto status = host::parse_command_line(int(argv.size()), argv.data(), o);
        // Collected before any check, because a failed ASSERT leaves the function and googletest
        // allows only one capture of standard error at a time.
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.seconds) {
            EXPECT_EQ(status, 2) << shown;
            // Only the option's name is looked for, so the wording of the refusal can change
            // without touching this table.
            EXPECT_NE(err.find("rewind"), std::string::npos) << shown << ": " << err;
            continue;
        }
        ASSERT_EQ(status, std::nullopt) << shown << ": " << err;
        EXPECT_EQ(o.rewind_seconds, *c.seconds) << shown;
    }
}

// These three fields can be empty, which lets later code tell "not given" from a value that
// happens to equal the default. --headless is given to show that it does not fill them in either.
TEST(CommandLine, NotGivenIsNothing) {
    host::Options o;
    ASSERT_EQ(parse({"--headless"}, o), std::nullopt);
    EXPECT_FALSE(o.clock);
    EXPECT_FALSE(o.speed);
    EXPECT_FALSE(o.max_ns);
}

// The help names every option of the table with what its value is.
TEST(CommandLine, TheHelpNamesEveryValue) {
    host::Options o;
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse({"--help"}, o), 0);
    const std::string help = testing::internal::GetCapturedStdout();
    EXPECT_EQ(help.find("TEXT"), std::string::npos) << help;
    // The expected text is built from the same table that describes the options, so an option
    // added there without a place in the help fails here. Options that the command line does not
    // read are skipped.
    for (const host::OptionSpec& spec : host::option_table()) {
        if (!(spec.readers & host::kCommandLine)) continue;
        std::string shown = "--" + std::string(spec.name);
        // An option with a value must appear together with its placeholder, one space between
        // them; a spec with an empty value is looked for by its name alone.
        if (!spec.value.empty()) shown += " " + std::string(spec.value);
        EXPECT_NE(help.find(shown), std::string::npos) << shown;
    }
}

TEST(CommandLine, HelpAndVersionEndWithStatusZero) {
    for (const char* flag : {"--help", "--version"}) {
        host::Options o;
        testing::internal::CaptureStdout();
        // Zero, not nullopt: the caller has to stop, but with success. The text goes to standard
        // output, where the next check finds the program's name in it.
        EXPECT_EQ(parse({flag}, o), 0) << flag;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("seisenda"), std::string::npos) << flag;
    }
}

struct BadLine {
    std::vector<const char*> args;
    const char* message;  // the start of the one line on standard error
};

// Both strings live at namespace scope because the table below keeps only their c_str() pointers,
// which must stay valid until the last case has run.
const std::string kLongValue(120, '9');
// Of the 120 nines, 77 are shown and three dots follow, 80 characters in all. The closing newline
// is part of the text, so this row checks its line to the very end.
const std::string kLongMessage = "seisenda: --speed: expected a factor from 0.01 to 1000, not '" +
                                 std::string(77, '9') + "...'\n";

class BadCommandLines : public ::testing::TestWithParam<BadLine> {};

// Runs once for each row of the table: the status must be 2, the output must start with the row's
// message, and it must be exactly one line.
TEST_P(BadCommandLines, EndWithStatusTwoAndOneLine) {
    std::vector<const char*> argv{"seisenda"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    host::Options o;
    testing::internal::CaptureStderr();
    auto status = host::parse_command_line(int(argv.size()), argv.data(), o);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    // rfind with position 0 can match only at the very start, which makes it a prefix test. Rows
    // may therefore stop early, where the rest of the line does not matter.
    EXPECT_EQ(err.rfind(GetParam().message, 0), 0u) << err;
    // Without this, empty output would pass the next check: find gives npos, and size() - 1 wraps
    // round to the same value.
    ASSERT_FALSE(err.empty());
    // The first newline is also the last character, so there is one line and it is ended.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// A row that tests a bad value also gives the option it depends on, such as --headless or
// --capture, so that the value is the only mistake on its line. Limits are tried just outside the
// range: 0.5 and 241 for a frame rate of 1 to 240, 0 and 5 for a scale of 1 to 4. 29.9701 has one
// decimal more than the thousandths in which the rate is kept.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadCommandLines,
    ::testing::Values(
        BadLine{{"--nonsense"}, "seisenda: "}, BadLine{{"extra"}, "seisenda: "},
        // An unknown option names the nearest one, when one is near, and the help.
        BadLine{{"--headles"},
                "seisenda: unknown option '--headles'; did you mean --headless? (seisenda "
                "--help lists the options)"},
        BadLine{{"--max", "3"}, "seisenda: unknown option '--max'; did you mean --max-seconds?"},
        BadLine{{"--Pilot"}, "seisenda: unknown option '--Pilot'; did you mean --pilot?"},
        BadLine{{"--nonsense"},
                "seisenda: unknown option '--nonsense' (seisenda --help lists the options)"},
        BadLine{{"--headless", "extra"},
                "seisenda: unexpected argument 'extra' (seisenda --help lists the options)"},
        // A flag's value is one of the spellings of true and false.
        BadLine{{"--mute=maybe"},
                "seisenda: --mute: expected true or false (yes/no, on/off, 1/0), not 'maybe'"},
        BadLine{{"--persistence", "dim"},
                "seisenda: --persistence: expected true or false (yes/no, on/off, 1/0), not "
                "'dim'"},
        // An option given twice is a mistake, not a choice between the two.
        BadLine{{"--speed", "2", "--speed", "3"}, "seisenda: --speed is given more than once"},
        // A value is never the next option, nor nothing after '='.
        BadLine{{"--headless", "--console-log=", "--pilot"},
                "seisenda: --console-log: needs a value, not ''"},
        BadLine{{"--headless", "--console-log", "--pilot"},
                "seisenda: --console-log: needs a value (FILE)"},
        BadLine{{"--mute="}, "seisenda: --mute: needs a value, not ''"},
        BadLine{{"--headless", "--epoch"}, "seisenda: --epoch: needs a value (SECONDS)"},
        BadLine{{"--headless", "--epoch"}, "seisenda: "},
        BadLine{{"--headless", "--epoch", "soon"}, "seisenda: --epoch: expected whole seconds"},
        BadLine{{"--headless", "--epoch", "-1"}, "seisenda: --epoch: expected whole seconds"},
        BadLine{{"--headless", "--max-seconds", "0"},
                "seisenda: --max-seconds: expected a number of seconds above 0, up to "
                "1000000000, to the nanosecond, not '0'"},
        BadLine{{"--headless", "--max-seconds", "1e3"},
                "seisenda: --max-seconds: expected a number of seconds above 0"},
        BadLine{{"--speed", "-2"},
                "seisenda: --speed: expected a factor from 0.01 to 1000, not '-2'"},
        BadLine{{"--speed", "fast"}, "seisenda: --speed: expected a factor from 0.01 to 1000"},
        // Where the machine cannot run: one interrupt would cost more than a tick, or the
        // virtual clock would overflow.
        BadLine{{"--speed", "0.001"}, "seisenda: --speed: expected a factor from 0.01 to 1000"},
        BadLine{{"--speed", "1e-300"}, "seisenda: --speed: expected a factor from 0.01 to 1000"},
        BadLine{{"--speed", "1001"}, "seisenda: --speed: expected a factor from 0.01 to 1000"},
        // A long value is shortened, a control byte escaped.
        BadLine{{"--speed", kLongValue.c_str()}, kLongMessage.c_str()},
        BadLine{{"--headless", "--epoch", "1\x1b[2J"},
                "seisenda: --epoch: expected whole seconds from 0 to 2147483647, not '1\\x1B[2J'"},
        // An empty value is refused, never taken as "not given".
        BadLine{{"--headless", "--epoch", ""}, "seisenda: --epoch: needs a value, not ''"},
        BadLine{{"--headless", "--speed", ""}, "seisenda: --speed: needs a value"},
        BadLine{{"--headless", "--max-seconds", ""}, "seisenda: --max-seconds: needs a value"},
        BadLine{{"--headless", "--script", ""}, "seisenda: --script: needs a value"},
        BadLine{{"--headless", "--console-log", ""}, "seisenda: --console-log: needs a value"},
        BadLine{{"--headless", "--drive", ""}, "seisenda: --drive: needs a value"},
        // Standard output takes one output only.
        BadLine{{"--headless", "--console-log", "-", "--trace", "-"},
                "seisenda: --trace: standard output is taken by --console-log"},
        BadLine{{"--headless", "--trace", "-", "--record", "-"},
                "seisenda: --record: standard output is taken by --trace"},
        BadLine{{"--clock", "3.0"}, "seisenda: --clock: expected 2.5 or 2.0"},
        BadLine{{"--far-heap", "9999999"}, "seisenda: --far-heap: expected bytes from 0 to"},
        BadLine{{"--far-heap", "-1"}, "seisenda: --far-heap: expected bytes from 0 to"},
        BadLine{{"--drive", "E=/tmp"}, "seisenda: --drive: expected a letter A-D"},
        BadLine{{"--drive", "A/tmp"}, "seisenda: --drive: expected a letter A-D"},
        BadLine{{"--drive", "A=/nonexistent/folder"}, "seisenda: --drive: no such folder"},
        BadLine{{"--drive", "A=/tmp", "--drive", "a=/"},
                "seisenda: --drive: the drive is given twice"},
        BadLine{{"--trace", "t"}, "seisenda: --trace needs --headless"},
        BadLine{{"--max-seconds", "5"}, "seisenda: --max-seconds needs --headless"},
        BadLine{{"--headless", "--trace-events", "irq"}, "seisenda: --trace-events needs --trace"},
        BadLine{
            {"--headless", "--trace", "t", "--trace-events", "irq,in"},
            "seisenda: --trace-events: expected a list of out, int, vector, irq, exit, not 'irq,in'"},
        BadLine{{"--capture-fps", "30"}, "seisenda: --capture-fps needs --capture"},
        BadLine{{"--capture", "v.mkv", "--capture-fps", "0.5"},
                "seisenda: --capture-fps: expected frames"},
        BadLine{{"--capture", "v.mkv", "--capture-fps", "241"},
                "seisenda: --capture-fps: expected frames"},
        BadLine{{"--capture", "v.mkv", "--capture-fps", "29.9701"},
                "seisenda: --capture-fps: expected frames"},
        BadLine{{"--capture", "v.mkv", "--capture-fps", "fast"},
                "seisenda: --capture-fps: expected frames"},
        BadLine{{"--capture-scale", "2"}, "seisenda: --capture-scale needs --capture"},
        BadLine{{"--wav", "s.wav", "--capture-scale", "2"},
                "seisenda: --capture-scale needs --capture"},
        BadLine{{"--capture", "v.mp4", "--capture-scale", "0"},
                "seisenda: --capture-scale: expected a whole multiple from 1 to 4, not '0'"},
        BadLine{{"--capture", "v.mp4", "--capture-scale", "5"},
                "seisenda: --capture-scale: expected a whole multiple"},
        BadLine{{"--capture", "v.mp4", "--capture-scale", "1.5"},
                "seisenda: --capture-scale: expected a whole multiple"}));

TEST(CommandLine, TraceEventsChooseKindsAndAllIsTheDefault) {
    // Two separate objects, so that the narrowed choice is not read over the fields of the first
    // parse.
    host::Options all, some;
    ASSERT_EQ(parse({"--headless", "--trace", "t"}, all), std::nullopt);
    EXPECT_EQ(all.trace_events, host::kAllTraceEvents);
    ASSERT_EQ(parse({"--headless", "--trace", "t", "--trace-events", "int,exit"}, some),
              std::nullopt);
    // The choice is a set of bits, one for each kind, so "int,exit" must give exactly these two
    // joined and nothing else.
    EXPECT_EQ(some.trace_events, host::trace_event_bit(pc98::TraceKind::Int) |
                                     host::trace_event_bit(pc98::TraceKind::Exit));
}

TEST(CommandLine, CaptureOptionsAreTaken) {
    struct Case {
        std::vector<const char*> args;
        int64_t fps_milli;
        int scale = 1;
    };
    // The rate is kept in thousandths of a frame per second, so 29.97 becomes 29970 exactly, and 0
    // stands for a rate not given. Rows without a scale expect 1 through the member's default.
    const Case cases[] = {
        {{"--capture", "v.mkv", "--wav", "s.wav"}, 0},
        {{"--capture", "v.mkv", "--wav", "s.wav", "--capture-fps", "29.97"}, 29970},
        {{"--capture", "v.mkv", "--wav", "s.wav", "--capture-fps", "240"}, 240000},
        {{"--capture", "v.mkv", "--wav", "s.wav", "--capture-fps", "1"}, 1000},
        {{"--capture", "v.mkv", "--wav", "s.wav", "--capture-scale", "1"}, 0, 1},
        {{"--capture", "v.mkv", "--wav", "s.wav", "--capture-scale", "4"}, 0, 4},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"seisenda"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        host::Options o;
        EXPECT_EQ(host::parse_command_line(int(argv.size()), argv.data(), o), std::nullopt);
        EXPECT_EQ(o.capture, "v.mkv");
        EXPECT_EQ(o.wav, "s.wav");
        EXPECT_EQ(o.capture_fps_milli, c.fps_milli);
        EXPECT_EQ(o.capture_scale, c.scale);
        // The scale is checked a second time after the conversion to the capture's own options, so
        // a value that is parsed but not handed on is caught.
        EXPECT_EQ(host::capture_options(o).scale, c.scale);
    }
}

}  // namespace
