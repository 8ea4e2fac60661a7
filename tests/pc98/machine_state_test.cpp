// Save states of the machine: round trips through each device's work (save at A, run B, load,
// run B again: the same memory, devices and trace), the states a machine refuses untouched
// (other options, other routines, an open host file, bytes that are no state), and what a
// load does beyond its fields (the display all changed, open handles dropped).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/services.h"
#include "pc98/machine_state.h"
#include "support/machine_fixture.h"
#include "support/temp_folder.h"

namespace {

using pc98::Machine;
using pc98::MachineState;
using pc98::Regs;
using testing_support::MachineFixture;
using testing_support::TempFolder;

constexpr int64_t kMs = 1'000'000;
constexpr uint16_t kScratch = 0x8000;  // data-segment offsets the cases keep their bytes at
constexpr uint16_t kTicks = 0x7F00;    // the timer handler's count

// The program's timer handler: counts its ticks in memory and turns the beeper on at odd
// ticks and off at even ones, so both follow from how many ticks there were.
void tick_handler() {
    const uint16_t n = uint16_t(svc::peek(svc::data_segment(), kTicks) + 1);
    svc::poke(svc::data_segment(), kTicks, n);
    svc::REGS in{}, out{};
    in.h.ah = (n & 1) ? 0x17 : 0x18;
    svc::int86(0x18, &in, &out);
    svc::outportb(0x00, 0x20);
}

// A second handler, placed only during a run from a state.
void other_handler() { svc::outportb(0x00, 0x20); }

// Public, for the table of cases to drive.
class MachineStateTest : public MachineFixture {
public:
    using MachineFixture::boot;
    using MachineFixture::events;
    using MachineFixture::m;

