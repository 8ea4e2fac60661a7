// The stand-in machine's core: vectors and native routines, the trap that stops it, IRQ
// delivery at service boundaries, the host hook, memory, the far heap and the runtime pieces.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "machine/services.h"
#include "support/machine_fixture.h"

namespace {

using pc98::FarAddr;
using testing_support::MachineFixture;

class MachineTest : public MachineFixture {};

TEST_F(MachineTest, SoftwareInterruptRunsTheNativeRoutineItsVectorLeadsTo) {
    pc98::Regs seen;
    FarAddr at = m->add_system_native("probe", pc98::CostClass::Bios, [&](pc98::Regs& r) {
        seen = r;
        r.ax = 0x1234;
        r.carry = true;
    });
    m->set_vector(0x60, at);
    svc::REGS in{}, out{};
    in.x.bx = 7;
    in.x.si = 9;
    EXPECT_EQ(svc::int86(0x60, &in, &out), 0x1234);
    EXPECT_EQ(seen.bx, 7);
    EXPECT_EQ(seen.si, 9);
    EXPECT_EQ(seen.ds, m->data_segment());
    EXPECT_EQ(out.x.ax, 0x1234);
    EXPECT_EQ(out.x.cflag, 1);
    EXPECT_EQ(out.x.bx, 7);
}

TEST_F(MachineTest, Int86xCarriesSegmentsBothWays) {
    FarAddr at = m->add_system_native("segments", pc98::CostClass::Bios, [](pc98::Regs& r) {
        r.es = uint16_t(r.ds + 1);
        r.ds = 0x4321;
    });
    m->set_vector(0x61, at);
    svc::REGS in{}, out{};
    svc::SREGS s{0x1111, 0, 0, 0x2222};
    svc::int86x(0x61, &in, &out, &s);
    EXPECT_EQ(s.es, 0x2223);
    EXPECT_EQ(s.ds, 0x4321);
}

TEST_F(MachineTest, VectorAtABareIretReturnsAtOnce) {
    uint16_t off = svc::near_alloc(1);
    svc::pokeb(m->data_segment(), off, 0xCF);
    m->set_vector(0x62, {m->data_segment(), off});
    svc::REGS in{}, out{};
    in.x.ax = 0x5555;
    EXPECT_EQ(svc::int86(0x62, &in, &out), 0x5555);
}

TEST_F(MachineTest, VectorAtCodeItCannotRunStopsTheMachineNamingVectorAndAddress) {
    m->set_vector(0x63, {0x3000, 0x0010});  // zero bytes: nothing the machine knows
    svc::REGS in{}, out{};
    try {
        svc::int86(0x63, &in, &out);
        FAIL() << "no stop";
    } catch (const pc98::MachineStop& stop) {
        std::string what = stop.what();
        EXPECT_NE(what.find("63h"), std::string::npos) << what;
        EXPECT_NE(what.find("3000:0010"), std::string::npos) << what;
    }
}

// The machine keeps where a vector led last time; every change of the vector or of any of
// the four bytes of code there must still be seen at the next interrupt, also for code that
// wraps at the end of its segment.
TEST_F(MachineTest, InterruptFollowsItsVectorAndCodeHoweverTheyChange) {
    const FarAddr a =
        m->add_system_native("A", pc98::CostClass::None, [](pc98::Regs& r) { r.ax = 0xAAAA; });
    const FarAddr b =
        m->add_system_native("B", pc98::CostClass::None, [](pc98::Regs& r) { r.ax = 0xBBBB; });
    auto code_at = [&](FarAddr at) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(m->memory().read8(at.seg, uint16_t(at.off + i)));
        return bytes;
    };
    const std::vector<uint8_t> stub_a = code_at(a), stub_b = code_at(b);
    const std::vector<uint8_t> iret = {0xCF, 0, 0, 0}, junk = {0x90, 0x90, 0x90, 0x90};
    std::vector<uint8_t> past_the_table = stub_a;
    past_the_table[3] = 0xFF;  // only the last byte differs: a routine that does not exist
    const FarAddr ram{0x3000, 0x0100}, wrapping{0x3000, 0xFFFE};

