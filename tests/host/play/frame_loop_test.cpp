// The frame loop on a host of the test's own, whose wall clock moves only while the loop
// waits: input applied at frame starts, exactly the changed rows handed over, nothing
// presented on a still screen, few wake-ups there, and the same machine as the headless run.
#include "host/play/frame_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/game.h"
#include "host/options/options.h"
#include "host/run/machine_options.h"
#include "host/run/run_end.h"
#include "host/script/script.h"
#include "machine/services.h"
#include "pc98/machine.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

using host::FrameLoop;
using host::InputEvent;
using pc98::FrameRows;

constexpr int64_t kStartWall = 5'000'000'000;  // the host's clock when the loop starts
constexpr uint8_t kRight = 0x3C;

// A host whose clock is the test's: waiting moves it on (to the input that wakes it early),
// computing takes no time at all.
class TestHost : public FrameLoop::Host {
public:
    struct Timed {
        int64_t wall;
        InputEvent e;
    };
    struct Present {
        int64_t wall, virtual_ns;
        pc98::FrameRows rows;
        uint32_t probe;  // the pixel at (200, 123)
    };

    explicit TestHost(pc98::Machine& m) : m_(m) {}

    void press_at(int64_t wall, uint8_t code, bool down = true) {
        InputEvent e;
        e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        e.key = code;
        inputs.push_back({wall, e});
    }

    int64_t wall_ns() override { return now; }
    bool wait(int64_t until, bool wake_on_input) override {
        ++waits;
        if (wake_on_input) ++input_waits;
        if (wake_on_input && !inputs.empty() && inputs.front().wall < until) {
            now = std::max(now, inputs.front().wall);
            return true;
        }
        now = std::max(now, until);
        return false;
    }
    void poll(FrameLoop& loop) override {
        while (!inputs.empty() && inputs.front().wall <= now) {
            applied.push_back({inputs.front().wall, m_.now_ns()});
            loop.input(inputs.front().e);
            inputs.pop_front();
        }
    }
    void present(const pc98::Frame& frame, const pc98::FrameRows& rows) override {
        EXPECT_EQ(frame.size(), size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
        presents.push_back({now, m_.now_ns(), rows, frame[size_t(123) * pc98::kFrameWidth + 200]});
        if (presents.size() == stall_at_present) now += stall_ns;  // the host hangs once
    }

    int64_t now = kStartWall;
    std::deque<Timed> inputs;
    std::vector<std::pair<int64_t, int64_t>> applied;  // (wall it arrived, virtual time applied)
    std::vector<Present> presents;
    int waits = 0, input_waits = 0;
    size_t stall_at_present = 0;
    int64_t stall_ns = 0;

private:
    pc98::Machine& m_;
};

// Lets virtual time pass through services until `until_ns`, doing `each` at every call.
void run_until(pc98::Machine& m, int64_t until_ns, const std::function<void()>& each = nullptr) {
    while (m.now_ns() < until_ns) {
        svc::inportb(0x42);
        if (each) each();
    }
}

// Palette entry `index` through the graphics ROM's A4h routine, its block at 3000h:0000h.
void set_palette(pc98::Machine& m, int index, int red_blue, int green) {
    m.set_vector(0xA4, {0xF990, m.memory().read16(0xF990, uint16_t(0x0006 + 4 * 4))});
    m.memory().write8(0x3000, 0, uint8_t(index));
    m.memory().write8(0x3000, 1, uint8_t(red_blue));
    m.memory().write8(0x3000, 2, uint8_t(green));
    pc98::Regs r;
    r.ds = 0x3000;
    m.software_interrupt(0xA4, r);
}

pc98::FrameRows rows(int first, int last) {
    pc98::FrameRows r;
    for (int y = first; y < last; ++y) r.set(size_t(y));
    return r;
}

std::string row_list(const pc98::FrameRows& r) {
    std::string s;
    for (int y = 0; y < pc98::kFrameHeight; ++y)
        if (r[size_t(y)]) s += std::to_string(y) + " ";
    return s;
}

class FrameLoopTest : public ::testing::Test {
protected:
    FrameLoopTest() : m(pc98::MachineOptions{.epoch_seconds = 1000}), host(m) {}