    Regs call(uint8_t n, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Regs r;
        r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
        r.ds = m->data_segment();
        m->software_interrupt(n, r);
        m->boundary();
        return r;
    }
    static std::string regs(const Regs& r) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "[%04X %04X %04X %04X %d]", r.ax, r.bx, r.cx, r.dx,
                      int(r.carry));
        return buf;
    }
    uint16_t put_string(const std::string& s) {
        for (size_t i = 0; i <= s.size(); ++i)
            m->memory().write8(m->data_segment(), uint16_t(kScratch + i),
                               i < s.size() ? uint8_t(s[i]) : 0);
        return kScratch;
    }
    void start_timer(uint16_t count) {
        svc::outportb(0x77, 0x36);  // counter 0, both bytes, square wave
        svc::outportb(0x71, uint8_t(count));
        svc::outportb(0x71, uint8_t(count >> 8));
        svc::outportb(0x02, uint8_t(svc::inportb(0x02) & ~1));
    }
    void mask_timer(bool masked) {
        const uint8_t mask = svc::inportb(0x02);
        svc::outportb(0x02, uint8_t(masked ? mask | 1 : mask & ~1));
    }
    void take_timer(void (*handler)()) { m->set_vector(0x08, m->program_handler(handler)); }
    void open_lio() {
        for (int i = 0; i < 16; ++i)
            m->set_vector(uint8_t(0xA0 + i),
                          {0xF990, m->memory().read16(0xF990, uint16_t(0x0006 + 4 * i))});
    }
    uint16_t lio(uint8_t n, std::initializer_list<int> words) {
        uint16_t off = 0x9000;
        for (int w : words) {
            m->memory().write16(m->data_segment(), off, uint16_t(w));
            off = uint16_t(off + 2);
        }
        return call(n, 0, 0x9000).ax;
    }

    // What can be seen of the machine from outside, and the trace since the last look.
    std::string observe() {
        std::ostringstream o;
        o << "t " << m->now_ns() << " wall " << m->wall_ns() << " polls " << m->input_polls()
          << " if " << m->interrupts_enabled() << " next " << m->next_device_event_ns() << "\n";
        o << "pic " << int(m->pic().mask()) << " " << int(m->pic().requests()) << " "
          << int(m->pic().in_service()) << " pit " << m->pit().next_edge_ns() << " "
          << m->pit().period_counts() << " " << m->pit().tone_divisor() << "\n";
        std::vector<pc98::SoundEvent> sound;
        m->beeper().take_events(sound);
        o << "beeper " << m->beeper().on() << " bell " << m->beeper().bell_sounding() << " events";
        for (const auto& e : sound)
            o << " " << e.t_ns << "/" << int(e.source) << "/" << e.on << "/" << e.hz;
        o << "\nkeys " << m->keyboard().chars_waiting() << " looks " << m->keyboard().looks();
        for (uint8_t g = 0; g < pc98::Keyboard::kGroups; ++g)
            o << " " << int(m->keyboard().group(g));
        const pc98::Console& c = m->console();
        o << "\nconsole " << c.cursor_column() << "," << c.cursor_row() << " " << c.cursor_visible()
          << c.function_key_line() << c.wrap_pending() << " attr " << int(c.attribute());
        const auto& v = m->lio().view();
        o << "\nlio " << m->lio().height() << " " << int(m->lio().colour_mode()) << " view " << v.x1
          << "," << v.y1 << "," << v.x2 << "," << v.y2 << " palette";
        for (uint16_t p : m->lio().palette()) o << " " << p;
        o << "\ndos " << m->dos().dta().seg << ":" << m->dos().dta().off << " err "
          << m->dos().last_error();
        const pc98::Mouse& ms = m->mouse();
        o << "\nmouse " << ms.x() << "," << ms.y() << " " << ms.cursor_shown() << " " << ms.x_min()
          << "-" << ms.x_max() << " " << ms.y_min() << "-" << ms.y_max() << " " << ms.ratio_h()
          << "/" << ms.ratio_v() << " " << ms.right_down();
        o << "\nrand " << m->rand() << " far " << m->far_alloc(16).seg << " near "
          << m->near_alloc(2) << "\ntrace";
        for (const auto& e : events)
            o << " " << e.t_ns << ":" << int(e.kind) << ":" << e.port << ":" << e.value << ":"
              << e.n << ":" << e.ax << ":" << e.seg << ":" << e.off;
        events.clear();
        return o.str();
    }
    std::vector<uint8_t> memory() const {
        return {m->memory().raw(), m->memory().raw() + pc98::kMemorySize};
    }
    // The first address where two memories differ, or -1.
    static long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return long(i);
        return -1;
    }
    std::vector<uint8_t> saved() const {
        MachineState s;
        m->save_state(s);
        return s.bytes;
    }

    TempFolder folder;
};

struct RoundTrip {
    const char* name;
    std::function<void(MachineStateTest&)> setup;       // up to A
    std::function<std::string(MachineStateTest&)> run;  // B, with what it saw
};