    enum class Ran { A, B, Iret, Stop };
    struct Step {
        const char* what;
        const FarAddr* vector;             // set the vector here first, unless null
        const std::vector<uint8_t>* code;  // then write this at where the vector leads
        Ran want;
    };
    const std::vector<Step> steps = {
        {"A's code copied into memory", &ram, &stub_a, Ran::A},
        {"the same again", nullptr, nullptr, Ran::A},
        {"B's code over it", nullptr, &stub_b, Ran::B},
        {"a return over it", nullptr, &iret, Ran::Iret},
        {"the return again", nullptr, nullptr, Ran::Iret},
        {"A's code over the return", nullptr, &stub_a, Ran::A},
        {"only the last byte changed", nullptr, &past_the_table, Ran::Stop},
        {"A's code again", nullptr, &stub_a, Ran::A},
        {"the vector moved to B", &b, nullptr, Ran::B},
        {"and back", &ram, nullptr, Ran::A},
        {"code it cannot run", nullptr, &junk, Ran::Stop},
        {"A's code wrapping in its segment", &wrapping, &stub_a, Ran::A},
        {"B's code wrapping", nullptr, &stub_b, Ran::B},
        {"a return wrapping", nullptr, &iret, Ran::Iret},
        {"B's code in its place again", &b, nullptr, Ran::B},
    };
    FarAddr leads_to{};
    for (const Step& s : steps) {
        if (s.vector) {
            m->set_vector(0x64, *s.vector);
            leads_to = *s.vector;
        }
        if (s.code)
            for (int i = 0; i < 4; ++i)
                m->memory().write8(leads_to.seg, uint16_t(leads_to.off + i), (*s.code)[i]);
        svc::REGS in{}, out{};
        in.x.ax = 0x1111;
        Ran ran;
        try {
            const uint16_t ax = svc::int86(0x64, &in, &out);
            ran = ax == 0xAAAA ? Ran::A : ax == 0xBBBB ? Ran::B : Ran::Iret;
            if (ran == Ran::Iret) {
                EXPECT_EQ(ax, 0x1111) << s.what;
            }
        } catch (const pc98::MachineStop&) {
            ran = Ran::Stop;
        }
        EXPECT_EQ(int(ran), int(s.want)) << s.what;
    }
}

TEST_F(MachineTest, IrqIsTakenAtTheNextBoundaryOnlyWhenEnabledAndUnmasked) {
    int taken = 0;
    FarAddr at = m->add_system_native("irq3", pc98::CostClass::None, [&](pc98::Regs&) {
        ++taken;
        EXPECT_FALSE(m->interrupts_enabled());  // a handler runs with interrupts off
        m->pic().end_of_interrupt();
    });
    m->set_vector(0x08 + 3, at);
    svc::outportb(0x02, 0xF7);  // IRQ 3 open, the rest masked

    svc::disable();
    m->pic().raise(3);
    svc::inportb(0x02);
    EXPECT_EQ(taken, 0) << "taken with interrupts disabled";
    svc::enable();
    EXPECT_EQ(taken, 1) << "not taken at the boundary of the STI";

    svc::outportb(0x02, 0xFF);
    m->pic().raise(3);
    svc::inportb(0x02);
    EXPECT_EQ(taken, 1) << "taken while masked";
    svc::outportb(0x02, 0xF7);
    EXPECT_EQ(taken, 2);
}

TEST_F(MachineTest, IrqWithoutEndOfInterruptIsNotTakenAgain) {
    int taken = 0;
    m->set_vector(
        0x0B, m->add_system_native("no eoi", pc98::CostClass::None, [&](pc98::Regs&) { ++taken; }));
    svc::outportb(0x02, 0xF7);
    m->pic().raise(3);
    svc::inportb(0x02);
    m->pic().raise(3);
    svc::inportb(0x02);
    EXPECT_EQ(taken, 1);
    svc::outportb(0x00, 0x20);  // end of interrupt: the pending request goes through
    EXPECT_EQ(taken, 2);
}

TEST_F(MachineTest, HostHookRunsAtItsDeadlineAtABoundary) {
    std::vector<int64_t> calls;
    m->set_host_hook([&] { calls.push_back(m->now_ns()); }, 1'000'000);
    while (m->now_ns() < 1'000'000) svc::inportb(0x02);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_GE(calls[0], 1'000'000);
    for (int i = 0; i < 1000; ++i) svc::inportb(0x02);
    EXPECT_EQ(calls.size(), 1u) << "the hook runs again only when it sets a new deadline";
}

