// The headless runner with small programs of its own: exit statuses, script events at the
// first service boundary at or after their time, outputs, record and replay.
#include "host/headless/headless.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "binding/services_bind.h"
#include "host/base/numbers.h"
#include "host/base/trace_lines.h"
#include "host/run/machine_options.h"
#include "host/script/script.h"
#include "machine/services.h"
#include "pc98/machine.h"
#include "support/files.h"
#include "support/folder_test.h"
#include "support/state_edit.h"

namespace {

namespace fs = std::filesystem;

class Headless : public testing_support::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        options.headless = true;
        options.epoch = 1000;
    }

    // `text` with each "@" the test's folder and a "$" the script's name.
    std::string filled(std::string text) const {
        const std::string d = dir.string();
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, d);
        if (size_t at = text.find('$'); at != std::string::npos)
            text.replace(at, 1, options.script);
        return text;
    }
    std::string script(const std::string& text) {
        std::ofstream(path("s.txt")) << text;
        options.script = path("s.txt");
        return options.script;
    }
    int run(const std::function<void()>& program) {
        testing::internal::CaptureStderr();
        int status = host::run_headless(options, program);
        err = testing::internal::GetCapturedStderr();
        return status;
    }

    host::Options options;
    std::string err;
};

pc98::Machine& machine() { return *svc::bound_machine(); }

// Spins on the keyboard as a game's key wait does, printing the time each key state changes.
void key_watcher() {
    bool was = false;
    for (;;) {
        bool held = machine().keyboard().held(0x1C);
        if (held != was) svc::printf("%lld %d\n", (long long)machine().now_ns(), held);
        was = held;
        svc::outportb(0x5F, 0);  // one service: a boundary
    }
}

TEST_F(Headless, TheProgramsOwnStatusIsTheExitStatus) {
    EXPECT_EQ(run([] { svc::exit(7); }), 7);
    EXPECT_EQ(run([] {}), 0);
}

TEST_F(Headless, MaxSecondsOfVirtualTimeGiveStatus124) {
    options.max_ns = 250'000'000;
    int64_t ended = 0;
    EXPECT_EQ(run([&] {
                  for (;;) {
                      ended = machine().now_ns();
                      svc::outportb(0x5F, 0);
                  }
              }),
              124);
    EXPECT_GE(ended, 249'000'000);
    EXPECT_LT(ended, 250'000'000);
}

TEST_F(Headless, AMachineStopIsReportedWithStatus3) {
    EXPECT_EQ(run([] { throw pc98::MachineStop("int 99h: nowhere"); }), 3);
    EXPECT_EQ(err, "seisenda: machine stopped: int 99h: nowhere\n");
}

TEST_F(Headless, AProgramWaitingForInputThatCannotComeStops) {
    EXPECT_EQ(run([] { machine().wait_until([] { return false; }); }), 3);
    EXPECT_EQ(err.rfind("seisenda: machine stopped: ", 0), 0u) << err;
}

TEST_F(Headless, EventsApplyAtTheFirstBoundaryAtOrAfterTheirTimeAndQuitGives124) {
    script("0.5 tap RETURN\n1 quit\n");
    options.console_log = path("c.log");
    EXPECT_EQ(run(key_watcher), 124);
    std::istringstream log(read(path("c.log")));
    long long t_down, t_up;
    int down, up;
    log >> t_down >> down >> t_up >> up;
    EXPECT_EQ(down, 1);
    EXPECT_EQ(up, 0);
    // Each pass costs a port write: the event lands within one pass of its time.
    int64_t pass = pc98::kDefaultCosts.port_io_ns;
    EXPECT_GE(t_down, 500'000'000);
    EXPECT_LE(t_down, 500'000'000 + pass);
    EXPECT_GE(t_up, 600'000'000);
    EXPECT_LE(t_up, 600'000'000 + pass);
}

