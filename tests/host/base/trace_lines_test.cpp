// The trace's lines, byte for byte, at the widest and narrowest numbers each field takes, and
// the lists --trace-events accepts.
#include "host/base/trace_lines.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using pc98::TraceEvent;
using pc98::TraceKind;

// A case pairs an event with the exact text expected for it, final newline included. The event is
// filled by designated initializers, so a case names the fields its kind prints and leaves the
// rest at their defaults.
struct LineCase {
    TraceEvent event;
    std::string line;
};

class TraceLine : public testing::TestWithParam<LineCase> {};

// The comparison is on exact text, so field order, decimal numbers and the nine digits after the
// point all count: a t_ns of 12'345'678'900 must come out as 12.345678900, and port 0x77 as 119.
TEST_P(TraceLine, IsTheJsonLineOfTheEvent) {
    // The buffer is exactly kMaxTraceLine bytes, so the widest case below also checks that this
    // constant is large enough for it.
    char buf[host::kMaxTraceLine];
    const size_t n = host::format_trace_line(GetParam().event, buf);
    // This has to stop the test rather than just record a failure: a larger n would make the next
    // line read past the end of buf.
    ASSERT_LE(n, host::kMaxTraceLine);
    // The string is built from n bytes, so the test does not need a terminating zero in buf.
    EXPECT_EQ(std::string(buf, n), GetParam().line);
}

// The times sit around the carry into whole seconds (999'999'999 gives 0.999999999, 1'000'000'001
// gives 1.000000001), and a lone 7 ns must keep its leading zeros. INT64_MAX has 19 digits, more
// than a double can hold exactly.
INSTANTIATE_TEST_SUITE_P(
    Events, TraceLine,
    testing::Values(
        LineCase{{.t_ns = 0, .kind = TraceKind::Out, .port = 0, .value = 0},
                 "{\"t\":0.000000000,\"ev\":\"out\",\"port\":0,\"value\":0}\n"},
        LineCase{{.t_ns = 12'345'678'900, .kind = TraceKind::Out, .port = 0x77, .value = 0x36},
                 "{\"t\":12.345678900,\"ev\":\"out\",\"port\":119,\"value\":54}\n"},
        LineCase{{.t_ns = 999'999'999, .kind = TraceKind::Int, .n = 0x18, .ax = 0x0407},
                 "{\"t\":0.999999999,\"ev\":\"int\",\"n\":24,\"ax\":1031}\n"},
        LineCase{{.t_ns = 1'000'000'001, .kind = TraceKind::Irq, .n = 0},
                 "{\"t\":1.000000001,\"ev\":\"irq\",\"n\":0}\n"},
        LineCase{{.t_ns = 605'463'100, .kind = TraceKind::Vector, .n = 8, .seg = 2048, .off = 256},
                 "{\"t\":0.605463100,\"ev\":\"vector\",\"n\":8,\"seg\":2048,\"off\":256}\n"},
        LineCase{{.t_ns = 40'000'000'000, .kind = TraceKind::Exit, .status = 0},
                 "{\"t\":40.000000000,\"ev\":\"exit\",\"status\":0}\n"},
        LineCase{{.t_ns = 7, .kind = TraceKind::Exit, .status = -1},
                 "{\"t\":0.000000007,\"ev\":\"exit\",\"status\":-1}\n"},
        LineCase{{.t_ns = 7, .kind = TraceKind::Exit, .status = INT_MIN},
                 "{\"t\":0.000000007,\"ev\":\"exit\",\"status\":-2147483648}\n"},
        // Every number at its widest: the longest line there is.
        LineCase{
            {.t_ns = INT64_MAX,
             .kind = TraceKind::Vector,
             .n = UINT32_MAX,
             .seg = UINT32_MAX,
             .off = UINT32_MAX},
            "{\"t\":9223372036.854775807,\"ev\":\"vector\",\"n\":4294967295,\"seg\":4294967295,"
            "\"off\":4294967295}\n"},
        LineCase{
            {.t_ns = INT64_MAX, .kind = TraceKind::Out, .port = UINT32_MAX, .value = UINT32_MAX},
            "{\"t\":9223372036.854775807,\"ev\":\"out\",\"port\":4294967295,\"value\":4294967295}\n"}));

struct ListCase {
    const char* list;
    // Holds nullopt when the list must be refused as a whole.
    std::optional<host::TraceEventSet> set;
};

class TraceEventList : public testing::TestWithParam<ListCase> {};

TEST_P(TraceEventList, PicksTheNamedKinds) {
    // Comparing the optionals checks acceptance and contents together, since nullopt equals only
    // nullopt.
    EXPECT_EQ(host::parse_trace_events(GetParam().list), GetParam().set) << GetParam().list;
}

constexpr host::TraceEventSet bit(TraceKind k) { return host::trace_event_bit(k); }

// Order and repeats do not matter: "out,out" gives the single bit of Out. One bad item spoils the
// list, so "out," is refused although "out" alone is accepted, as are an empty list, capitals,
// spaces and other separators.
INSTANTIATE_TEST_SUITE_P(
    Lists, TraceEventList,
    testing::Values(ListCase{"out,int,vector,irq,exit", host::kAllTraceEvents},
                    ListCase{"exit,irq,vector,int,out", host::kAllTraceEvents},
                    ListCase{"irq", bit(TraceKind::Irq)},
                    ListCase{"int,exit",
                             host::TraceEventSet(bit(TraceKind::Int) | bit(TraceKind::Exit))},
                    ListCase{"out,out", bit(TraceKind::Out)}, ListCase{"", std::nullopt},
                    ListCase{"in", std::nullopt}, ListCase{"OUT", std::nullopt},
                    ListCase{"out,", std::nullopt}, ListCase{",out", std::nullopt},
                    ListCase{"out, int", std::nullopt}, ListCase{"out;int", std::nullopt}));

}  // namespace
