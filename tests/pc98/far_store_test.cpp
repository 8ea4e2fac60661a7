// far_store is the same as one pokeb a byte: the same memory, the same virtual time, the same
// trace, and an interrupt or the host's hook that comes inside the run sees the bytes stored
// so far. Each case runs once with single stores and once with far_store on a fresh machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base/trace_lines.h"
#include "machine/services.h"
#include "support/machine_fixture.h"

namespace {

using testing_support::MachineFixture;

struct StoreCase {
    const char* what;
    uint16_t seg, off, n;
    int64_t tick_after_ns;       // the timer's first tick this long after the run starts; <0: none
    bool interrupts = true;      // the interrupt flag during the run
    int64_t hook_after_ns = -1;  // the host hook's deadline, the same way
    bool pending = false;        // a timer request is already waiting when the run starts
};

// What a run left and what was seen during it.
struct Outcome {
    int64_t end_ns = 0;
    std::vector<uint8_t> bytes;       // the run's bytes afterwards (wrapping as stored)
    std::vector<std::string> trace;   // the lines traced from the start of the run
    std::vector<std::string> seen;    // time and bytes at each tick and hook call
    std::vector<bool> display_lines;  // the graphics lines marked changed
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "end " << o.end_ns << "\n";
    for (const auto& s : o.seen) os << "seen " << s << "\n";
    for (const auto& t : o.trace) os << t;
    return os;
}

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }

class FarStore : public MachineFixture, public testing::WithParamInterface<StoreCase> {
protected:
    std::string bytes_now(const StoreCase& c) {
        std::string s = std::to_string(m->now_ns()) + ":";
        for (uint16_t i = 0; i < c.n; ++i)
            s += char('a' + m->memory().read8(c.seg, uint16_t(c.off + i)) % 26);
        return s;
    }

    Outcome run(const StoreCase& c, bool bulk) {
        boot({});
        Outcome o;
        m->set_vector(0x08, m->add_system_native("tick", pc98::CostClass::None, [&](pc98::Regs&) {
            o.seen.push_back("tick " + bytes_now(c));
            m->pic().end_of_interrupt();
        }));
        std::vector<uint8_t> data(c.n);
        for (uint16_t i = 0; i < c.n; ++i) data[i] = uint8_t(0x41 + 7 * i);
        svc::outportb(0x02, 0x3C);  // the timer's line open
        if (c.tick_after_ns >= 0 || c.pending) {
            svc::outportb(0x77, 0x34);
            svc::outportb(0x71, 0x00);
            svc::outportb(0x71, 0x60);  // every 10 ms
        }
        if (c.pending) {
            // The tick comes while interrupts are off, so it waits for the run.
            svc::disable();
            m->add_cost(m->pit().next_edge_ns() - m->now_ns());
            m->boundary();
        }
        if (c.pending) m->set_interrupts_enabled(true);  // STI with the boundary still to come
        else if (c.interrupts) svc::enable();
        else svc::disable();
        if (c.tick_after_ns >= 0)
            m->add_cost(m->pit().next_edge_ns() - m->now_ns() - c.tick_after_ns);
        if (c.hook_after_ns >= 0)
            m->set_host_hook([&] { o.seen.push_back("hook " + bytes_now(c)); },
                             m->now_ns() + c.hook_after_ns);
        m->memory().display_changes() = {};
        const size_t first_event = events.size();
        const int64_t start = m->now_ns();
        if (bulk) {
            svc::far_store({c.off, c.seg}, data.data(), c.n);
        } else {
            for (uint16_t i = 0; i < c.n; ++i) svc::pokeb(c.seg, uint16_t(c.off + i), data[i]);
        }
        o.end_ns = m->now_ns() - start;
        for (uint16_t i = 0; i < c.n; ++i)
            o.bytes.push_back(m->memory().read8(c.seg, uint16_t(c.off + i)));
        char line[host::kMaxTraceLine];
        for (size_t i = first_event; i < events.size(); ++i)
            o.trace.emplace_back(line, host::format_trace_line(events[i], line));
        for (int y = 0; y < 400; ++y)
            o.display_lines.push_back(m->memory().display_changes().line(y));
        return o;
    }
};

TEST_P(FarStore, IsTheSameAsASingleStoreForEachByte) {
    const StoreCase& c = GetParam();
    const Outcome single = run(c, false);
    const Outcome bulk = run(c, true);
    EXPECT_EQ(bulk, single) << c.what;
    EXPECT_GE(single.end_ns, int64_t(c.n) * m->costs().memory_access_ns) << c.what;
}

// 500 ns a store: a tick 1750 ns in comes after the fourth byte.
INSTANTIATE_TEST_SUITE_P(
    Runs, FarStore,
    testing::Values(
        StoreCase{"quiet", 0x4000, 0x0010, 18, -1},
        StoreCase{"a tick inside the run", 0x4000, 0x0010, 18, 1750},
        StoreCase{"a tick at the last byte", 0x4000, 0x0010, 18, 9000},
        StoreCase{"a tick just after the run", 0x4000, 0x0010, 18, 9001},
        StoreCase{"a tick inside with interrupts off", 0x4000, 0x0010, 18, 1750, false},
        StoreCase{"a request waiting at the start", 0x4000, 0x0010, 8, -1, true, -1, true},
        StoreCase{"the host's deadline inside the run", 0x4000, 0x0010, 18, -1, true, 2000},
        StoreCase{"into the vector table", 0x0000, 0x03F8, 16, -1},
        StoreCase{"wrapping at the end of the segment", 0x4000, 0xFFFA, 12, -1},
        StoreCase{"past 1 MiB", 0xFFFF, 0x0008, 16, -1},
        StoreCase{"across graphics lines", 0xA800, 80 * 10 + 75, 18, -1},
        StoreCase{"across graphics lines with a tick", 0xB000, 80 * 10 + 75, 18, 1750},
        StoreCase{"nothing", 0x4000, 0x0010, 0, 1750}));

// A quiet run is one copy, short runs as overlapping words: every length up to past the
// longest parameter block stores exactly its bytes, and none on either side of them.
class FarStoreLengths : public MachineFixture {};

TEST_F(FarStoreLengths, EveryShortRunStoresItsBytesAndNoOthers) {
    constexpr uint16_t kSeg = 0x4000;
    for (uint16_t off : {uint16_t(0x0100), uint16_t(0x0203)})
        for (uint16_t n = 0; n <= 40; ++n) {
            for (int i = -16; i < 56; ++i) m->memory().write8(kSeg, uint16_t(off + i), 0xEE);
            std::vector<uint8_t> data(n);
            for (uint16_t i = 0; i < n; ++i) data[i] = uint8_t(0x10 + i);
            svc::far_store({off, kSeg}, data.data(), n);
            for (int i = -16; i < 56; ++i) {
                const uint8_t want = i >= 0 && i < n ? uint8_t(0x10 + i) : 0xEE;
                ASSERT_EQ(m->memory().read8(kSeg, uint16_t(off + i)), want)
                    << n << " bytes at " << off << ", byte " << i;
            }
        }
}

}  // namespace