// Each run changes the fields of the device it exercises, so a load that leaves them out
// starts the second run from where the first one ended.
const RoundTrip kRoundTrips[] = {
    {"timer ticking with the beeper sounding",
     [](MachineStateTest& t) {
         t.m->beeper().set_recording(true);
         t.take_timer(&tick_handler);
         t.start_timer(24576);  // 10 ms
         t.m->idle_for(35 * kMs);
         t.mask_timer(true);
         t.m->idle_for(15 * kMs);  // a tick waits on the controller
     },
     [](MachineStateTest& t) {
         t.mask_timer(false);
         t.m->idle_for(47 * kMs);
         t.start_timer(12288);  // a new count while counting
         t.m->idle_for(23 * kMs);
         t.mask_timer(true);
         return std::to_string(svc::peek(svc::data_segment(), kTicks));
     }},
    {"a program handler placed after A",
     [](MachineStateTest& t) {
         t.start_timer(24576);
         t.m->idle_for(15 * kMs);
     },
     [](MachineStateTest& t) {
         t.take_timer(&other_handler);
         t.take_timer(&tick_handler);
         t.m->idle_for(45 * kMs);
         return std::to_string(svc::peek(svc::data_segment(), kTicks));
     }},
    {"keys pressed and typed",
     [](MachineStateTest& t) {
         for (char ch : std::string("abc")) t.m->keyboard().type(uint8_t(ch));
         t.m->keyboard().key_down(0x3A);
     },
     [](MachineStateTest& t) {
         std::string seen = t.regs(t.call(0x21, 0x0600, 0, 0, 0xFF));
         seen += t.regs(t.call(0x21, 0x0600, 0, 0, 0xFF));
         t.m->keyboard().key_up(0x3A);
         t.m->keyboard().key_down(0x3C);
         seen += t.regs(t.call(0x18, 0x0407));
         t.m->keyboard().type('z');
         // A wait for a key that the host types 5 ms later.
         t.m->set_host_hook(
             [&t] {
                 t.m->keyboard().type('w');
                 t.m->set_host_deadline(pc98::kNever);
             },
             t.m->now_ns() + 5 * kMs);
         seen += t.regs(t.call(0x21, 0x0C07));
         t.m->set_host_hook(nullptr, pc98::kNever);
         return seen;
     }},
    {"console mid escape sequence",
     [](MachineStateTest& t) {
         svc::printf("\x1b[12;30Hab\x1b[s\x1b[3");
         (void)t;
     },
     [](MachineStateTest&) {
         svc::printf("2mX\x1b[uY\x1b[5;10Hhi\x1b[6n\x1b[");
         return std::string();
     }},
    {"console mid cursor address and mid double-byte character",
     [](MachineStateTest&) { svc::printf("\x1b[>1h\x1b=%c", 0x25); },
     [](MachineStateTest&) {
         svc::printf("%cQ\x88", 0x30);
         svc::printf(
             "\x9f"
             "R\x1b=");
         return std::string();
     }},
    {"a graphics ROM drawing",
     [](MachineStateTest& t) {
         t.open_lio();
         t.lio(0xA2, {100, 100, 300, 200, 0xFFFF});  // view port, no fill
         t.lio(0xA4, {3, 0x0F0});                    // palette entry 3
     },
     [](MachineStateTest& t) {
         std::string seen = std::to_string(t.lio(0xA7, {0, 0, 639, 399, 0x0005}));
         t.lio(0xA2, {0, 0, 639, 399, 0xFFFF});
         t.lio(0xA4, {3, 0x00F});
         seen += std::to_string(t.lio(0xA7, {639, 0, 0, 399, 0x0006}));
         return seen;
     }},
    {"a DOS find in progress",
     [](MachineStateTest& t) {
         for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"})
             TempFolder::put(t.folder.drive() / n, n);
         t.call(0x21, 0x4E00, 0, 0, t.put_string("*.TXT"));
     },
     [](MachineStateTest& t) {
         std::string seen = t.regs(t.call(0x21, 0x4F00));
         seen += t.regs(t.call(0x21, 0x4F00));
         t.call(0x21, 0x1A00, 0, 0, 0x7000);  // another transfer area
         seen += t.regs(t.call(0x21, 0x4E00, 0, 0, t.put_string("?.TXT")));
         return seen;
     }},
    {"the mouse moved",
     [](MachineStateTest& t) {
         t.call(0x33, 0x0000);
         t.call(0x33, 0x000F, 0, 16, 4);  // motion ratio
         t.m->mouse().move_to(100, 100);
         t.m->mouse().move_to(103, 101);
         t.call(0x33, 0x0002);  // hidden
     },
     [](MachineStateTest& t) {
         t.m->mouse().move_to(300, 50);
         t.m->mouse().set_button(true, true);
         std::string seen = t.regs(t.call(0x33, 0x0003));
         t.call(0x33, 0x0010, 0, 50, 400);  // horizontal limits
         t.call(0x33, 0x0001);
         t.m->mouse().move_to(10, 60);
         seen += t.regs(t.call(0x33, 0x0003));
         return seen;
     }},
    {"the runtime's generator, clock and allocation marks",
     [](MachineStateTest& t) {
         svc::srand(1234);
         t.m->move_clock(3600 * pc98::kNsPerSecond);
         svc::farmalloc(4000);
     },
     [](MachineStateTest& t) {
         std::string seen = std::to_string(svc::rand()) + " " + std::to_string(svc::rand());
         seen += " " + std::to_string(svc::time(nullptr));
         seen += " " + std::to_string(svc::farmalloc(100).seg);
         seen += " " + std::to_string(svc::near_alloc(10));
         t.call(0x21, 0x2D00, 0, 0x0102, 0x0300);  // set the time: the clock moves
         seen += t.regs(t.call(0x21, 0x2C00));
         return seen;
     }},
    {"a bell and a NUL handle",
     [](MachineStateTest& t) {
         t.m->beeper().set_recording(true);
         t.call(0x21, 0x3D02, 0, 0, t.put_string("NUL"));
         svc::putchar('\a');
         t.m->idle_for(40 * kMs);
     },
     [](MachineStateTest& t) {
         std::string seen = t.regs(t.call(0x21, 0x4000, 5, 3, kScratch));
         t.m->idle_for(70 * kMs);
         svc::putchar('\a');
         seen += t.regs(t.call(0x21, 0x3E00, 5));
         seen += t.regs(t.call(0x21, 0x3E00, 5));
         return seen;
     }},
};

