/*
 * Checks how the parameters of the page's address, already split into name and value pairs, fill a
 * PageOptions. Each test hands pairs to parse_page_options and compares the string it returns:
 * empty when the reading went through, otherwise one message with the option and the value it
 * refused. Names that are no option don't fail the call; they leave a line each in `unknown`,
 * except the empty name. The pairs form a list, not a map, so order and repeats count.
 */
#include "host/web/page_options.h"

#include <gtest/gtest.h>

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

TEST(PageOptions, NothingGivenLeavesTheDefaults) {
    host::PageOptions o;
    EXPECT_EQ(host::parse_page_options({}, o), "");
    EXPECT_FALSE(o.run.epoch);
    EXPECT_FALSE(o.run.mute || o.run.pilot || o.fast);
    // Clock and speed stay unset, not filled with a default, so a caller can tell "not given" from
    // a given value.
    EXPECT_FALSE(o.run.clock);
    EXPECT_FALSE(o.run.speed);
    EXPECT_TRUE(o.unknown.empty());
}

TEST(PageOptions, TheAddressSetsTheMachine) {
    host::PageOptions o;
    EXPECT_EQ(host::parse_page_options({{"clock", "2.0"},
                                        {"speed", "2"},
                                        {"mute", "1"},
                                        {"epoch", "2147483647"},
                                        {"pilot", ""},
                                        {"fast", "true"},
                                        {"max-seconds", "0.5"},
                                        {"rewind", "0"}},
                                       o),
              "");
    EXPECT_EQ(o.run.clock, pc98::ClockFamily::k1_9968MHz);
    EXPECT_EQ(o.run.speed, 2.0);
    EXPECT_TRUE(o.run.mute);
    // 2147483647 is the top of the accepted range; one more is refused in the bad values below.
    EXPECT_EQ(o.run.epoch, std::optional<int64_t>(2147483647));
    EXPECT_TRUE(o.run.pilot);  // a bare ?pilot
    EXPECT_TRUE(o.fast);
    // Half a second is kept as whole nanoseconds: 0.5 * 1'000'000'000 = 500'000'000.
    EXPECT_EQ(o.run.max_ns, std::optional<int64_t>(500'000'000));
    EXPECT_EQ(o.run.rewind_seconds, 0);  // no history kept (what it costs: bench/web/page_cost.mjs)
    EXPECT_TRUE(o.unknown.empty());
}

TEST(PageOptions, TheLastOfARepeatedNameWinsAndAFlagGoesOffAgain) {
    host::PageOptions o;
    EXPECT_EQ(host::parse_page_options(
                  {{"mute", "1"}, {"speed", "3"}, {"mute", "0"}, {"speed", "0.5"}}, o),
              "");
    EXPECT_FALSE(o.run.mute);
    EXPECT_EQ(o.run.speed, 0.5);
}

// True and false are spelled as in the settings file and on the command line.
TEST(PageOptions, FlagsTakeTheOneSpellingOfTrueAndFalse) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},   {"1", true},      {"true", true}, {"YES", true},  {"on", true},
        {"0", false}, {"false", false}, {"No", false},  {"off", false},
    };
    for (const auto& [value, on] : cases) {
        host::PageOptions o;
        // Starts from the opposite value, so a parser that accepts the word but leaves the flag
        // untouched fails here.
        o.run.mute = !on;
        EXPECT_EQ(host::parse_page_options({{"mute", value}}, o), "") << value;
        EXPECT_EQ(o.run.mute, on) << value;
    }
}

TEST(PageOptions, OtherParametersAreSaidAndLeftAlone) {
    host::PageOptions o;
    // Names are matched by exact case: 'Speed' is not read as speed, so its 'nonsense' raises no
    // error.
    EXPECT_EQ(host::parse_page_options(
                  {{"utm_source", "x"}, {"Speed", "nonsense"}, {"sped", "2"}, {"", ""}}, o),
              "");
    EXPECT_FALSE(o.run.speed);
    // Four pairs give three lines, as the empty name is dropped. The check must stop the test on
    // failure, since the lines below index into the list.
    ASSERT_EQ(o.unknown.size(), 3u);
    EXPECT_EQ(o.unknown[0],
              "the address's 'utm_source' is no option of the page; it is left alone");
    EXPECT_EQ(o.unknown[1],
              "the address's 'Speed' is no option of the page (did you mean 'speed'?); it is left "
              "alone");
    EXPECT_NE(o.unknown[2].find("(did you mean 'speed'?)"), std::string::npos);
}

TEST(PageOptions, ABadValueIsNamedAndStopsTheReading) {
    struct Case {
        Query query;
        std::string message;
    };
    // The numbers sit just outside their ranges, such as 0.001 under 0.01. An empty value turns a
    // flag on, but epoch refuses it. In the last two cases a bad speed hides the bad clock after
    // it, while an unknown name lets the reading go on to the clock.
    const Case cases[] = {
        {{{"clock", "3"}}, "clock: expected 2.5 or 2.0, not '3'"},
        {{{"speed", "0"}}, "speed: expected a factor from 0.01 to 1000, not '0'"},
        {{{"speed", "0.001"}}, "speed: expected a factor from 0.01 to 1000, not '0.001'"},
        {{{"speed", "fast"}}, "speed: expected a factor from 0.01 to 1000, not 'fast'"},
        {{{"speed", "1001"}}, "speed: expected a factor from 0.01 to 1000, not '1001'"},
        {{{"epoch", "-1"}}, "epoch: expected whole seconds from 0 to 2147483647, not '-1'"},
        {{{"epoch", "2147483648"}},
         "epoch: expected whole seconds from 0 to 2147483647, not '2147483648'"},
        {{{"epoch", ""}}, "epoch: needs a value, not ''"},
        {{{"mute", "maybe"}}, "mute: expected true or false (yes/no, on/off, 1/0), not 'maybe'"},
        {{{"fast", "2"}}, "fast: expected true or false (yes/no, on/off, 1/0), not '2'"},
        {{{"max-seconds", "0"}},
         "max-seconds: expected a number of seconds above 0, up to 1000000000, to the "
         "nanosecond, not '0'"},
        {{{"speed", "x"}, {"clock", "9"}}, "speed: expected a factor from 0.01 to 1000, not 'x'"},
        // What only the command line takes is no option of the page.
        {{{"drive", "A=/"}, {"clock", "9"}}, "clock: expected 2.5 or 2.0, not '9'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Fresh options for each case, so nothing read before an error carries over to the next.
        host::PageOptions o;
        EXPECT_EQ(host::parse_page_options(c.query, o), c.message);
    }
}

}  // namespace