TEST_F(Headless, ABadScriptStopsBeforeTheMachineStarts) {
    script("1 down RETURN\n0.5 up RETURN\n");
    bool ran = false;
    EXPECT_EQ(run([&] { ran = true; }), 2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(err, "seisenda: " + options.script + ":2: time 0.5 goes backwards\n");
}

// A time past the latest a script may have is refused before the machine starts, naming the
// line and the limit; the limit itself is a time like any other.
TEST_F(Headless, AScriptTimePastTheLimitIsRefusedNamingTheLineAndTheLimit) {
    script("1 down A\n# a week and a nanosecond\n604800.000000001 quit\n");
    bool ran = false;
    EXPECT_EQ(run([&] { ran = true; }), 2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(err, "seisenda: " + options.script +
                       ":3: time 604800.000000001 is past the latest a script may have, 604800 s "
                       "(7 days)\n");
    script("0.5 quit\n604800 quit\n");
    EXPECT_EQ(run(key_watcher), 124) << err;
}

TEST_F(Headless, FilesThatCannotBeWrittenGiveStatus2) {
    struct Case {
        const char* what;
        std::function<void(host::Options&)> set;
    };
    const std::string nowhere = "/nonexistent/dir/out";
    const Case cases[] = {
        {"console log", [&](host::Options& o) { o.console_log = nowhere; }},
        {"trace", [&](host::Options& o) { o.trace = nowhere; }},
        {"record", [&](host::Options& o) { o.record = nowhere; }},
    };
    for (const Case& c : cases) {
        host::Options saved = options;
        c.set(options);
        bool ran = false;
        EXPECT_EQ(run([&] { ran = true; }), 2) << c.what;
        EXPECT_FALSE(ran) << c.what;
        EXPECT_EQ(err.rfind("seisenda: cannot write " + nowhere, 0), 0u) << err;
        options = saved;
    }
    options.script = "/nonexistent/script.txt";
    EXPECT_EQ(run([] {}), 2);
    EXPECT_EQ(err.rfind("seisenda: /nonexistent/script.txt: cannot read", 0), 0u) << err;
}

// "-" puts an output on standard output, as "--script -" reads standard input.
TEST_F(Headless, ADashIsStandardOutput) {
    struct Case {
        const char* what;
        std::string host::Options::*option;
        const char* expected;  // on standard output
    };
    const Case cases[] = {
        {"console log", &host::Options::console_log, "hello\r\n"},
        {"trace", &host::Options::trace, "\"ev\":\"exit\",\"status\":5}"},
        {"record", &host::Options::record, "# seisenda recording\nepoch 1000\n"},
    };
    for (const Case& c : cases) {
        host::Options saved = options;
        options.*c.option = "-";
        testing::internal::CaptureStdout();
        EXPECT_EQ(run([] {
                      svc::puts("hello");
                      svc::exit(5);
                  }),
                  5)
            << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.what << ": " << out;
        EXPECT_FALSE(fs::exists("-")) << c.what;
        options = saved;
    }
}

// Nothing a run writes may overwrite the script it runs from, by whatever name.
TEST_F(Headless, AnOutputThatIsTheScriptIsRefusedBeforeTheRun) {
    struct Case {
        const char* what;
        std::function<void(host::Options&, const std::string& same)> set;
        std::string script_text;  // "%" stands for the script under another name
        std::string message;
    };
    const Case cases[] = {
        {"console log", [](host::Options& o, const std::string& same) { o.console_log = same; },
         "1 quit\n", "seisenda: --console-log: % is the script itself\n"},
        {"trace", [](host::Options& o, const std::string& same) { o.trace = same; }, "1 quit\n",
         "seisenda: --trace: % is the script itself\n"},
        {"record", [](host::Options& o, const std::string& same) { o.record = same; }, "1 quit\n",
         "seisenda: --record: % is the script itself\n"},
        {"snap", [](host::Options&, const std::string&) {}, "# pictures\n0.5 snap \"%\"\n",
         "seisenda: $:2: % is the script itself\n"},
        {"dump", [](host::Options&, const std::string&) {}, "0.5 dump \"%\"\n",
         "seisenda: $:1: % is the script itself\n"},
    };
    fs::create_symlink(path("s.txt"), path("link.txt"));
    const std::string same = path("link.txt");
    for (const Case& c : cases) {
        host::Options saved = options;
        std::string text = c.script_text;
        if (size_t at = text.find('%'); at != std::string::npos) text.replace(at, 1, same);
        script(text);
        c.set(options, same);
        bool ran = false;
        EXPECT_EQ(run([&] { ran = true; }), 2) << c.what;
        EXPECT_FALSE(ran) << c.what;
        std::string message = c.message;
        message.replace(message.find('%'), 1, same);
        if (size_t at = message.find('$'); at != std::string::npos)
            message.replace(at, 1, options.script);
        EXPECT_EQ(err, message) << c.what;
        EXPECT_EQ(read(path("s.txt")), text) << c.what << ": the script is untouched";
        options = saved;
    }
}

// A FIFO that nobody reads would block the open for ever; the run says so and ends.
TEST_F(Headless, AFifoWithoutAReaderIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    script("0.1 snap " + path("fifo") + "\n0.2 quit\n");
    EXPECT_EQ(run(key_watcher), 2);
    EXPECT_EQ(err, "seisenda: " + options.script + ":1: cannot write " + path("fifo") +
                       ": nobody reads from that FIFO\n");
    options.script.clear();
    options.console_log = path("fifo");
    EXPECT_EQ(run([] {}), 2);
    EXPECT_EQ(err, "seisenda: cannot write " + path("fifo") + ": nobody reads from that FIFO\n");
}

// A file name longer than any the kernel takes is cut in a message, which stays one line of
// a few kilobytes, not the name's megabytes.
TEST_F(Headless, AHugeFileNameMakesAMessageOfAFewKilobytes) {
    script("0.1 snap " + path(std::string(10 << 20, 'n')) + "\n0.2 quit\n");
    EXPECT_EQ(run(key_watcher), 2);
    EXPECT_LT(err.size(), 5000u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err.substr(0, 200);
    EXPECT_NE(err.find("n..."), std::string::npos) << err.substr(0, 200);
}

// A program that keeps looking for input while nothing on the screen changes, once nothing
// can come that could give it input or end the run: status 3, 60 virtual seconds after the
// script's last event, instead of a run without end. A script event still to come, however
// far (a recording of a player who waited long on the title), is input that can come.
struct WaitCase {
    const char* name;
    const char* script;  // "" for none
    int program;         // which of the programs below
    int status;
    double ends_after;   // virtual seconds, at least (the last look before the end)
    double ends_before;  // and less than
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class HeadlessWait : public Headless, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(HeadlessWait, EndsOnlyAWaitThatNothingCanEnd) {
    const WaitCase& c = GetParam();
    if (*c.script) script(c.script);
    int64_t ended = 0;
    auto note = [&] { ended = machine().now_ns(); };
    auto sense_group_3 = [] {  // the keyboard BIOS's sense of one key group, as the title's
        svc::REGS r{};
        r.h.ah = 0x04;
        r.h.al = 3;
        svc::int86(0x18, &r, &r);
        return r.h.ah;
    };
    const std::function<void()> programs[] = {
        // 0: the title's key wait: senses its groups, pass after pass.
        [&] {
            for (;;) {
                note();
                if (sense_group_3() & 0x10) svc::exit(0);
            }
        },
        // 1: the same, but it writes a dot every second: it is at work.
        [&] {
            int64_t next = 0;
            for (;;) {
                note();
                sense_group_3();
                if (machine().now_ns() >= next) {
                    svc::putchar('.');
                    next += 1'000'000'000;
                }
                if (machine().now_ns() > 100'000'000'000) svc::exit(7);
            }
        },
        // 2: a DOS wait for a typed character.
        [&] {
            note();
            svc::REGS r{};
            r.h.ah = 0x0C;
            r.h.al = 0x08;
            svc::int86(0x21, &r, &r);
            note();
            svc::exit(r.h.al);
        },
        // 3: busy without looking at the keyboard, then done.
        [&] {
            while (machine().now_ns() < 90'000'000'000) svc::outportb(0x5F, 0);
            svc::exit(4);
        },
    };
    EXPECT_EQ(run(programs[c.program]), c.status) << err;
    if (c.status == 3)
        EXPECT_EQ(err,
                  "seisenda: machine stopped: the program has waited for input for 60 s with the "
                  "screen unchanged, and none can come (no script event left, no --pilot, no "
                  "--max-seconds)\n");
    else EXPECT_EQ(err, "");
    EXPECT_GE(ended, int64_t(c.ends_after * 1e9));
    EXPECT_LT(ended, int64_t(c.ends_before * 1e9));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HeadlessWait,
    ::testing::Values(
        WaitCase{"key_wait_without_script", "", 0, 3, 59.9, 62},
        WaitCase{"key_wait_after_the_script", "10 down A\n", 0, 3, 69.9, 72},
        WaitCase{"key_wait_ended_by_the_script", "59 down RETURN\n", 0, 0, 58.9, 59.1},
        WaitCase{"key_wait_ended_by_events_each_nearer_than_the_rule",
                 "50 down A\n100 down B\n150 down RETURN\n", 0, 0, 149.9, 150.1},
        WaitCase{"key_wait_before_an_event_further_than_the_rule", "100 down RETURN\n", 0, 0, 99.9,
                 100.1},
        WaitCase{"key_wait_before_an_event_ten_minutes_away", "600 down RETURN\n", 0, 0, 599.9,
                 600.1},
        WaitCase{"key_wait_after_a_near_event_before_a_far_one", "30 down A\n200 down RETURN\n", 0,
                 0, 199.9, 200.1},
        WaitCase{"key_wait_after_a_far_last_event", "100 down A\n", 0, 3, 159.9, 162},
        WaitCase{"key_wait_with_output", "", 1, 7, 99.9, 101},
        WaitCase{"dos_wait_without_script", "", 2, 3, 0, 0.01},
        WaitCase{"dos_wait_ended_by_the_script", "50 type x\n", 2, 'x', 50, 50.1},
        WaitCase{"dos_wait_before_an_event_further_than_the_rule", "80 type x\n", 2, 'x', 80, 80.1},
        WaitCase{"at_work_without_input", "", 3, 4, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Headless, ASnapshotThatCannotBeWrittenNamesTheScriptLine) {
    script("# shots\n0.1 snap /nonexistent/dir/a.png\n");
    EXPECT_EQ(run(key_watcher), 2);
    EXPECT_EQ(
        err.rfind("seisenda: " + options.script + ":2: cannot write /nonexistent/dir/a.png", 0), 0u)
        << err;
}

TEST_F(Headless, SnapAndDumpWriteThePictures) {
    script("0.1 snap " + path("a.png") + "\n0.1 dump " + path("a.pgm") + "\n0.2 quit\n");
    EXPECT_EQ(run([] {
                  machine().lio().set_pixel(5, 3, 9);
                  key_watcher();
              }),
              124);
    std::string png = read(path("a.png"));
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::string pgm = read(path("a.pgm"));
    const std::string header = "P5\n640 400\n15\n";  // the machine powers on in 400 lines
    ASSERT_EQ(pgm.size(), header.size() + 640 * 400);
    EXPECT_EQ(pgm.substr(0, header.size()), header);
    EXPECT_EQ(pgm[header.size() + 3 * 640 + 5], 9);
}

TEST_F(Headless, TheTraceIsJsonLines) {
    options.trace = path("t.jsonl");
    EXPECT_EQ(run([] {
                  svc::outportb(0x71, 0x9C);
                  svc::exit(4);
              }),
              4);
    std::string t = read(path("t.jsonl"));
    EXPECT_NE(t.find("\"ev\":\"out\",\"port\":113,\"value\":156}\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\"ev\":\"exit\",\"status\":4}\n"), std::string::npos) << t;
    EXPECT_EQ(t.rfind("{\"t\":", 0), 0u);
}

// A chosen set of kinds writes exactly the lines of those kinds that the whole trace has, in
// the same order; the others leave no line. The program makes every kind of event.
TEST_F(Headless, TraceEventsWriteOnlyTheChosenKinds) {
    auto program = [] {
        svc::outportb(0x02, 0x3C);  // unmask the timer's line
        svc::outportb(0x77, 0x36);
        svc::outportb(0x71, 0x00);
        svc::outportb(0x71, 0x60);                          // a tick every 10 ms
        svc::poke(0, 0x22, 0x1234);                         // a vector changed
        for (int i = 0; i < 3000; ++i) svc::time(nullptr);  // 30 ms: a few ticks
        svc::REGS r{};
        svc::int86(0x60, &r, &r);  // a vector at a bare IRET
        svc::exit(3);
    };
    options.trace = path("all.jsonl");
    ASSERT_EQ(run(program), 3) << err;
    const std::string all = read(path("all.jsonl"));
    struct Case {
        const char* list;
        std::vector<std::string> kinds;
    };
    for (const Case& c : {Case{"irq", {"irq"}}, Case{"exit,out", {"out", "exit"}},
                          Case{"vector,int", {"vector", "int"}}}) {
        options.trace = path(std::string(c.list) + ".jsonl");
        options.trace_events = *host::parse_trace_events(c.list);
        ASSERT_EQ(run(program), 3) << err;
        std::string expected;
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);)
            for (const std::string& k : c.kinds)
                if (line.find(",\"ev\":\"" + k + "\"") != std::string::npos)
                    expected += line + "\n";
        EXPECT_FALSE(expected.empty()) << c.list;
        EXPECT_EQ(read(options.trace), expected) << c.list;
    }
}

TEST_F(Headless, TheHeaderSetsTheMachineUnlessTheCommandLineDid) {
    host::Script s;
    s.epoch = 77;
    s.clock = pc98::ClockFamily::k1_9968MHz;
    s.speed = 3;
    host::Options o;
    pc98::MachineOptions m = host::effective_machine_options(o, &s);
    EXPECT_EQ(m.epoch_seconds, 77);
    EXPECT_EQ(m.clock, pc98::ClockFamily::k1_9968MHz);
    EXPECT_EQ(m.speed, 3);
    o.epoch = 5;
    o.clock = pc98::ClockFamily::k2_4576MHz;
    o.speed = 2;
    m = host::effective_machine_options(o, &s);
    EXPECT_EQ(m.epoch_seconds, 5);
    EXPECT_EQ(m.clock, pc98::ClockFamily::k2_4576MHz);
    EXPECT_EQ(m.speed, 2);
}

// A recording replays to the same service boundaries: the program sees every key change at
// the same virtual nanosecond.
TEST_F(Headless, ARecordingReplaysExactly) {
    script("0.3 tap RETURN\n0.3333333 type hi\n0.7 down RETURN\n0.9 up RETURN\n1.2 quit\n");
    options.record = path("rec.txt");
    options.console_log = path("first.log");
    auto program = [] {
        bool was = false;
        for (;;) {
            bool held = machine().keyboard().held(0x1C);
            int ch = machine().keyboard().take_char();
            if (held != was || ch >= 0)
                svc::printf("%lld %d %d\n", (long long)machine().now_ns(), held, ch);
            was = held;
            svc::outportb(0x5F, uint8_t(machine().now_ns() / 7));  // costs vary with time
            if (machine().now_ns() % 3 == 0) svc::rand();
        }
    };
    EXPECT_EQ(run(program), 124);
    std::string first = read(path("first.log"));
    EXPECT_NE(first.find(" 1 104\r\n") /* text-mode line ends */, std::string::npos)
        << first;  // the typed h, RETURN held

    host::Options replay;
    replay.headless = true;
    replay.script = path("rec.txt");
    replay.console_log = path("second.log");
    options = replay;
    EXPECT_EQ(run(program), 124);
    EXPECT_EQ(read(path("second.log")), first);
    std::string rec = read(path("rec.txt"));
    EXPECT_NE(rec.find("epoch 1000\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find(" quit\n"), std::string::npos) << rec;
}

}  // namespace

// SIGINT or SIGTERM during a run ends it at the next look of the host, as a script's quit:
// the recording and the console log whole, the recording ending with `quit`, and the status a
// shell gives a process that signal ended.
struct SignalCase {
    const char* name;
    int signal;
    int status;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class HeadlessSignal : public Headless, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(HeadlessSignal, EndsTheRunAsQuitWouldWithTheFilesWhole) {
    const SignalCase& c = GetParam();
    script("0.5 down A\n0.6 up A\n");
    options.record = path("r.txt");
    options.console_log = path("c.txt");
    int64_t raised_at = 0;
    EXPECT_EQ(run([&] {
                  for (int i = 0;; ++i) {
                      svc::printf("line %d\n", i);  // an unfinished buffer when the signal comes
                      svc::outportb(0x5F, 0);
                      if (!raised_at && machine().now_ns() >= 1'000'000'000) {
                          raised_at = machine().now_ns();
                          std::raise(c.signal);
                      }
                  }
              }),
              c.status)
        << err;
    EXPECT_EQ(err, "");
    const std::string rec = read(path("r.txt"));
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(rec.back(), '\n');
    const size_t last = rec.rfind('\n', rec.size() - 2) + 1;
    const std::string quit = rec.substr(last);
    ASSERT_NE(quit.find(" quit\n"), std::string::npos) << rec;
    const int64_t quit_ns = *host::parse_seconds(quit.substr(0, quit.find(' ')));
    EXPECT_GE(quit_ns, raised_at);
    EXPECT_LT(quit_ns, raised_at + 100'000'000);
    EXPECT_NE(rec.find(" down A\n"), std::string::npos);
    const std::string log = read(path("c.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    // Outside a run the signals are as they were.
    struct sigaction now {};
    sigaction(c.signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessSignal,
                         ::testing::Values(SignalCase{"sigint", SIGINT, 130},
                                           SignalCase{"sigterm", SIGTERM, 143},
                                           SignalCase{"sighup", SIGHUP, 129},
                                           SignalCase{"sigpipe", SIGPIPE, 141}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal while a script's load replays another process's state from power-on stops the
// replay there: the run ends as the signal says, with its own recording whole, not with the
// replay's and not as a failed load.
TEST_F(Headless, ASignalDuringAScriptsLoadEndsTheRunWithItsOwnRecording) {
    bool armed = false;
    auto program = [&] {
        for (int i = 0;; ++i) {
            svc::outportb(0x5F, 0);
            if (armed && machine().now_ns() >= 10'000'000'000) {
                armed = false;
                std::raise(SIGTERM);
            }
        }
    };
    script("0.5 down A\n0.6 up A\n30 save " + path("s.state") + "\n31 quit\n");
    ASSERT_EQ(run(program), 124) << err;
    // As another process's state that cannot be taken at once: replayed.
    const std::string state = test_support::record_only(read(path("s.state")));
    std::ofstream(path("s.state"), std::ios::binary) << state;
    script("1 down B\n1.1 up B\n2 load " + path("s.state") + "\n40 quit\n");
    options.record = path("r.txt");
    armed = true;
    EXPECT_EQ(run(program), 143) << err;
    EXPECT_EQ(err, "");
    const std::string rec = read(path("r.txt"));
    EXPECT_NE(rec.find("1.000000000 down B\n"), std::string::npos) << rec;
    EXPECT_EQ(rec.find(" down A\n"), std::string::npos) << "the replay's input\n" << rec;
    const size_t last = rec.rfind('\n', rec.size() - 2) + 1;
    EXPECT_EQ(rec.substr(last, 2), "2.") << rec.substr(last);
}

// The reader of a stream the run writes goes away (`| head`): its writes fail from then on,
// the run ends at the next look with SIGPIPE's status, and the other files are kept whole.
TEST_F(Headless, AStreamWhoseReaderWentAwayEndsTheRunWithTheOtherFilesKept) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    options.console_log = path("fifo");
    options.record = path("r.txt");
    script("0.5 down A\n0.6 up A\n");
    int64_t gone_at = 0;
    EXPECT_EQ(run([&] {
                  for (int i = 0;; ++i) {
                      svc::printf("line %d\n", i);
                      svc::outportb(0x5F, 0);
                      if (gone_at) continue;
                      char drained[4096];
                      while (::read(reader, drained, sizeof drained) > 0) {
                      }
                      if (machine().now_ns() >= 1'000'000'000) {
                          gone_at = machine().now_ns();
                          ::close(std::exchange(reader, -1));
                      }
                  }
              }),
              141)
        << err;
    if (reader >= 0) ::close(reader);
    EXPECT_EQ(err, "");
    const std::string rec = read(path("r.txt"));
    EXPECT_NE(rec.find(" down A\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find(" quit\n"), std::string::npos) << rec;
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// A full disk under the console log, the trace or the recording is noticed at the first write
// that fails: the run ends there with status 2 and the reason, not at its end.
struct FullDiskCase {
    const char* name;
    std::string host::Options::*output;
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class HeadlessFullDisk : public Headless, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(HeadlessFullDisk, EndsAtTheFirstFailedWriteWithTheReason) {
    const FullDiskCase& c = GetParam();
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string events;
    for (int i = 1; i <= 5000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%d.%03d type x\n", i / 1000, i % 1000);
        events += line;
    }
    script(events);  // a recording of 5000 lines
    options.*c.output = "/dev/full";
    int64_t ended = 0;
    EXPECT_EQ(run([&] {
                  while (machine().now_ns() < 30'000'000'000) {
                      ended = machine().now_ns();
                      svc::printf("a line of the console log, one of many\n");
                      machine().keyboard().held(0x1C);
                      svc::outportb(0x5F, 0);
                  }
              }),
              2);
    EXPECT_EQ(err,
              "seisenda: cannot write /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_LT(ended, 6'000'000'000);  // long before the program's own end
}

INSTANTIATE_TEST_SUITE_P(Outputs, HeadlessFullDisk,
                         ::testing::Values(FullDiskCase{"console_log", &host::Options::console_log},
                                           FullDiskCase{"trace", &host::Options::trace},
                                           FullDiskCase{"record", &host::Options::record}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every output is a file apart from every input and every other output, by whatever name:
// status 2 before the machine starts and before any file is written.
TEST_F(Headless, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeTheRun) {
    struct Case {
        const char* what;
        std::function<void(host::Options&, const std::string& dir)> set;
        std::string script_text;  // "@" stands for the test's folder
        std::string message;      // "@" the folder, "$" the script
    };
    const Case cases[] = {
        {"wav over the script",
         [](host::Options& o, const std::string& d) { o.wav = d + "/s.txt"; }, "1 quit\n",
         "seisenda: --wav: @/s.txt is the script itself\n"},
        {"capture and wav to one file, by two names",
         [](host::Options& o, const std::string& d) {
             o.wav = d + "/x.mkv";
             o.capture = d + "/./x.mkv";
         },
         "1 quit\n", "seisenda: --capture: @/./x.mkv is --wav's file too\n"},
        {"a snap to the recording",
         [](host::Options& o, const std::string& d) { o.record = d + "/r.txt"; },
         "0.5 snap \"@/r.txt\"\n1 quit\n", "seisenda: $:1: @/r.txt is --record's file too\n"},
        {"a snap and a dump to one file", [](host::Options&, const std::string&) {},
         "0.5 snap \"@/p\"\n0.6 dump \"@/p\"\n", "seisenda: $:2: @/p is a snap's file too\n"},
        {"the recording over the settings file",
         [](host::Options& o, const std::string& d) {
             o.settings_file = d + "/keep.txt";
             o.record = d + "/keep.txt";
         },
         "1 quit\n", "seisenda: --record: @/keep.txt is the settings file\n"},
        {"the trace over a hard link to the console log",
         [](host::Options& o, const std::string& d) {
             o.console_log = d + "/keep.txt";
             o.trace = d + "/hard.txt";
         },
         "1 quit\n", "seisenda: --trace: @/hard.txt is --console-log's file too\n"},
    };
    std::ofstream(path("keep.txt")) << "kept\n";
    fs::create_hard_link(path("keep.txt"), path("hard.txt"));
    const std::string d = dir.string();
    for (const Case& c : cases) {
        host::Options saved = options;
        const std::string text = filled(c.script_text);
        script(text);
        c.set(options, d);
        bool ran = false;
        EXPECT_EQ(run([&] { ran = true; }), 2) << c.what;
        EXPECT_FALSE(ran) << c.what;
        EXPECT_EQ(err, filled(c.message)) << c.what;
        EXPECT_EQ(read(path("s.txt")), text) << c.what << ": the script is untouched";
        EXPECT_EQ(read(path("keep.txt")), "kept\n") << c.what;
        for (const char* made : {"x.mkv", "r.txt", "p"})
            EXPECT_FALSE(fs::exists(path(made))) << c.what << ": " << made;
        options = saved;
    }
    // The same files apart run: one snap file named by several snaps is one output.
    script("0.5 snap \"" + path("p.png") + "\"\n0.6 snap \"" + path("p.png") + "\"\n1 quit\n");
    options.record = path("r.txt");
    EXPECT_EQ(run(key_watcher), 124) << err;
}

// The kept best score's file (read at the start, written when a game beats it) is a file apart
// from every other the run writes or reads, when the run keeps the best.
TEST_F(Headless, AnOutputThatIsTheKeptBestScoresFileIsRefusedBeforeTheRun) {
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const std::string best = path("seisenda/best-score.txt");
    fs::create_directories(dir / "seisenda");
    std::ofstream(best) << "kept\n";
    struct Case {
        const char* what;
        std::function<void(host::Options&)> set;
        std::string script_text;
        std::string message;  // "$" the script
    };
    const Case cases[] = {
        {"the recording", [&](host::Options& o) { o.record = best; }, "1 quit\n",
         "seisenda: --record: " + best + " is the kept best score's file\n"},
        {"a snap", [](host::Options&) {}, "0.5 snap \"" + best + "\"\n1 quit\n",
         "seisenda: $:1: " + best + " is the kept best score's file\n"},
        {"the trace by another name",
         [&](host::Options& o) { o.trace = path("seisenda/../seisenda/best-score.txt"); },
         "1 quit\n",
         "seisenda: --trace: " + path("seisenda/../seisenda/best-score.txt") +
             " is the kept best score's file\n"},
    };
    for (const Case& c : cases) {
        host::Options saved = options;
        script(c.script_text);
        options.keep_best = true;
        c.set(options);
        bool ran = false;
        EXPECT_EQ(run([&] { ran = true; }), 2) << c.what;
        EXPECT_FALSE(ran) << c.what;
        EXPECT_EQ(err, filled(c.message)) << c.what;
        EXPECT_EQ(read(best), "kept\n") << c.what;
        options = saved;
    }
    // Without keep_best the file is nobody's: a recording may go there.
    script("1 quit\n");
    options.record = best;
    EXPECT_EQ(run(key_watcher), 124) << err;
    ::unsetenv("XDG_DATA_HOME");
}

// The text files are written beside their places and put there when the run has done: a run
// refused on the way, or failed, leaves the files that were there as they were, and while a
// run goes on (another run writing the same file, say) the old file is whole.
TEST_F(Headless, OutputsReplaceTheOldFilesOnlyWhenTheRunHasDone) {
    for (const char* f : {"c.txt", "t.txt", "r.txt"}) std::ofstream(path(f)) << "old " << f << "\n";
    options.console_log = path("c.txt");
    options.trace = path("t.txt");
    options.record = path("r.txt");
    auto untouched = [&](const char* when) {
        for (const char* f : {"c.txt", "t.txt", "r.txt"})
            EXPECT_EQ(read(path(f)), std::string("old ") + f + "\n") << when << ": " << f;
    };
    auto only_the_files = [&](const char* when) {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename() != "s.txt";
        EXPECT_EQ(n, 3u) << when << ": a temporary is left";
    };
    // Refused after the files were opened: a capture of a kind there is none of.
    options.capture = path("v.xyz");
    EXPECT_EQ(run([] {}), 2);
    untouched("refused");
    only_the_files("refused");
    options.capture.clear();
    // Failed on the way: a snap that cannot be written.
    script("0.1 snap /nonexistent/dir/a.png\n");
    EXPECT_EQ(run(key_watcher), 2);
    untouched("failed");
    only_the_files("failed");
    // Done: the new files, which were not there while the run went on.
    script("0.5 down A\n1 quit\n");
    EXPECT_EQ(run([&] {
                  svc::printf("new\n");
                  untouched("during the run");
                  key_watcher();
              }),
              124)
        << err;
    EXPECT_EQ(read(path("c.txt")), "new\r\n");
    EXPECT_NE(read(path("r.txt")).find(" quit\n"), std::string::npos);
    EXPECT_NE(read(path("t.txt")), "old t.txt\n");
    only_the_files("done");
}

// A drive's folder belongs to the program, which may make any name in it or in any folder
// below it: no output may be made there, by whatever name or link, nor be a hard link to a
// file in there. Status 2 before the machine starts and before anything is written.
TEST_F(Headless, AnOutputInADrivesFolderIsRefusedBeforeTheRun) {
    struct Case {
        const char* what;
        std::function<void(host::Options&, const std::string& dir)> set;
        std::string script_text;  // "@" stands for the test's folder
        std::string message;      // "@" the folder, "$" the script
    };
    const std::string in_drive = " is in drive A:'s folder @/drive\n";
    const Case cases[] = {
        {"the recording in the drive",
         [](host::Options& o, const std::string& d) { o.record = d + "/drive/r.txt"; }, "1 quit\n",
         "seisenda: --record: @/drive/r.txt" + in_drive},
        {"a snap in a folder of the drive", [](host::Options&, const std::string&) {},
         "0.5 snap \"@/drive/SUB/a.png\"\n1 quit\n", "seisenda: $:1: @/drive/SUB/a.png" + in_drive},
        {"a saved state over a file of the drive", [](host::Options&, const std::string&) {},
         "0.5 save \"@/drive/GAME.DAT\"\n1 quit\n", "seisenda: $:1: @/drive/GAME.DAT" + in_drive},
        {"the WAV through a link to a folder of the drive",
         [](host::Options& o, const std::string& d) { o.wav = d + "/link/x.wav"; }, "1 quit\n",
         "seisenda: --wav: @/link/x.wav" + in_drive},
        {"the trace through a link to a file of the drive",
         [](host::Options& o, const std::string& d) { o.trace = d + "/soft.dat"; }, "1 quit\n",
         "seisenda: --trace: @/soft.dat" + in_drive},
        {"the console log a hard link to a file of the drive",
         [](host::Options& o, const std::string& d) { o.console_log = d + "/hard.dat"; },
         "1 quit\n",
         "seisenda: --console-log: @/hard.dat is a file in drive A:'s folder @/drive\n"},
    };
    fs::create_directories(path("drive/SUB"));
    std::ofstream(path("drive/GAME.DAT")) << "saved game\n";
    fs::create_directory_symlink(path("drive/SUB"), path("link"));
    fs::create_symlink(path("drive/GAME.DAT"), path("soft.dat"));
    fs::create_hard_link(path("drive/GAME.DAT"), path("hard.dat"));
    options.machine.drives.push_back({'A', path("drive")});
    const std::string d = dir.string();
    auto drive_files = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(path("drive")))
            out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = drive_files();
    for (const Case& c : cases) {
        host::Options saved = options;
        script(filled(c.script_text));
        c.set(options, d);
        bool ran = false;
        EXPECT_EQ(run([&] { ran = true; }), 2) << c.what;
        EXPECT_FALSE(ran) << c.what;
        EXPECT_EQ(err, filled(c.message)) << c.what;
        EXPECT_EQ(read(path("drive/GAME.DAT")), "saved game\n") << c.what;
        EXPECT_EQ(drive_files(), before) << c.what;
        options = saved;
    }
    // Beside the drive's folder, in one whose name begins the same, outputs are made.
    fs::create_directories(path("drive2"));
    script("0.5 snap \"" + path("drive2/a.png") + "\"\n1 quit\n");
    options.record = path("drive2/r.txt");
    EXPECT_EQ(run(key_watcher), 124) << err;
    EXPECT_TRUE(fs::exists(path("drive2/a.png")));
}
