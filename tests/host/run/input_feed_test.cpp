// The host's input feed: a key released too soon after its press stays down for the shortest
// real key press, and the machine (and a recording) sees the release when it is applied.
#include "host/run/input_feed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/script/script.h"
#include "pc98/machine.h"
#include "support/files.h"
#include "support/folder_test.h"

namespace {

using host::InputEvent;
using host::InputFeed;

constexpr uint8_t kReturn = 0x1C;
constexpr int64_t kMs = 1'000'000;

InputEvent key(uint8_t code, bool down) {
    InputEvent e;
    e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    e.key = code;
    return e;
}

// Steps: at t ms, `down`/`up` of RETURN from the outside; `held` is what a sense of RETURN's
// group shows right after the feed has applied what is due at t.
struct Step {
    int64_t t_ms;
    const char* what;  // "down", "up" or "" (only time passes)
    bool held;
};
struct FeedCase {
    const char* name;
    std::vector<Step> steps;
};
void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class Feed : public ::testing::TestWithParam<FeedCase> {};

TEST_P(Feed, HoldsAShortPressForTheShortestRealPress) {
    pc98::Machine m;
    InputFeed feed;
    for (const Step& s : GetParam().steps) {
        m.idle_for(s.t_ms * kMs - m.now_ns());
        feed.release_due(m, nullptr);
        if (std::string(s.what) == "down") feed.apply(m, key(kReturn, true), nullptr);
        if (std::string(s.what) == "up") feed.apply(m, key(kReturn, false), nullptr);
        EXPECT_EQ(m.keyboard().group(3) == 0x10, s.held) << "at " << s.t_ms << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presses, Feed,
    ::testing::Values(
        // Down and up at one instant (a window's event pump): held for 40 ms.
        FeedCase{"tap_in_one_pump",
                 {{0, "down", true}, {0, "up", true}, {39, "", true}, {40, "", false}}},
        FeedCase{"up_1ms_later",
                 {{10, "down", true}, {11, "up", true}, {49, "", true}, {50, "", false}}},
        // A press as long as the minimum or longer is let go when the key is.
        FeedCase{"press_of_40ms", {{0, "down", true}, {40, "up", false}}},
        FeedCase{"long_press", {{0, "down", true}, {300, "up", false}}},
        // Pressed again while the early release waits: down from the second press on.
        FeedCase{"second_press_in_the_hold",
                 {{0, "down", true},
                  {5, "up", true},
                  {20, "down", true},
                  {45, "", true},
                  {59, "", true},
                  {60, "up", false}}},
        FeedCase{"second_tap_in_the_hold",
                 {{0, "down", true},
                  {5, "up", true},
                  {20, "down", true},
                  {21, "up", true},
                  {59, "", true},
                  {60, "", false}}},
        // An up for a key the feed never saw go down goes straight through.
        FeedCase{"stray_up", {{0, "up", false}, {50, "", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Feed, TellsWhenTheNextKeptReleaseIsDue) {
    pc98::Machine m;
    InputFeed feed;
    EXPECT_EQ(feed.next_release_ns(), pc98::kNever);
    feed.apply(m, key(kReturn, true), nullptr);
    m.idle_for(3 * kMs);
    feed.apply(m, key(0x00, true), nullptr);
    feed.apply(m, key(0x00, false), nullptr);
    feed.apply(m, key(kReturn, false), nullptr);
    EXPECT_EQ(feed.next_release_ns(), InputFeed::kMinPressNs);  // RETURN's, the earlier one
    m.idle_for(InputFeed::kMinPressNs - 3 * kMs);
    feed.release_due(m, nullptr);
    EXPECT_FALSE(m.keyboard().held(kReturn));
    EXPECT_TRUE(m.keyboard().held(0x00));
    EXPECT_EQ(feed.next_release_ns(), 3 * kMs + InputFeed::kMinPressNs);
    feed.apply(m, key(0x00, true), nullptr);  // down again: held from here, nothing kept
    EXPECT_EQ(feed.next_release_ns(), pc98::kNever);
    m.idle_for(InputFeed::kMinPressNs);
    feed.release_due(m, nullptr);
    EXPECT_TRUE(m.keyboard().held(0x00));
}

// A machine, and a file for its recording in a folder of the test's own.
class FeedRecording : public testing_support::FolderTest {
protected:
    std::string file() const { return path("recording.txt"); }
    pc98::Machine m;
};

// Kept releases that come due together reach the machine and the recording in the order of
// their key codes, whatever order they were made in; a key pressed again meanwhile keeps none.
TEST_F(FeedRecording, KeptReleasesDueTogetherGoOutInTheOrderOfTheirCodes) {
    const uint8_t codes[] = {0x74, 0x3B, 0x00, 0xC1, 0x40, 0x3F};
    {
        host::Recorder rec(file());
        ASSERT_TRUE(rec.ok());
        InputFeed feed;
        for (uint8_t c : codes) feed.apply(m, key(c, true), &rec);
        for (uint8_t c : codes) feed.apply(m, key(c, false), &rec);
        feed.apply(m, key(0x40, true), &rec);  // again: held from here
        EXPECT_EQ(feed.next_release_ns(), InputFeed::kMinPressNs);
        m.idle_for(InputFeed::kMinPressNs);
        feed.release_due(m, &rec);
        EXPECT_EQ(feed.next_release_ns(), InputFeed::kNone);
        for (uint8_t c : codes) EXPECT_EQ(m.keyboard().held(c), c == 0x40) << int(c);
        ASSERT_TRUE(rec.close());
    }
    std::ifstream in(file());
    std::vector<std::string> ups;
    for (std::string line; std::getline(in, line);)
        if (line.find(" up ") != std::string::npos) ups.push_back(line);
    std::vector<std::string> want;
    for (uint8_t c : {0x00, 0x3B, 0x3F, 0x74, 0xC1})
        want.push_back(host::script_line(InputFeed::kMinPressNs, key(uint8_t(c), false)));
    EXPECT_EQ(ups, want);
}

TEST_F(FeedRecording, ARecordingHasTheReleaseWhenTheMachineGotItAndReplaysTheSame) {
    {
        host::Recorder rec(file());
        ASSERT_TRUE(rec.ok());
        InputFeed feed;
        m.idle_for(500 * kMs);
        feed.apply(m, key(kReturn, true), &rec);
        m.idle_for(1 * kMs);
        feed.apply(m, key(kReturn, false), &rec);
        m.idle_for(InputFeed::kMinPressNs);
        feed.release_due(m, &rec);
        ASSERT_TRUE(rec.close());
    }
    const std::string text = testing_support::read_file(file());
    EXPECT_EQ(text, "0.500000000 down RETURN\n0.541000000 up RETURN\n");
    // The replayed release is late enough to go straight through.
    host::Script s = host::parse_script(text, "rec");
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_GE(s.events[1].t_ns - s.events[0].t_ns, InputFeed::kMinPressNs);
}

}  // namespace

// A recording kept in memory from after its header was written (a run that saves states or
// keeps the best score, over --record's file) holds the header too, so that it names its
// machine, and goes back to a length as the file does.
TEST_F(FeedRecording, ARecordingKeptAfterItsHeaderHoldsItAndRewindsLikeTheFile) {
    host::Recorder rec(file());
    ASSERT_TRUE(rec.ok());
    rec.header(m.options());
    rec.keep_text();
    const size_t header = rec.bytes();
    rec.event(kMs, key(kReturn, true));
    rec.event(2 * kMs, key(kReturn, false));
    ASSERT_TRUE(rec.text().starts_with("# seisenda recording\nepoch ")) << rec.text();
    EXPECT_EQ(rec.text().size(), rec.bytes());
    ASSERT_TRUE(rec.rewind_to(rec.text().find('\n', header) + 1));  // the first event kept
    ASSERT_TRUE(rec.close());
    EXPECT_EQ(rec.text(), testing_support::read_file(file()));
    EXPECT_EQ(rec.text().substr(header), host::script_line(kMs, key(kReturn, true)) + "\n");
}
