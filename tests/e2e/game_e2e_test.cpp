// Whole games, headless from power-on: the exact console bytes of every screen, the pacing
// of the ball and the paddle in virtual time, and the ways out of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "headless_run.h"
#include "support/game_texts.h"

namespace {

using e2e::HeadlessRun;
using e2e::run_headless;
using namespace testing_support;

constexpr long kEpoch = 1'000'000'000;  // a fixed clock, so every run is the same game

const std::string E = "\x1b";

// What the screens send, escape sequences included.
const std::string kStartUp = E + "*" + E + "[>1h" + E + "[>5h";
const std::string kTitleScreen = E + "*" + E + "[1;11H" + E + "[m" + E + "[37m" + kCredit + "\r\n" +
                                 E + "[2;19H" + E + "[m" + E + "[31m" + kTitle + "\r\n" + E +
                                 "[16;25H" + E + "[m" + E + "[5;37m" + kPrompt + "\r\n";
const std::string kPromptErased = E + "[16;1H" + E + "[0J";
const std::string kFarewellScreen = E + "*" + E + "[m" + E + "[37m" + kFarewell +
                                    "\r\npresented by." + E + "[m" + E + "[5;36m" + kTeam + "\r\n" +
                                    E + "[m" + E + "[37m" + E + "[>1l" + E + "[>5l";

std::string score_write(unsigned score, unsigned hiscore) {
    char line[40];
    std::snprintf(line, sizeof line, "SCORE %05u0    HISCORE %05u0", score, hiscore);
    return E + "[4;1H" + E + "[m" + E + "[37m" + line;
}
std::string game_over_screen(unsigned score, unsigned hiscore) {
    return "\a\a\a" + score_write(score, hiscore) + E + "[11;29H" + E + "[m" + E + "[5;31m" +
           kGameOver + "\r\n";
}

// Takes score-line writes off the front of `rest` while they are there; returns the last
// score seen (or `score`), failing on a hiscore that does not follow the score.
unsigned take_score_writes(std::string& rest, unsigned score, unsigned hiscore) {
    for (;;) {
        const std::string head = E + "[4;1H" + E + "[m" + E + "[37m";
        if (rest.compare(0, head.size(), head) != 0) return score;
        unsigned s = 0, h = 0;
        if (std::sscanf(rest.c_str() + head.size(), "SCORE %05u0    HISCORE %05u0", &s, &h) != 2)
            return score;
        EXPECT_GE(s, score);
        EXPECT_EQ(h, std::max(s, hiscore));
        const std::string w = score_write(s, h);
        EXPECT_EQ(rest.compare(0, w.size(), w), 0);
        rest.erase(0, w.size());
        score = s;
    }
}

// The first key sense (int 18h, AH 04h) at or after time t.
double first_sense_after(const HeadlessRun& r, double t) {
    for (const auto* l : r.events("int"))
        if (l->t >= t && l->number("n") == 0x18 && ((l->number("ax").value_or(0) >> 8) & 0xFF) == 4)
            return l->t;
    return -1;
}

std::string at(double t, const std::string& what) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f ", t);
    return buf + what + "\n";
}

// One game from RETURN until the ball is lost, with nobody at the paddle; the second title
// screen then waits. Everything later runs of the same script share.
struct FirstGame {
    HeadlessRun run;
    double timer_start = -1, game_over = -1;
};

const FirstGame& first_game() {
    static const FirstGame g = [] {
        FirstGame f;
        // With this epoch the ball is lost about 14 s in; the run ends a minute in.
        f.run = run_headless("first_game", "0.5 tap RETURN\n", kEpoch, 60);
        const auto changes = f.run.vector_changes(8);
        if (changes.size() >= 1) f.timer_start = changes[0];
        if (changes.size() >= 2) f.game_over = changes[1];
        return f;
    }();
    return g;
}