TEST_F(MachineStateTest, RoundTripsRunTheSameFromTheState) {
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        boot({.drives = {{'A', folder.drive().string()}}});
        c.setup(*this);
        events.clear();
        MachineState a;
        m->save_state(a);
        ASSERT_EQ(a.bytes.size(), Machine::state_bytes());

        const std::string seen1 = c.run(*this);
        const std::string look1 = observe();
        const std::vector<uint8_t> memory1 = memory();
        const std::vector<uint8_t> state1 = saved();

        m->load_state(a);
        const std::string seen2 = c.run(*this);
        EXPECT_EQ(seen2, seen1);
        EXPECT_EQ(observe(), look1);
        EXPECT_EQ(first_difference(memory(), memory1), -1);
        EXPECT_EQ(saved(), state1);
        svc::bind(nullptr);
        std::filesystem::remove_all(folder.drive());
        std::filesystem::create_directory(folder.drive());
    }
}

TEST_F(MachineStateTest, AStateLoadsIntoAnotherMachineBuiltAlike) {
    // The handler is placed again in the new machine, at the same number and address.
    m->beeper().set_recording(true);
    take_timer(&tick_handler);
    start_timer(24576);
    m->idle_for(25 * kMs);
    MachineState a;
    m->save_state(a);
    events.clear();
    m->idle_for(100 * kMs);
    const std::string look1 = observe();
    const std::vector<uint8_t> memory1 = memory();

    std::unique_ptr<Machine> first = std::move(m);
    boot({});
    m->beeper().set_recording(true);  // as the host of the first had it
    m->load_state(a);
    events.clear();
    m->idle_for(100 * kMs);
    EXPECT_EQ(observe(), look1);
    EXPECT_EQ(first_difference(memory(), memory1), -1);
    EXPECT_GT(svc::peek(svc::data_segment(), kTicks), 10);
}