// An interrupt whose handler costs more than the interrupt's period is pending again each
// time the handler returns; the host's deadline must still come, or nothing could end the run.
TEST_F(MachineTest, HandlersThatOutlastTheirPeriodStillLetTheHostIn) {
    struct Ended {};
    int taken = 0;
    m->set_vector(0x0B, m->add_system_native("slow irq3", pc98::CostClass::None, [&](pc98::Regs&) {
        ++taken;
        m->add_cost(1'000'000);
        m->pic().end_of_interrupt();
        m->pic().raise(3);  // the next one is due before this one is done
    }));
    m->set_host_hook([] { throw Ended{}; }, 5'000'000);
    svc::outportb(0x02, 0xF7);
    m->pic().raise(3);
    EXPECT_THROW(svc::inportb(0x02), Ended);
    EXPECT_GE(taken, 4);
    EXPECT_LE(taken, 6);
}

// A timed device of the test's own: it notes when its work ran and, if `every` is set,
// schedules the next turn that far on.
struct Probe final : pc98::TimedDevice {
    pc98::Machine* m = nullptr;
    int slot = -1;
    int64_t every = 0;
    std::vector<int64_t> runs;
    void attach(pc98::Machine& machine) {
        m = &machine;
        slot = machine.add_timed_device(*this);
    }
    void run_due(int64_t now_ns) override {
        runs.push_back(now_ns);
        m->schedule(slot, every ? now_ns + every : pc98::kNever);
    }
};

struct ScheduleCase {
    const char* name;
    int64_t first_ns;  // scheduled at power-on
    int64_t then_ns;   // scheduled again at once (-1: left as it was)
    int64_t runs_at;   // the one run expected in the first 10 ms (-1: none)
};

class TimedDeviceSchedule : public MachineFixture,
                            public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(TimedDeviceSchedule, WorkRunsOnceAtTheFirstBoundaryAtOrPastTheTimeLastScheduled) {
    const ScheduleCase& c = GetParam();
    Probe probe;
    probe.attach(*m);
    m->schedule(probe.slot, c.first_ns);
    if (c.then_ns >= 0) m->schedule(probe.slot, c.then_ns);
    const int64_t cost = m->scaled_costs().port_io_ns;
    while (m->now_ns() < 10'000'000) {
        const size_t before = probe.runs.size();
        svc::inportb(0x02);
        if (probe.runs.size() != before) {
            EXPECT_EQ(probe.runs.back(), m->now_ns());
        }
    }
    if (c.runs_at < 0) {
        EXPECT_TRUE(probe.runs.empty());
        return;
    }
    ASSERT_EQ(probe.runs.size(), 1u);
    EXPECT_GE(probe.runs[0], c.runs_at);
    EXPECT_LT(probe.runs[0], c.runs_at + cost) << "not at the first boundary past its time";
}