TEST(GameE2e, EscOnTheFirstTitleSaysFarewellWithTheTimerVectorNeverChanged) {
    const HeadlessRun r = run_headless("esc_title", "0.5 tap ESC\n", kEpoch);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.console, kStartUp + kTitleScreen + kPromptErased + kFarewellScreen);
    EXPECT_TRUE(r.vector_changes(8).empty());
    const auto exits = r.events("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]->number("status"), 0);
}

// A recording of a player who waited on the still title for more than the idle rule's minute
// and then played replays to its end: the events still to come are input that can come.
TEST(GameE2e, ARecordingThatWaitsAMinuteOnTheTitleThenPlaysReplaysToItsEnd) {
    const HeadlessRun r = run_headless("long_wait", "61 tap RETURN\n64 tap ESC\n70 quit\n", kEpoch);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_NE(r.console.find(score_write(0, 100)), std::string::npos) << "no game was started";
    EXPECT_EQ(r.console.substr(r.console.size() - kFarewellScreen.size()), kFarewellScreen);
}

TEST(GameE2e, AGameLostEndsInGameOverFiveSecondsThenTheTitleAgain) {
    const FirstGame& g = first_game();
    ASSERT_GT(g.timer_start, 0.5) << "no game started";
    ASSERT_GT(g.game_over, g.timer_start) << "the ball was never lost";
    EXPECT_EQ(g.run.status, 124)
        << g.run.stderr_text;  // the second title waits for a key that never comes

    // Back at the second title four to five seconds after the game over.
    const double title = first_sense_after(g.run, g.game_over);
    ASSERT_GT(title, 0);
    EXPECT_GE(title - g.game_over, 4.0);
    EXPECT_LE(title - g.game_over, 5.1);

    // Leave from the second title.
    const double esc = g.game_over + 5.5;
    const HeadlessRun r =
        run_headless("lost_then_esc", "0.5 tap RETURN\n" + at(esc, "tap ESC"), kEpoch, 120);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.vector_changes(8), g.run.vector_changes(8));

    std::string rest = r.console;
    const std::string opening = kStartUp + kTitleScreen + score_write(0, 100) + kPromptErased;
    ASSERT_EQ(rest.compare(0, opening.size(), opening), 0) << "the start-up and first title";
    rest.erase(0, opening.size());
    const unsigned score = take_score_writes(rest, 0, 100);
    const std::string ending = game_over_screen(score, std::max(score, 100u)) + kTitleScreen +
                               kPromptErased + kFarewellScreen;
    EXPECT_EQ(rest, ending);
    EXPECT_EQ(r.console.compare(0, g.run.console.size(), g.run.console), 0) << "the same game";
}

TEST(GameE2e, ReturnHeldThroughTheGameOverWaitStartsTheNextGameAtOnceWithTheHiscoreKept) {
    const FirstGame& g = first_game();
    ASSERT_GT(g.game_over, 0);
    const HeadlessRun r =
        run_headless("return_held",
                     "0.5 tap RETURN\n" + at(g.game_over + 1.0, "down RETURN") +
                         at(g.game_over + 7.0, "up RETURN") + at(g.game_over + 8.0, "tap ESC"),
                     kEpoch, 120);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    const auto changes = r.vector_changes(8);
    ASSERT_EQ(changes.size(), 4u);  // two games, each started and stopped
    const double title = first_sense_after(r, g.game_over);
    EXPECT_GE(changes[2] - g.game_over, 4.0);
    EXPECT_LE(changes[2] - g.game_over, 5.1);
    // One pass of the key wait (RETURN's group, then ESC's) and the game is set up.
    int senses = 0;
    for (const auto* l : r.events("int"))
        if (l->t >= title && l->t < changes[2] && l->number("n") == 0x18 &&
            ((l->number("ax").value_or(0) >> 8) & 0xFF) == 4)
            ++senses;
    EXPECT_EQ(senses, 2);

    std::string rest = r.console;
    const std::string opening = kStartUp + kTitleScreen + score_write(0, 100) + kPromptErased;
    ASSERT_EQ(rest.compare(0, opening.size(), opening), 0);
    rest.erase(0, opening.size());
    const unsigned score = take_score_writes(rest, 0, 100);
    const unsigned hiscore = std::max(score, 100u);
    const std::string between =
        game_over_screen(score, hiscore) + kTitleScreen + score_write(0, hiscore) + kPromptErased;
    ASSERT_EQ(rest.compare(0, between.size(), between), 0);
    rest.erase(0, between.size());
    take_score_writes(rest, 0, hiscore);
    EXPECT_EQ(rest, kFarewellScreen);  // left by ESC during the second game
}