// A state without the memory (a host that keeps the memory's blocks itself): the fields go
// back, the memory is left as it lies, and nothing of it is marked.
TEST_F(MachineStateTest, AStateButTheMemoryLeavesTheMemoryAsItLies) {
    m->idle_for(25 * kMs);
    MachineState fields;
    m->save_state_but_memory(fields);
    EXPECT_LT(fields.bytes.size(), pc98::kStateBytes - pc98::kMemorySize + 1);
    const int64_t then = m->now_ns();
    m->idle_for(40 * kMs);
    m->memory().write8(0x1800, 0, 0x5A);
    (void)m->memory().display_changes().take();
    (void)m->memory().take_written();
    m->load_state(fields);
    EXPECT_EQ(m->now_ns(), then);
    EXPECT_EQ(m->memory().read8(0x1800, 0), 0x5A) << "the memory as it lay";
    EXPECT_FALSE(m->memory().display_changes().take().any());
    const pc98::Memory::WrittenBlocks none{};
    EXPECT_EQ(m->memory().take_written(), none);
    // A whole state marks every block written.
    MachineState whole;
    m->save_state(whole);
    m->load_state(whole);
    const pc98::Memory::WrittenBlocks written = m->memory().take_written();
    for (uint64_t w : written) EXPECT_EQ(w, ~uint64_t{0});
}

TEST_F(MachineStateTest, ALoadMarksTheWholeDisplayChanged) {
    MachineState a;
    m->save_state(a);
    (void)m->memory().display_changes().take();
    m->load_state(a);
    EXPECT_TRUE(m->memory().display_changes().take().all());
}

