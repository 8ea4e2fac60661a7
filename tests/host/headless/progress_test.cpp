// The progress line of a long headless capture: what it says, and that it stays off a file.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/headless/progress.h"
#include "pc98/machine.h"

namespace {

TEST(ProgressLine, SaysTheTimeDoneOfTheLimitAndTheSpeed) {
    struct Case {
        int64_t done_ns, limit_ns;
        double speed;
        const char* line;
    };
    // One decimal is kept: 12'340'000'000 ns reads 12.3 s and a speed of 8.44 reads 8.4x. A limit
    // of kNever drops the "of ... s" part, and nothing done yet still gives a full line.
    const Case cases[] = {
        {12'340'000'000, 60'000'000'000, 8.44, "capturing 12.3 s of 60.0 s, 8.4x real time"},
        {0, 1'500'000'000, 0.0, "capturing 0.0 s of 1.5 s, 0.0x real time"},
        {3'600'000'000'000, pc98::kNever, 120.0, "capturing 3600.0 s, 120.0x real time"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::ProgressLine::format(c.done_ns, c.limit_ns, c.speed), c.line);
}

TEST(ProgressLine, StaysQuietWhenNotATerminal) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    host::ProgressLine p(f, 10'000'000'000);
    EXPECT_FALSE(p.shown());
    // Half of the 10 s limit is done, so there would be progress to tell.
    p.update(5'000'000'000);
    p.done();
    // The position counts buffered bytes too, so 0 without a flush means that neither update() nor
    // done() wrote anything.
    EXPECT_EQ(std::ftell(f), 0L);
    std::fclose(f);
}

}  // namespace