// A sense reads the keys held at that moment: RETURN or ESC pressed and let go where the
// program does not sense them leaves no trace, and the game runs as if nobody had touched it.
struct StrayKeyCase {
    const char* name;
    const char* key;
    double after_game_over;  // the tap's time from the game over; <0: from the game's start
};
void PrintTo(const StrayKeyCase& c, std::ostream* os) { *os << c.name; }

class StrayKey : public ::testing::TestWithParam<StrayKeyCase> {};

TEST_P(StrayKey, ATapWhereNoSenseLooksIsLost) {
    const FirstGame& g = first_game();
    ASSERT_GT(g.game_over, 0);
    const StrayKeyCase& c = GetParam();
    const double t =
        c.after_game_over < 0 ? g.timer_start - c.after_game_over : g.game_over + c.after_game_over;
    const HeadlessRun r =
        run_headless(c.name, "0.5 tap RETURN\n" + at(t, std::string("tap ") + c.key), kEpoch, 60);
    EXPECT_EQ(r.status, 124) << r.stderr_text;  // the second title still waits
    EXPECT_EQ(r.vector_changes(8), g.run.vector_changes(8)) << "one game only";
    EXPECT_EQ(r.console, g.run.console);
}

INSTANTIATE_TEST_SUITE_P(Taps, StrayKey,
                         ::testing::Values(StrayKeyCase{"return_in_play", "RETURN", -2.0},
                                           StrayKeyCase{"return_in_game_over_wait", "RETURN", 1.0},
                                           StrayKeyCase{"esc_in_game_over_wait", "ESC", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The quickest press a script can make still reaches the title's key wait: the host holds a
// key for the shortest real press.
class QuickPress : public ::testing::TestWithParam<const char*> {};

TEST_P(QuickPress, OnTheTitleStartsAGame) {
    const HeadlessRun r = run_headless(
        "quick_press", std::string("0.5 down RETURN\n") + GetParam() + " up RETURN\n2 quit\n",
        kEpoch);
    EXPECT_EQ(r.status, 124) << r.stderr_text;
    const auto changes = r.vector_changes(8);
    ASSERT_EQ(changes.size(), 1u) << "the game's timer is installed";
    EXPECT_LT(changes[0], 0.7);  // set up at once (the set-up draws for about 0.1 s)
}

INSTANTIATE_TEST_SUITE_P(Ups, QuickPress, ::testing::Values("0.5", "0.501"));

TEST(GameE2e, TheBallFirstMovesOnlyAfterTheEighthTick) {
    const FirstGame& g = first_game();
    ASSERT_GT(g.timer_start, 0);
    const double t0 = g.timer_start;
    const HeadlessRun r = run_headless("first_move",
                                       "0.5 tap RETURN\n" + at(t0 + 0.03, "dump start.pgm") +
                                           at(t0 + 0.075, "dump tick7.pgm") +
                                           at(t0 + 0.095, "dump tick9.pgm") + at(t0 + 0.2, "quit"),
                                       kEpoch);
    EXPECT_EQ(r.status, 124) << r.stderr_text;
    const auto start = r.dump("start.pgm"), tick7 = r.dump("tick7.pgm"),
               tick9 = r.dump("tick9.pgm");
    ASSERT_TRUE(start && tick7 && tick9);
    ASSERT_EQ(start->height, 200);
    const int paddle = start->first_in_row(190, 7);
    ASSERT_GE(paddle, 1);
    ASSERT_LE(paddle, 600);
    EXPECT_EQ(start->first_in_row(189, 2), paddle + 10);
    EXPECT_EQ(tick7->first_in_row(189, 2), paddle + 10);
    EXPECT_EQ(tick7->first_in_row(188, 2), -1);
    EXPECT_EQ(tick9->first_in_row(188, 2), paddle + 11);
    EXPECT_EQ(tick9->first_in_row(189, 2), -1);
    // The scene and the bar are there from the start.
    EXPECT_EQ(start->at(100, 80), 1);
    EXPECT_EQ(start->at(100, 42), 3);
    EXPECT_EQ(start->at(63, 135), 6);
    EXPECT_EQ(start->at(64, 135), 0);
}

TEST(GameE2e, EscDuringPlayLeavesWithoutAGameOverScreen) {
    const HeadlessRun r = run_headless("esc_play", "0.5 tap RETURN\n3.0 tap ESC\n", kEpoch);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    std::string rest = r.console;
    const std::string opening = kStartUp + kTitleScreen + score_write(0, 100) + kPromptErased;
    ASSERT_EQ(rest.compare(0, opening.size(), opening), 0);
    rest.erase(0, opening.size());
    take_score_writes(rest, 0, 100);
    EXPECT_EQ(rest, kFarewellScreen);
    EXPECT_EQ(r.console.find('\a'), std::string::npos);
    EXPECT_EQ(r.vector_changes(8).size(), 2u);  // installed by the set-up, restored on the way out
}

TEST(GameE2e, HeldCursorCrossesTheFieldInAboutOnePointTwoSecondsAndSixTimesFasterWithSpace) {
    const FirstGame& g = first_game();
    ASSERT_GT(g.timer_start, 0);
    const double t0 = g.timer_start;
    const std::string script =
        "0.5 tap RETURN\n" + at(t0 + 0.10, "down SPACE") + at(t0 + 0.10, "down LEFT") +
        at(t0 + 0.40, "up SPACE") + at(t0 + 0.40, "up LEFT") + at(t0 + 0.40, "down RIGHT") +
        at(t0 + 0.50, "dump slow1.pgm") + at(t0 + 1.00, "dump slow2.pgm") +
        at(t0 + 1.05, "up RIGHT") + at(t0 + 1.05, "down SPACE") + at(t0 + 1.05, "down LEFT") +
        at(t0 + 1.40, "up LEFT") + at(t0 + 1.40, "down RIGHT") + at(t0 + 1.42, "dump fast1.pgm") +
        at(t0 + 1.50, "dump fast2.pgm") + at(t0 + 1.6, "quit");
    const HeadlessRun r = run_headless("paddle_speed", script, kEpoch);
    EXPECT_EQ(r.status, 124) << r.stderr_text;
    const auto s1 = r.dump("slow1.pgm"), s2 = r.dump("slow2.pgm");
    const auto f1 = r.dump("fast1.pgm"), f2 = r.dump("fast2.pgm");
    ASSERT_TRUE(s1 && s2 && f1 && f2);
    const int x1 = s1->first_in_row(190, 7), x2 = s2->first_in_row(190, 7);
    const int x3 = f1->first_in_row(190, 7), x4 = f2->first_in_row(190, 7);
    ASSERT_GT(x2, x1);
    ASSERT_LT(x2, 608);
    ASSERT_GT(x4, x3);
    ASSERT_LT(x4, 608);
    const double crossing = 608.0 / ((x2 - x1) / 0.50);
    const double crossing_fast = 608.0 / ((x4 - x3) / 0.08);
    RecordProperty("crossing_seconds", std::to_string(crossing));
    RecordProperty("crossing_with_space_seconds", std::to_string(crossing_fast));
    std::printf("paddle across the field: %.3f s held, %.3f s with SPACE\n", crossing,
                crossing_fast);
    EXPECT_GE(crossing, 1.0);
    EXPECT_LE(crossing, 1.4);
    EXPECT_GE(crossing_fast, 1.0 / 6);
    EXPECT_LE(crossing_fast, 1.4 / 6);
}

}  // namespace