TEST_F(MachineStateTest, AMachineOfOtherOptionsRefusesTheStateUntouched) {
    const std::string drive = folder.drive().string();
    const std::string other = folder.outside().string();
    boot({.drives = {{'A', drive}}});
    for (char ch : std::string("xy")) m->keyboard().type(uint8_t(ch));
    MachineState a;
    m->save_state(a);

    pc98::CostTable costs;
    costs.dos_call_ns += 1;
    const struct {
        const char* name;
        pc98::MachineOptions options;
    } cases[] = {
        {"the other clock family",
         {.clock = pc98::ClockFamily::k1_9968MHz, .drives = {{'A', drive}}}},
        {"another far heap", {.far_heap_bytes = 64 * 1024, .drives = {{'A', drive}}}},
        {"another speed", {.speed = 2.0, .drives = {{'A', drive}}}},
        {"other costs", {.drives = {{'A', drive}}, .costs = costs}},
        {"another folder", {.drives = {{'A', other}}}},
        {"another letter", {.drives = {{'B', drive}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.options);
        svc::printf("\x1b[3");
        m->keyboard().type('q');
        const std::vector<uint8_t> before = saved();
        EXPECT_THROW(m->load_state(a), std::invalid_argument);
        EXPECT_EQ(saved(), before);
    }
    // The epoch only sets the clock at power-on, and the state carries the clock.
    boot({.epoch_seconds = 99999, .drives = {{'A', drive}}});
    m->load_state(a);
    EXPECT_EQ(m->time_seconds(), 0);
    EXPECT_EQ(m->keyboard().chars_waiting(), 2u);
}

TEST_F(MachineStateTest, AMachineWithOtherRoutinesRefusesTheStateUntouched) {
    // A routine the state has that is no program handler cannot be placed again.
    m->add_system_native("probe", pc98::CostClass::Bios, [](Regs&) {});
    MachineState with_probe;
    m->save_state(with_probe);
    boot({});
    const std::vector<uint8_t> fresh = saved();
    EXPECT_THROW(m->load_state(with_probe), std::invalid_argument);
    EXPECT_EQ(saved(), fresh);

    // Another routine at the number of the state's handler.
    take_timer(&tick_handler);
    MachineState with_handler;
    m->save_state(with_handler);
    boot({});
    take_timer(&other_handler);
    const std::vector<uint8_t> before = saved();
    EXPECT_THROW(m->load_state(with_handler), std::invalid_argument);
    EXPECT_EQ(saved(), before);
}

TEST_F(MachineStateTest, AStateTakenWithAHostFileOpenIsKeptButNotLoaded) {
    boot({.drives = {{'A', folder.drive().string()}}});
    TempFolder::put(folder.drive() / "score.dat", "123");
    MachineState closed;
    m->save_state(closed);
    EXPECT_FALSE(closed.open_host_file());

    const int h = svc::open("SCORE.DAT", svc::OPEN_RDONLY);
    ASSERT_GE(h, 0);
    MachineState open;
    m->save_state(open);
    EXPECT_TRUE(open.open_host_file());
    const std::vector<uint8_t> before = saved();
    try {
        m->load_state(open);
        ADD_FAILURE() << "loaded";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("open on the host"), std::string::npos) << e.what();
    }
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(svc::close(h), 0);
}

TEST_F(MachineStateTest, ALoadDropsTheHostFilesOpenNowAndTheirWrites) {
    boot({.drives = {{'A', folder.drive().string()}}});
    TempFolder::put(folder.drive() / "score.dat", "old");
    MachineState a;
    m->save_state(a);
    const int h = svc::creat("SCORE.DAT", svc::PERM_WRITE);
    ASSERT_GE(h, 0);
    const auto during = TempFolder::snapshot(folder.drive());
    m->load_state(a);
    EXPECT_FALSE(m->dos().host_file_open());
    EXPECT_EQ(TempFolder::snapshot(folder.drive()),
              (std::map<std::string, std::string>{{"score.dat", "old"}}))
        << "while open: " << during.size() << " entries";
    EXPECT_EQ(svc::close(h), -1);  // the handle is gone with the load
}

TEST_F(MachineStateTest, BytesThatAreNoStateAreRefusedUntouched) {
    MachineState a;
    m->save_state(a);
    svc::printf("text");
    m->keyboard().type('k');
    const std::vector<uint8_t> before = saved();

    auto truncated = a;
    truncated.bytes.resize(truncated.bytes.size() - 1);
    auto foreign = a;
    foreign.bytes[0] ^= 0xFF;
    auto later_layout = a;
    later_layout.bytes[8] += 1;
    const MachineState cases[] = {MachineState{}, truncated, foreign, later_layout};
    for (const MachineState& s : cases) {
        EXPECT_THROW(m->load_state(s), std::invalid_argument);
        EXPECT_EQ(saved(), before);
        EXPECT_FALSE(s.open_host_file());
    }
}

TEST_F(MachineStateTest, ACorruptDeviceFieldLeavesEveryPartUntouched) {
    // Every byte of the devices' fields, after the memory, set to FFh in turn: a load either
    // takes the whole state or refuses it and leaves the machine (which differs from the
    // state in memory, time and the console) exactly as it was. The mouse's fields come last,
    // so a refusal there finds every other part already read.
    MachineState a;
    m->save_state(a);
    uint64_t used;
    std::memcpy(&used, a.bytes.data() + 24, sizeof used);
    const size_t devices_from = size_t(used) - 512;
    svc::printf("\x1b[5;5Hmoved");
    m->idle_for(kMs);
    const std::vector<uint8_t> before = saved();
    int refused = 0;
    for (size_t i = devices_from; i < used; ++i) {
        MachineState bad = a;
        bad.bytes[i] = 0xFF;
        try {
            m->load_state(bad);
        } catch (const std::invalid_argument&) {
            ++refused;
            ASSERT_EQ(saved(), before) << "byte " << i;
            continue;
        }
        boot({});  // taken: power on again and do the same
        svc::printf("\x1b[5;5Hmoved");
        m->idle_for(kMs);
    }
    EXPECT_GT(refused, 0);
}

TEST_F(MachineStateTest, TablesPastTheStatesRoomThrowOnSaveAndTheStateKeepsItsSize) {
    m->beeper().set_recording(true);
    MachineState s;
    m->save_state(s);
    EXPECT_EQ(s.bytes.size(), Machine::state_bytes());
    // Sound events nobody takes: each is part of the state until taken.
    for (int i = 0; i < 40000; ++i) m->beeper().set_on(i & 1);
    EXPECT_THROW(m->save_state(s), std::length_error);
    std::vector<pc98::SoundEvent> taken;
    m->beeper().take_events(taken);
    m->save_state(s);
    EXPECT_EQ(s.bytes.size(), Machine::state_bytes());
}

}  // namespace