    // Runs `program` under a loop at 60 Hz with these options.
    void run(const std::function<void()>& program, FrameLoop::Options o = {},
             host::RunSetup setup = {}) {
        host::Run r(m, setup, program);
        FrameLoop loop(r, host, o);
        period = loop.period_ns();
        loop.play();
        frames = loop.frames();
    }

    pc98::Machine m;
    TestHost host;
    int64_t period = 0;
    int64_t frames = 0;
};

TEST_F(FrameLoopTest, InputIsAppliedAtTheFrameStartAfterItOrOnAStillScreenAtOnce) {
    // The program draws a pixel in every frame: a key reaches the machine at the frame start
    // after it arrives. Or it polls a still screen, where the loop sleeps on input: the key
    // reaches the machine when it arrives. Either way the frame that shows it is presented
    // less than a frame after the key arrived.
    for (bool still : {false, true}) {
        SCOPED_TRACE(still ? "still screen" : "busy screen");
        pc98::Machine machine(pc98::MachineOptions{.epoch_seconds = 1000});
        TestHost h(machine);
        const int64_t p = 16'666'666;
        const int64_t arrivals[] = {5'300'000, 15 * p, 30 * p + 1, 45 * p + 7'000'000,
                                    60 * p + 16'000'000};
        for (int64_t a : arrivals) {
            h.press_at(kStartWall + a, kRight, true);
            h.press_at(kStartWall + a + 100'000'000, kRight, false);
        }
        std::vector<int64_t> seen_at;  // virtual time the program first saw each press
        std::vector<int64_t> drawn_wall;
        bool held = false;
        int x = 0;
        host::Run run(machine, {}, [&] {
            svc::printf("\x1b[>5h");  // no blinking cursor
            run_until(machine, 1'200'000'000, [&] {
                if (!still) machine.lio().set_pixel(x++ % 640, 300, 7);
                const bool now_held = machine.keyboard().held(kRight);
                if (now_held && !held) {
                    seen_at.push_back(machine.now_ns());
                    machine.lio().set_pixel(0, 10, uint8_t(seen_at.size()));
                }
                held = now_held;
            });
        });
        FrameLoop loop(run, h, {});
        ASSERT_EQ(loop.period_ns(), p);
        loop.play();
        ASSERT_EQ(h.applied.size(), 2 * std::size(arrivals));
        ASSERT_EQ(seen_at.size(), std::size(arrivals));
        for (size_t i = 0; i < std::size(arrivals); ++i) {
            SCOPED_TRACE(arrivals[i]);
            const int64_t applied = h.applied[2 * i].second;
            // Asleep on the still screen (from the second frame: the first presents the whole
            // picture), the arrival; busy, the first frame start at or after it.
            const bool asleep = still && arrivals[i] > p;
            const int64_t start = asleep ? arrivals[i] : (arrivals[i] + p - 1) / p * p;
            EXPECT_GE(applied, start);
            EXPECT_LT(applied, start + 1'000'000) << "at the service boundary after it";
            EXPECT_LT(seen_at[i] - start, 1'000'000);
            // The first present after the press that has row 10 in it, and its wall time.
            auto shown = std::find_if(h.presents.begin(), h.presents.end(), [&](const auto& pr) {
                return pr.rows[10] && pr.virtual_ns > seen_at[i];
            });
            ASSERT_NE(shown, h.presents.end());
            // (This host computes in no time: a still screen shows the key as it comes.)
            EXPECT_LE(shown->wall - (kStartWall + arrivals[i]), asleep ? 0 : p)
                << "key to frame within one frame";
        }
        // Whatever the input's times, the frames presented end on the grid of periods.
        for (const auto& pr : h.presents)
            EXPECT_LT(pr.virtual_ns % p, 1'000'000) << "a frame presented at " << pr.virtual_ns;
    }
}