INSTANTIATE_TEST_SUITE_P(
    Machine, TimedDeviceSchedule,
    ::testing::Values(ScheduleCase{"at_its_time", 5'000'000, -1, 5'000'000},
                      ScheduleCase{"moved_earlier", 5'000'000, 2'000'000, 2'000'000},
                      ScheduleCase{"moved_later", 2'000'000, 7'000'000, 7'000'000},
                      ScheduleCase{"withdrawn", 5'000'000, pc98::kNever, -1},
                      ScheduleCase{"never_scheduled", pc98::kNever, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The earliest of several slots as each moves: the one that was earliest moving later hands
// the place to the next, and a withdrawn slot counts no more.
TEST_F(MachineTest, NextDeviceEventFollowsTheEarliestSlotAsSlotsMove) {
    Probe a, b;
    a.attach(*m);
    b.attach(*m);
    struct Step {
        Probe* probe;
        int64_t at_ns;
        int64_t earliest_ns;
    };
    const Step steps[] = {
        {&a, 2'000'000, 2'000'000}, {&b, 5'000'000, 2'000'000},
        {&a, 8'000'000, 5'000'000}, {&b, pc98::kNever, 8'000'000},
        {&b, 8'000'000, 8'000'000}, {&a, pc98::kNever, 8'000'000},
        {&b, 9'000'000, 9'000'000}, {&b, pc98::kNever, pc98::kNever},
        {&a, 1'000'000, 1'000'000},
    };
    for (const Step& s : steps) {
        m->schedule(s.probe->slot, s.at_ns);
        EXPECT_EQ(m->next_device_event_ns(), s.earliest_ns)
            << (s.probe == &a ? "a" : "b") << " to " << s.at_ns;
    }
    m->idle_for(1'000'000);
    EXPECT_EQ(a.runs, std::vector<int64_t>{1'000'000});
    EXPECT_TRUE(b.runs.empty());
    EXPECT_EQ(m->next_device_event_ns(), pc98::kNever);
}

// Two timed devices at once: the timer and one of the test's own, each at its own times, and
// the earliest of them is what a host sleeping on a still screen wakes for.
TEST_F(MachineTest, TimedDevicesKeepTheirOwnTimesBesideTheTimer) {
    int ticks = 0;
    m->set_vector(0x08, m->add_system_native("count", pc98::CostClass::None, [&](pc98::Regs&) {
        ++ticks;
        m->port_out(0x00, 0x20);
    }));
    m->port_out(0x02, uint8_t(m->pic().mask() & 0xFE));
    EXPECT_EQ(m->next_device_event_ns(), pc98::kNever);
    m->port_out(0x77, 0x36);  // counter 0 every 10 ms
    m->port_out(0x71, uint8_t(24576 & 0xFF));
    m->port_out(0x71, uint8_t(24576 >> 8));
    const int64_t edge = m->pit().next_edge_ns();
    EXPECT_EQ(m->next_device_event_ns(), edge);

    Probe probe;
    probe.attach(*m);
    probe.every = 3'000'000;
    m->schedule(probe.slot, 3'000'000);
    EXPECT_EQ(m->next_device_event_ns(), 3'000'000);
    m->set_host_hook([] {}, 1'000'000);
    EXPECT_EQ(m->next_device_event_ns(), 3'000'000) << "the host's deadline is no device's";

    m->idle_for(100'000'000 - m->now_ns());
    EXPECT_EQ(ticks, 10);
    ASSERT_EQ(probe.runs.size(), 33u);
    for (size_t i = 0; i < probe.runs.size(); ++i)
        EXPECT_EQ(probe.runs[i], int64_t(i + 1) * 3'000'000) << "run " << i;
    EXPECT_EQ(m->next_device_event_ns(), std::min(m->pit().next_edge_ns(), int64_t{102'000'000}));
}

TEST_F(MachineTest, WaitWithNoInputSourceStopsInsteadOfSpinningForever) {
    EXPECT_THROW(m->wait_until([] { return false; }), pc98::MachineStop);
}

TEST_F(MachineTest, WaitLetsVirtualTimePassUntilTheHostDeliversWhatItWaitsFor) {
    bool ready = false;
    m->set_host_hook(
        [&] {
            if (m->now_ns() >= 50'000'000) ready = true;
            else m->set_host_deadline(m->now_ns() + 1'000'000);
        },
        1'000'000);
    m->wait_until([&] { return ready; });
    EXPECT_GE(m->now_ns(), 50'000'000);
    EXPECT_LT(m->now_ns(), 52'000'000);
}

TEST_F(MachineTest, ExitEndsTheProgramWithItsStatusAndTracesIt) {
    try {
        svc::exit(7);
    } catch (const pc98::ProgramExit& e) {
        EXPECT_EQ(e.status, 7);
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, pc98::TraceKind::Exit);
    EXPECT_EQ(events.back().status, 7);
}

TEST_F(MachineTest, EveryChangeOfTheVectorTableIsTracedOnce) {
    events.clear();
    svc::poke(0, 0x66 * 4, 0xABCD);      // offset word of vector 66h
    svc::poke(0, 0x66 * 4 + 2, 0x1234);  // its segment word
    svc::poke(0, 0x66 * 4 + 2, 0x1234);  // the same value again: no change
    std::vector<pc98::TraceEvent> vec;
    for (auto& e : events)
        if (e.kind == pc98::TraceKind::Vector) vec.push_back(e);
    ASSERT_EQ(vec.size(), 2u);
    EXPECT_EQ(vec[1].n, 0x66u);
    EXPECT_EQ(vec[1].seg, 0x1234u);
    EXPECT_EQ(vec[1].off, 0xABCDu);
}

TEST_F(MachineTest, WordAtTheEndOfASegmentWrapsWithinIt) {
    svc::poke(0x3000, 0xFFFF, 0xBEEF);
    EXPECT_EQ(svc::peekb(0x3000, 0xFFFF), 0xEF);
    EXPECT_EQ(svc::peekb(0x3000, 0x0000), 0xBE);
    EXPECT_EQ(svc::peek(0x3000, 0xFFFF), 0xBEEF);
}

TEST_F(MachineTest, WordAtTheEndOfMemoryTakesItsHighByteFromItsStart) {
    m->memory().write8(0xFFFF, 0x000F, 0x34);  // linear FFFFFh, the last byte
    m->memory().write8(0x0000, 0x0000, 0x12);
    m->memory().write8(0xF000, 0xFFFE, 0x78);  // linear FFFFEh
    EXPECT_EQ(m->memory().read16(0xFFFF, 0x000F), 0x1234);
    EXPECT_EQ(m->memory().read16(0xF000, 0xFFFE), 0x3478);
}

TEST_F(MachineTest, SegmentSpanNeverReachesPastItsSegment) {
    EXPECT_EQ(m->memory().segment_span(0x3000, 0xFFF0, 100).size(), 16u);
    EXPECT_EQ(m->memory().segment_span(0xFFFF, 0xFFF0, 100).size(), 0x10u);
    EXPECT_EQ(m->memory().segment_span(0x3000, 0, 6400).size(), 6400u);
}

TEST_F(MachineTest, FarHeapGivesParagraphAlignedBlocksUntilItsLimit) {
    boot({.far_heap_bytes = 10 * 1024});
    svc::far_ptr a = svc::farmalloc(5120);
    svc::far_ptr b = svc::farmalloc(100);
    ASSERT_FALSE(a.is_null());
    ASSERT_FALSE(b.is_null());
    EXPECT_EQ(a.off, 0);
    EXPECT_EQ(b.off, 0);
    EXPECT_EQ(b.seg - a.seg, 5120 / 16);
    EXPECT_TRUE(svc::farmalloc(5120).is_null()) << "more than the limit";
}

TEST_F(MachineTest, NearDataIsTakenFromTheDataSegmentAndRunsOutCleanly) {
    uint16_t a = svc::near_alloc(3);
    uint16_t b = svc::near_alloc(1);
    EXPECT_GE(b, a + 3);
    EXPECT_THROW(svc::near_alloc(0xFFFF), pc98::MachineStop);
}

TEST_F(MachineTest, RandIsTheCStandardsPortableGenerator) {
    svc::srand(1);
    const int expected[] = {16838, 5758, 10113, 17515, 31051};
    for (int v : expected) EXPECT_EQ(svc::rand(), v);
}

TEST_F(MachineTest, TimeIsTheEpochPlusVirtualTime) {
    boot({.epoch_seconds = 1'000'000});
    EXPECT_EQ(svc::time(nullptr), 1'000'000);
    m->idle_for(2'500'000'000);
    int32_t t = 0;
    EXPECT_EQ(svc::time(&t), 1'000'002);
    EXPECT_EQ(t, 1'000'002);
}

TEST_F(MachineTest, ServicesChargeVirtualTimeScaledBySpeed) {
    int64_t t0 = m->now_ns();
    svc::inportb(0x02);
    int64_t plain = m->now_ns() - t0;
    EXPECT_EQ(plain, m->costs().port_io_ns);
    boot({.speed = 2.0});
    t0 = m->now_ns();
    svc::inportb(0x02);
    EXPECT_EQ(m->now_ns() - t0, plain / 2);
}

struct SpeedCase {
    double speed;
    int64_t port_ns;  // what one port read then costs
    int64_t cli_ns;   // and one CLI
};
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << "speed " << c.speed; }

class MachineSpeed : public MachineFixture, public ::testing::WithParamInterface<SpeedCase> {};

// Every service costs at least a nanosecond, and a speed past the machine's range runs at the
// nearest end of it, so no speed can stop virtual time or overflow it.
TEST_P(MachineSpeed, ScalesCostsWithinTheMachinesRange) {
    const SpeedCase& c = GetParam();
    boot({.speed = c.speed});
    int64_t t0 = m->now_ns();
    svc::inportb(0x02);
    EXPECT_EQ(m->now_ns() - t0, c.port_ns);
    t0 = m->now_ns();
    svc::disable();
    EXPECT_EQ(m->now_ns() - t0, c.cli_ns);
    svc::enable();
}

INSTANTIATE_TEST_SUITE_P(Speeds, MachineSpeed,
                         ::testing::Values(SpeedCase{1000, 2, 1},   // CLI's 200 ns: not 0
                                           SpeedCase{1e300, 2, 1},  // runs at 1000
                                           SpeedCase{0.01, 200'000, 20'000},
                                           SpeedCase{1e-300, 200'000, 20'000},  // runs at 0.01
                                           SpeedCase{-5, 2'000, 200},           // not a speed: 1
                                           SpeedCase{std::nan(""), 2'000, 200}));

TEST_F(MachineTest, LineOutputEndsInCrLfAsInTextMode) {
    std::string bytes;
    m->console().set_byte_tap([&](uint8_t b) { bytes.push_back(char(b)); });
    svc::puts("AB");
    svc::printf("%05d0\n", 123);
    svc::putchar(7);
    EXPECT_EQ(bytes, "AB\r\n001230\r\n\a");
}

class MachinePrintf : public MachineFixture {
protected:
    // svc::printf sends what the C library's snprintf makes of the same format and arguments
    // (a line end as CR LF), returns its length and charges the call and each byte sent.
    template <typename... Args>
    void expect_as_c_library(const char* format, Args... args) {
        SCOPED_TRACE(format);
        std::string bytes;
        m->console().set_byte_tap([&](uint8_t b) { bytes.push_back(char(b)); });
        char made[1024];
        // A trailing argument no format here uses (C allows more arguments than conversions)
        // keeps every call one with arguments, which the compiler's format check expects.
        const int n = std::snprintf(made, sizeof made, format, args..., 0);
        ASSERT_TRUE(n >= 0 && size_t(n) < sizeof made);
        std::string want;
        for (char c : std::string(made, size_t(n))) want += c == '\n' ? "\r\n" : std::string(1, c);
        const int64_t t0 = m->now_ns();
        EXPECT_EQ(svc::printf(format, args..., 0), n);
        EXPECT_EQ(bytes, want);
        EXPECT_EQ(m->now_ns() - t0,
                  m->costs().runtime_call_ns + int64_t(want.size()) * m->costs().console_byte_ns);
        m->console().set_byte_tap(nullptr);
    }
};

TEST_F(MachinePrintf, SendsWhatTheCLibraryFormats) {
    // The conversions the program uses, at their edges.
    expect_as_c_library("SCORE %05d0    HISCORE %05d0", 0, 12345);
    expect_as_c_library("\x1b[%d;%dH", 25, 80);
    expect_as_c_library("%05d|%5d|%2d|%0d|%i", -12, -12, 12345, 7, 0);
    expect_as_c_library("%d %d", INT_MIN, INT_MAX);
    expect_as_c_library("\x1b[3%cm%c|%3c", '7', 0, 'x');  // a NUL is sent too
    expect_as_c_library("%4s|%s|%s", "ab", "", "\x82\xa0");
    expect_as_c_library("100%% done\n");
    expect_as_c_library("");
    // Others, left to the C library.
    expect_as_c_library("%x %X %o %u", 255, 255, 8, 4000000000u);
    expect_as_c_library("%-5d|%+d|% d|%.3d|%*d", 7, 7, 7, 7, 4, 7);
    expect_as_c_library("%ld %lld %hd", 5L, -6LL, 7);
    expect_as_c_library("%-4s|%.1s|%-3c|%03d", "ab", "xyz", 'c', 5);
    expect_as_c_library("%260d", 1);  // wider than the call's own buffer
    // Output just within and just past the call's own buffer.
    expect_as_c_library("%s", std::string(255, 'x').c_str());
    expect_as_c_library("%s", std::string(256, 'x').c_str());
    expect_as_c_library("%s!", std::string(255, 'x').c_str());
}

}  // namespace
