#include "host/web/page_options.h"

#include <gtest/gtest.h>

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

TEST(PageOptions, NothingGivenLeavesTheDefaults) {
    host::PageOptions o;
    EXPECT_EQ(host::parse_page_options({}, o), "");
    EXPECT_FALSE(o.run.epoch);
    EXPECT_FALSE(o.run.mute || o.run.pilot || o.fast || o.run.clock_given || o.run.speed_given);
    EXPECT_EQ(o.run.machine.clock, pc98::ClockFamily::k2_4576MHz);
    EXPECT_EQ(o.run.machine.speed, 1.0);
}

TEST(PageOptions, TheAddressSetsTheMachine) {
    host::PageOptions o;
    EXPECT_EQ(host::parse_page_options({{"clock", "2.0"},
                                        {"speed", "2"},
                                        {"mute", "1"},
                                        {"epoch", "2147483647"},
                                        {"pilot", ""},
                                        {"fast", "true"},
                                        {"max-seconds", "0.5"}},
                                       o),
              "");
    EXPECT_EQ(o.run.machine.clock, pc98::ClockFamily::k1_9968MHz);
    EXPECT_TRUE(o.run.clock_given);
    EXPECT_EQ(o.run.machine.speed, 2.0);
    EXPECT_TRUE(o.run.speed_given);
    EXPECT_TRUE(o.run.mute);
    EXPECT_EQ(o.run.epoch, std::optional<int64_t>(2147483647));
    EXPECT_TRUE(o.run.pilot);  // a bare ?pilot
    EXPECT_TRUE(o.fast);
    EXPECT_EQ(o.run.max_seconds, std::optional<double>(0.5));
}

TEST(PageOptions, TheLastOfARepeatedNameWinsAndAFlagGoesOffAgain) {
    host::PageOptions o;
    EXPECT_EQ(host::parse_page_options(
                  {{"mute", "1"}, {"speed", "3"}, {"mute", "0"}, {"speed", "0.5"}}, o),
              "");
    EXPECT_FALSE(o.run.mute);
    EXPECT_EQ(o.run.machine.speed, 0.5);
}

TEST(PageOptions, OtherPeoplesParametersAreLeftAlone) {
    host::PageOptions o;
    EXPECT_EQ(host::parse_page_options({{"utm_source", "x"}, {"Speed", "nonsense"}, {"", ""}}, o),
              "");
    EXPECT_EQ(o.run.machine.speed, 1.0);
}

TEST(PageOptions, ABadValueIsNamedAndStopsTheReading) {
    struct Case {
        Query query;
        std::string message;
    };
    const Case cases[] = {
        {{{"clock", "3"}}, "clock: expected 2.5 or 2.0, not '3'"},
        {{{"speed", "0"}}, "speed: expected a positive factor up to 1000, not '0'"},
        {{{"speed", "fast"}}, "speed: expected a positive factor up to 1000, not 'fast'"},
        {{{"speed", "1001"}}, "speed: expected a positive factor up to 1000, not '1001'"},
        {{{"epoch", "-1"}}, "epoch: expected whole seconds from 0 to 2147483647, not '-1'"},
        {{{"epoch", "2147483648"}},
         "epoch: expected whole seconds from 0 to 2147483647, not '2147483648'"},
        {{{"epoch", ""}}, "epoch: expected whole seconds from 0 to 2147483647, not ''"},
        {{{"mute", "maybe"}}, "mute: expected 1 or 0, not 'maybe'"},
        {{{"max-seconds", "0"}}, "max-seconds: expected a positive number of seconds, not '0'"},
        {{{"speed", "x"}, {"clock", "9"}}, "speed: expected a positive factor up to 1000, not 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        host::PageOptions o;
        EXPECT_EQ(host::parse_page_options(c.query, o), c.message);
    }
}

}  // namespace