TEST_F(FrameLoopTest, ExactlyTheChangedRowsAreHandedOver) {
    struct Case {
        const char* what;
        std::function<void(pc98::Machine&)> change;
        pc98::FrameRows expected;
    };
    const Case cases[] = {
        {"a pixel on row 123", [](auto& m) { m.lio().set_pixel(200, 123, 7); }, rows(123, 124)},
        {"a plane byte on the last row",
         [](auto& m) { m.memory().write8(0xB000, 399 * 80 + 3, 0xFF); }, rows(399, 400)},
        {"a character in text row 5 (its 16 rows)",
         [](auto& m) { m.memory().write16(0xA000, 5 * 160 + 20, 'A'); }, rows(80, 96)},
        {"a palette entry", [](auto& m) { set_palette(m, 3, 0x5A, 0x0F); }, rows(0, 400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc98::Machine machine(pc98::MachineOptions{.epoch_seconds = 1000});
        TestHost h(machine);
        host::Run run(machine, {}, [&] {
            svc::printf("\x1b[>5h");  // no blinking cursor
            run_until(machine, 500'000'000);
            c.change(machine);
            run_until(machine, 1'000'000'000);
        });
        FrameLoop loop(run, h, {});
        loop.play();
        ASSERT_FALSE(h.presents.empty());
        EXPECT_EQ(h.presents.front().rows.count(), 400u) << "the first frame is whole";
        std::vector<TestHost::Present> later;
        for (const auto& pr : h.presents)
            if (pr.virtual_ns > 400'000'000) later.push_back(pr);
        ASSERT_EQ(later.size(), 1u) << "one present, of the change";
        EXPECT_EQ(later[0].rows, c.expected) << row_list(later[0].rows);
        EXPECT_GE(later[0].virtual_ns, 500'000'000);
        EXPECT_LT(later[0].virtual_ns, 500'000'000 + 2 * loop.period_ns());
    }
}

TEST_F(FrameLoopTest, WithTheGlowAnErasedPixelFadesAFrameLaterAndTextPresentsOnce) {
    FrameLoop::Options o;
    o.persistence = true;
    int x = 0;
    auto busy = [&] {  // a change in every frame, so the loop never sleeps through one
        const int i = x++;
        m.lio().set_pixel(i % 640, 300, uint8_t(i / 640 % 2 ? 0 : 7));
    };
    run(
        [&] {
            svc::printf("\x1b[>5h");
            run_until(m, 500'000'000, busy);
            m.lio().set_pixel(200, 123, 7);
            run_until(m, 700'000'000, busy);
            m.lio().set_pixel(200, 123, 0);
            run_until(m, 1'000'000'000, busy);
            m.memory().write16(0xA000, 5 * 160, 'A');
            run_until(m, 1'500'000'000, busy);
        },
        o);
    std::vector<TestHost::Present> erased;
    int text_presents = 0;
    for (const auto& pr : host.presents) {
        if (pr.virtual_ns >= 700'000'000 && pr.virtual_ns < 1'000'000'000 && pr.rows[123])
            erased.push_back(pr);
        if (pr.virtual_ns >= 1'000'000'000 && pr.rows[85]) ++text_presents;
    }
    // The frame right after the erase still shows the pixel (it was lit a monitor frame
    // ago); a frame later it is black, and its row is not presented again after that.
    ASSERT_GE(erased.size(), 2u);
    EXPECT_EQ(erased.front().probe, 0xFFFFFFu);
    EXPECT_EQ(erased.back().probe, 0u);
    EXPECT_LT(erased.front().virtual_ns, 700'000'000 + period + 1'000'000);
    EXPECT_LT(erased.back().virtual_ns, 700'000'000 + 4 * period + 1'000'000)
        << "the glow's rows are presented a few frames, not for ever";
    EXPECT_EQ(text_presents, 1) << "text does not glow: its row is presented once";
}

TEST_F(FrameLoopTest, AHostThatHangsIsCaughtUpWithOrPastALongHangNotReplayed) {
    // The host hangs once in its tenth present (a dragged window, a suspended laptop). A hang
    // up to kMaxLagNs is made up for by running the machine in a burst until it is level
    // with the wall clock again; a longer one is dropped: the machine goes on from the wall
    // clock's now, and the frames after it are paced as before.
    struct Case {
        int64_t hang_ns;
        bool dropped;
    };
    for (const Case c : {Case{150'000'000, false}, Case{1'000'000'000, true}}) {
        SCOPED_TRACE(c.hang_ns);
        pc98::Machine machine(pc98::MachineOptions{.epoch_seconds = 1000});
        TestHost h(machine);
        h.stall_at_present = 10;
        h.stall_ns = c.hang_ns;
        int x = 0;
        host::Run run(machine, {}, [&] {
            run_until(machine, 1'200'000'000, [&] { machine.lio().set_pixel(x++ % 640, 300, 7); });
        });
        FrameLoop loop(run, h, {});
        const int64_t p = loop.period_ns();
        loop.play();
        EXPECT_EQ(loop.stalls(), c.dropped ? 1 : 0);
        const int64_t took = h.now - kStartWall;  // the wall time the 1.2 virtual s took
        if (c.dropped) {
            EXPECT_GE(loop.dropped_ns(), c.hang_ns - p);
            EXPECT_LE(loop.dropped_ns(), c.hang_ns);
            EXPECT_NEAR(double(took), double(1'200'000'000 + loop.dropped_ns()), double(2 * p));
        } else {
            EXPECT_EQ(loop.dropped_ns(), 0);
            EXPECT_NEAR(double(took), 1'200'000'000.0, double(2 * p)) << "level again";
        }
        // After the hang the frames are a period apart on the wall clock again.
        const auto& after = h.presents;
        ASSERT_GT(after.size(), 40u);
        for (size_t i = after.size() - 20; i + 1 < after.size(); ++i)
            EXPECT_EQ(after[i + 1].wall - after[i].wall, p);
    }
}

TEST_F(FrameLoopTest, AStillScreenPresentsNothingAndSleepsOnInput) {
    // The cursor hidden, nothing drawn for three virtual seconds.
    run([&] {
        svc::printf("\x1b[>5h");
        run_until(m, 3'000'000'000);
    });
    ASSERT_GE(host.presents.size(), 1u);
    for (const auto& pr : host.presents) EXPECT_LT(pr.virtual_ns, 2 * period) << row_list(pr.rows);
    EXPECT_GT(frames, 0);
    EXPECT_LE(host.waits, 3 * 20) << "at most 20 wake-ups a virtual second";
    EXPECT_GT(host.input_waits, 0) << "it sleeps on input";
    EXPECT_GE(host.now - kStartWall, 3'000'000'000 - period) << "virtual time kept pace";
}

TEST_F(FrameLoopTest, ABlinkingCursorPresentsOnlyItsRowsAtEachBlink) {
    run([&] {
        svc::printf("\x1b[3;1H");  // the cursor on text row 2
        run_until(m, 3'100'000'000);
    });
    std::vector<int64_t> blinks;
    for (const auto& pr : host.presents) {
        if (pr.virtual_ns < 2 * period) continue;  // the first, whole frame
        EXPECT_EQ(pr.rows, rows(32, 48)) << row_list(pr.rows);
        blinks.push_back(pr.virtual_ns);
    }
    // The phase turns every quarter second: at 0.25, 0.5, ... 3 s, each shown in the frame
    // that holds it.
    ASSERT_EQ(blinks.size(), 12u);
    for (size_t i = 0; i < blinks.size(); ++i) {
        const int64_t turn = int64_t(i + 1) * pc98::kBlinkCycleNs / 2;
        EXPECT_GE(blinks[i], turn);
        EXPECT_LT(blinks[i], turn + period + 1'000'000);
    }
    EXPECT_LE(host.waits, 3 * 20);
}

TEST_F(FrameLoopTest, TheGamesTitleWaitsWithoutWakingEveryFrame) {
    const host::Script script = host::parse_script("4 quit\n", "title.txt");
    host::RunSetup setup;
    setup.script = &script;
    host::Run run(m, setup, [] { prog::main(); });
    FrameLoop loop(run, host, {});
    EXPECT_EQ(loop.play(), host::status_code(host::ExitStatus::Timeout));
    // The title is drawn within the first second; from then on only its blinking prompt on
    // text row 15 is presented, at each turn of the blink.
    ASSERT_FALSE(host.presents.empty());
    int blinks = 0;
    for (const auto& pr : host.presents) {
        if (pr.virtual_ns < 1'000'000'000) continue;
        EXPECT_EQ(pr.rows, rows(240, 256)) << row_list(pr.rows);
        EXPECT_LT(pr.virtual_ns % (pc98::kBlinkCycleNs / 2), period + 1'000'000);
        ++blinks;
    }
    EXPECT_EQ(blinks, 12);
    EXPECT_LE(host.waits, 4 * 20);
}

// A host whose loop is not its own drives the loop by turns, moving its clock to each wait
// (or to the input that ends a wait on input) itself: the same frames at the same wall and
// virtual times, the same input at the same moments, and the same farewell as play() and
// linger(), with no Host::wait at all.
TEST(FrameLoopTurns, TurnsGiveTheFramesAndTheFarewellThatStepsGive) {
    struct Case {
        const char* what;
        const char* script;
        bool pilot;
    };
    const Case cases[] = {
        {"the title, keys on a still screen, then play and ESC",
         "1.2 down RIGHT\n1.5 up RIGHT\n"
         "3.25 tap RETURN\n7 tap ESC\n",
         false},
        {"the pilot in play", "6 quit\n", true},
    };
    constexpr uint8_t kReturn = 0x1C;
    const int64_t arrivals[] = {700'000'000, 1'733'333'333, 2'450'000'001};  // off the grid
    struct Result {
        std::vector<TestHost::Present> presents;
        std::vector<std::pair<int64_t, int64_t>> applied;
        int status = 0;
        int64_t end_wall = 0;
        int waits = 0;
    };
    // Each run starts the program from its first values, as a new process would.
    const std::vector<uint8_t> first_values = host::Run::program_globals();
    auto play = [&](const Case& c, bool by_turns) {
        host::Run::set_program_globals(first_values);
        const host::Script script = host::parse_script(c.script, "turns.txt");
        pc98::Machine machine(pc98::MachineOptions{.epoch_seconds = 1000});
        TestHost h(machine);
        for (int64_t a : arrivals) {
            h.press_at(kStartWall + a, kReturn, true);
            h.press_at(kStartWall + a + 70'000'000, kReturn, false);
        }
        host::RunSetup setup;
        setup.script = &script;
        setup.pilot = c.pilot;
        host::Run run(machine, setup, [] { prog::main(); });
        FrameLoop loop(run, h, {});
        const auto done = [] { return false; };
        Result r;
        if (!by_turns) {
            r.status = loop.play();
            if (run.end() == host::Run::End::Program) loop.linger(2'000'000'000, done);
        } else {
            // The clock goes to the wait's time, or to the input that ends a wait on input.
            auto to = [&](const FrameLoop::Wait& w) {
                if (w.on_input && !h.inputs.empty() && h.inputs.front().wall < w.until_ns) {
                    h.now = std::max(h.now, h.inputs.front().wall);
                    return true;
                }
                h.now = std::max(h.now, w.until_ns);
                return false;
            };
            bool woke = false;
            while (auto w = loop.turn(woke)) woke = to(*w);
            r.status = run.status();
            if (run.end() == host::Run::End::Program) {
                loop.begin_linger(2'000'000'000);
                while (auto w = loop.linger_turn(done)) to(*w);
            }
        }
        r.presents = h.presents;
        r.applied = h.applied;
        r.end_wall = h.now;
        r.waits = h.waits;
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result steps = play(c, false), turns = play(c, true);
        EXPECT_EQ(turns.waits, 0);
        EXPECT_EQ(turns.status, steps.status);
        EXPECT_EQ(turns.end_wall, steps.end_wall);
        EXPECT_EQ(turns.applied, steps.applied);
        ASSERT_EQ(turns.presents.size(), steps.presents.size());
        for (size_t i = 0; i < steps.presents.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(turns.presents[i].wall, steps.presents[i].wall);
            EXPECT_EQ(turns.presents[i].virtual_ns, steps.presents[i].virtual_ns);
            EXPECT_EQ(turns.presents[i].rows, steps.presents[i].rows);
            EXPECT_EQ(turns.presents[i].probe, steps.presents[i].probe);
        }
        EXPECT_EQ(steps.applied.size(), 2 * std::size(arrivals));
        EXPECT_GT(steps.presents.size(), 20u);
    }
}

// The same script through the frame loop and through the headless runner: the same console
// bytes and the same screen dumps, since both apply the script's events at their own times.
TEST(FrameLoopAndHeadless, TheSameScriptGivesTheSameMachine) {
    testing_support::TempFolder dir;
    auto at = [&](const std::string& name) { return (dir.base() / name).string(); };
    auto script_text = [&](const std::string& tag) {
        return "epoch 1000000\n"
               "0.503 tap RETURN\n"
               "1.0 down RIGHT\n"
               "1.69 up RIGHT\n"
               "2.011 dump " +
               at(tag + "-a.pgm") +
               "\n"  // times off the frame grid
               "2.2 down LEFT\n2.41 down SPACE\n2.9 up SPACE\n3.007 up LEFT\n"
               "3.5 dump " +
               at(tag + "-b.pgm") +
               "\n"
               "20 dump " +
               at(tag + "-c.pgm") +
               "\n"  // the game lost by now
               "20.5 tap RETURN\n"
               "21.5 dump " +
               at(tag + "-d.pgm") +
               "\n"
               "22 tap ESC\n"  // ends the program from play
               "30 quit\n";
    };
    auto read = [](const std::string& p) { return testing_support::read_file(p); };

    // Headless: the program's own run.
    std::ofstream(at("headless.txt")) << script_text("headless");
    const std::string cmd = "'" SEISENDA_BINARY "' --headless --script '" + at("headless.txt") +
                            "' --console-log '" + at("headless-console.bin") + "'";
    const int headless_status = testing_support::run_command(cmd);

    // The frame loop, on a host whose clock only its waits move.
    const host::Script script = host::parse_script(script_text("loop"), "loop.txt");
    host::Options lo;
    pc98::Machine m(host::effective_machine_options(lo, &script));
    std::string console;
    m.console().set_byte_tap([&](uint8_t b) { console += char(b); });
    TestHost h(m);
    host::RunSetup setup;
    setup.script = &script;
    int loop_status;
    {
        host::Run run(m, setup, [] { prog::main(); });
        FrameLoop loop(run, h, {});
        loop_status = loop.play();
    }
    m.console().set_byte_tap(nullptr);

    EXPECT_EQ(loop_status, headless_status);
    EXPECT_EQ(loop_status, 0) << "ESC ends the program";
    const std::string headless_console = read(at("headless-console.bin"));
    EXPECT_GT(headless_console.size(), 100u);
    EXPECT_TRUE(console == headless_console) << "the console bytes differ";
    for (const char* d : {"a", "b", "c", "d"}) {
        SCOPED_TRACE(d);
        const std::string a = read(at(std::string("headless-") + d + ".pgm"));
        EXPECT_EQ(a.size(), 128014u);
        EXPECT_TRUE(read(at(std::string("loop-") + d + ".pgm")) == a) << "the dumps differ";
    }
}

}  // namespace
