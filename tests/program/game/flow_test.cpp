// Start-up, the title screen's texts and key wait, the set-up and its scene, the score line,
// game over and the farewell.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "gfx/draw.h"
#include "machine/services.h"
#include "machine/timer.h"
#include "pc98/machine.h"
#include "text/console_control.h"
#include "support/game_texts.h"

namespace {

using namespace game_test;
using namespace testing_support;
using prog::game;

// The text screen's attribute for colour code c, shown, blinking or not.
uint8_t attr(int c, bool blink) { return uint8_t(c << 5 | 0x01 | (blink ? 0x02 : 0)); }

// The half-width text of a row from a column, as far as `n` cells.
std::string screen_text(const pc98::Machine& m, int column, int row, int n) {
    // Keeps just the low byte of each cell's code, so it suits rows of half-width text; a
    // full-width character would lose its high byte here.
    std::string s;
    for (int c = column; c < column + n; ++c) s += char(m.console().code_at(c, row) & 0xFF);
    return s;
}

// The program leaves by throwing pc98::ProgramExit, which is caught here so that the test carries
// on. It takes a plain function pointer, so a lambda passed in cannot capture anything.
int exit_status_of(void (*f)()) {
    try {
        f();
    } catch (const pc98::ProgramExit& e) {
        return e.status;
    }
    // ADD_FAILURE may be used in a function that returns a value, where FAIL may not. The -1000
    // matches no status a test expects, so the caller's comparison fails as well.
    ADD_FAILURE() << "the program did not exit";
    return -1000;
}

// ---------------------------------------------------------------- start-up

class StartUp : public testing_support::MachineFixture {
protected:
    // Clears the game state, a global that outlives each case, and does not initialise the
    // graphics: game_init is what these tests run, so it has to find the machine without that work
    // done.
    void SetUp() override {
        MachineFixture::SetUp();
        game = {};
        m->console().set_byte_tap([this](uint8_t b) { console.push_back(char(b)); });
    }
    std::string console;
};

TEST_F(StartUp, WithoutTheGraphicsWorkAreaSaysSoAndExitsWithOne) {
    boot({.far_heap_bytes = 1024});
    // Set again because the tap from SetUp was put on before this boot with the small far heap.
    m->console().set_byte_tap([this](uint8_t b) { console.push_back(char(b)); });
    EXPECT_EQ(exit_status_of([] { prog::game_init(); }), 1);
    // An exact match of the whole capture: the message and its line end are the sole bytes
    // written. The hiscore still at 0 further down shows that game_init gave up before setting it
    // to 100.
    EXPECT_EQ(console, kCannotPlay + "\r\n");
    EXPECT_TRUE(m->console().cursor_visible());
    EXPECT_TRUE(m->console().function_key_line());
    EXPECT_EQ(game.hiscore, 0);
}

TEST_F(StartUp, HidesCursorAndFunctionKeysAndSetsTheHiscore) {
    prog::game_init();
    EXPECT_FALSE(m->console().cursor_visible());
    EXPECT_FALSE(m->console().function_key_line());
    EXPECT_EQ(game.hiscore, 100);
    EXPECT_EQ(m->lio().height(), 200);
    // Start-up must leave vector 08h alone. The timer is hooked by setup_game, so leaving from the
    // first title has nothing to put back.
    for (const auto& e : events) EXPECT_FALSE(e.kind == pc98::TraceKind::Vector && e.n == 0x08);
}

// ---------------------------------------------------------------- score line

struct ScoreCase {
    // The scores are held in tens: the line prints five digits and a fixed 0, so 123 shows as
    // 001230.
    uint16_t score, hiscore, hiscore_after;
    const char* line;
};
void PrintTo(const ScoreCase& c, std::ostream* os) {
    *os << "score " << c.score << ", hiscore " << c.hiscore;
}

class ScoreLine : public GameFixture, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(ScoreLine, RaisesTheHiscoreAndWritesTheLineOnRowThree) {
    const ScoreCase c = GetParam();
    game.score = c.score;
    game.hiscore = c.hiscore;
    console.clear();
    prog::show_score();
    EXPECT_EQ(game.hiscore, c.hiscore_after);
    // Guards the next line: on a shorter capture size() - 30 would wrap round, as it is unsigned,
    // and substr would throw.
    ASSERT_GE(console.size(), 30u);
    EXPECT_EQ(console.substr(console.size() - 30), c.line);  // no line end after it
    EXPECT_EQ(screen_text(*m, 0, 3, 30), c.line);
    EXPECT_EQ(m->console().attribute_at(0, 3), attr(7, false));
    // Thirty characters from column 0 leave the cursor at column 30 of the same row, which
    // confirms on the screen that no line end followed.
    EXPECT_EQ(m->console().cursor_column(), 30);
    EXPECT_EQ(m->console().cursor_row(), 3);
}

// An equal score leaves the hiscore as it is and 101 against 100 is the smallest raise. Read as
// signed 16-bit numbers, 40000 would be -25536, so both rows with 40000 would come out wrong.
// 65535 shows as 655350, more than 16 bits hold, because the last 0 is just text.
INSTANTIATE_TEST_SUITE_P(
    Values, ScoreLine,
    ::testing::Values(ScoreCase{0, 100, 100, "SCORE 000000    HISCORE 001000"},
                      ScoreCase{123, 100, 123, "SCORE 001230    HISCORE 001230"},
                      ScoreCase{100, 100, 100, "SCORE 001000    HISCORE 001000"},
                      ScoreCase{101, 100, 101, "SCORE 001010    HISCORE 001010"},
                      ScoreCase{5, 40000, 40000, "SCORE 000050    HISCORE 400000"},
                      // Compared unsigned: 40000 is more than 30000.
                      ScoreCase{40000, 30000, 40000, "SCORE 400000    HISCORE 400000"},
                      ScoreCase{65535, 100, 65535, "SCORE 655350    HISCORE 655350"}));

TEST_F(GameFixture, ScoreLineOverwritesItselfInPlace) {
    game.hiscore = 100;
    // This is 34463, which fits the 16-bit score and beats 100, so the first call raises the
    // hiscore to it.
    game.score = 99999 % 65536;
    prog::show_score();
    game.score = 7;
    prog::show_score();
    // Reads one cell more than the line's 30, to see that the second writing left nothing behind
    // it. The score falls from 344630 to 000070, so old digits would show if the padding were
    // lost.
    EXPECT_EQ(screen_text(*m, 0, 3, 31), "SCORE 000070    HISCORE 344630 ");
}

// ---------------------------------------------------------------- title screen and set-up

class TitleTest : public GameFixture {
protected:
    // Runs the real start-up, which sets the hiscore to 100, then empties both captures so that a
    // test sees just what its own calls wrote and traced.
    void SetUp() override {
        GameFixture::SetUp();
        prog::game_init();
        console.clear();
        events.clear();
    }
    // Looks through the trace since the last events.clear(), and is true for a hook as well as for
    // a restore of vector 08h.
    bool timer_vector_changed() const {
        for (const auto& e : events)
            if (e.kind == pc98::TraceKind::Vector && e.n == 0x08) return true;
        return false;
    }
};

TEST_F(TitleTest, ReturnShowsTheTextsSetsUpAndErasesThePrompt) {
    // RETURN is already down when the wait begins, so the title screen goes straight on to the
    // set-up.
    m->keyboard().key_down(kReturn);
    EXPECT_EQ(prog::title_screen(), 1);

    // The three lines, each placed and coloured, then written with a line end.
    const size_t credit = console.find(kCredit + "\r\n");
    const size_t title = console.find(kTitle + "\r\n");
    const size_t prompt = console.find(kPrompt + "\r\n");
    ASSERT_NE(credit, std::string::npos);
    ASSERT_NE(title, std::string::npos);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_LT(credit, title);
    EXPECT_LT(title, prompt);
    // The prompt is erased last, after the set-up's score line.
    const size_t score = console.find(score_line(0, 100));
    ASSERT_NE(score, std::string::npos);
    EXPECT_LT(prompt, score);
    // ESC [0J erases from the cursor to the end of the screen. Being the last four bytes, it shows
    // that nothing is written after the prompt goes.
    EXPECT_EQ(console.substr(console.size() - 4), "\x1b[0J");

    EXPECT_EQ(screen_text(*m, 10, 0, 10), "\"VARNELT\" ");
    EXPECT_EQ(m->console().attribute_at(10, 0), attr(7, false));
    EXPECT_EQ(m->console().attribute_at(18, 1), attr(2, false));
    EXPECT_NE(m->console().code_at(18, 1), pc98::text::kBlankCode);
    EXPECT_EQ(screen_text(*m, 0, 3, 30), score_line(0, 100));
    for (int c = 0; c < 80; ++c)
        EXPECT_EQ(m->console().code_at(c, 15), pc98::text::kBlankCode) << c;
    EXPECT_TRUE(timer_vector_changed());  // the set-up started the timer
}

TEST_F(TitleTest, PromptIsBlinkingWhiteOnRowFifteenWhileWaiting) {
    // RETURN comes a second into the wait; the prompt is there until then.
    bool seen = false;
    // The hook plays the part of the player at a set virtual time, while title_screen is still
    // running and has not returned to the test.
    m->set_host_hook(
        [this, &seen] {
            // Once RETURN is down a further call must do nothing, or it would overwrite what was
            // seen with a look at the erased row.
            if (m->keyboard().held(kReturn)) return;
            seen = m->console().attribute_at(24, 15) == attr(7, true) &&
                   m->console().code_at(24, 15) != pc98::text::kBlankCode;
            m->keyboard().key_down(kReturn);
        },
        m->now_ns() + seconds_ns(1.0));
    EXPECT_EQ(prog::title_screen(), 1);
    // Stays false if the hook never ran, so a title screen that returned without waiting fails
    // here too.
    EXPECT_TRUE(seen);
}

struct KeyWaitCase {
    const char* name;
    std::vector<uint8_t> held;      // from the start of the wait
    std::vector<uint8_t> released;  // let go half a second in
    int16_t result;
    // Also sets what the elapsed time must be: true needs at least half a second, false needs
    // less.
    bool waited;  // the first half second went by unrecognised
};
void PrintTo(const KeyWaitCase& c, std::ostream* os) { *os << c.name; }

class TitleKeys : public TitleTest, public ::testing::WithParamInterface<KeyWaitCase> {};

TEST_P(TitleKeys, RecognisesReturnAndEscOnlyAloneInTheirGroups) {
    const KeyWaitCase& c = GetParam();
    for (uint8_t k : c.held) m->keyboard().key_down(k);
    const int64_t start = m->now_ns();
    std::vector<KeyEvent> script;
    // Script times count from power-on, not from now, so the start is turned into seconds and
    // added. With no keys to release the script is empty and the hook plays nothing.
    for (uint8_t k : c.released) script.push_back({start / 1e9 + 0.5, k, false});
    script_keys(script);

    EXPECT_EQ(prog::title_screen(), c.result);
    EXPECT_EQ(m->now_ns() - start >= seconds_ns(0.5), c.waited);
    // A result of 1 comes with the set-up done, and so with the timer hooked; ESC gives -1 and
    // leaves the vector untouched.
    EXPECT_EQ(timer_vector_changed(), c.result == 1);
    EXPECT_EQ(console.substr(console.size() - 4), "\x1b[0J");
}

// A key code is group * 8 + bit. RETURN (1Ch) is group 3, bit 4, and ESC (00h) is group 0, so held
// together each is still alone in its group, and ESC wins. ESC and key 1 (01h) share group 0, so
// ESC counts only after key 1 is let go.
INSTANTIATE_TEST_SUITE_P(
    Keys, TitleKeys,
    ::testing::Values(KeyWaitCase{"return", {kReturn}, {}, 1, false},
                      KeyWaitCase{"esc", {kEsc}, {}, -1, false},
                      KeyWaitCase{"return_and_esc", {kReturn, kEsc}, {}, -1, false},
                      // 1Dh is RETURN's neighbour in group 3.
                      KeyWaitCase{"return_with_group3_key", {kReturn, 0x1D}, {0x1D}, 1, true},
                      KeyWaitCase{"esc_with_key_1", {kEsc, kKey1}, {kKey1}, -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitleTest, TypedCharactersAreFlushedWhileWaiting) {
    m->keyboard().type('x');
    // ESC ends the wait, without which title_screen would not return; the typed x has to be gone
    // by then.
    m->keyboard().key_down(kEsc);
    prog::title_screen();
    EXPECT_FALSE(m->keyboard().has_char());
}

TEST_F(TitleTest, SetUpGivesTheStartValuesAndStartsTheTimerFromZero) {
    // Each field gets a value different from the one the set-up should give, so a field left alone
    // shows up. The hiscore is the exception, as it must survive a new game.
    game.hiscore = 321;
    game.score = 55;
    game.bar_x = 300;
    game.block_hits = 4;
    game.move_period = 2;
    game.move_count = 40;
    set_ticks(999);
    prog::setup_game();
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(game.hiscore, 321);
    EXPECT_EQ(game.move_period, 7);
    EXPECT_EQ(game.move_count, 1);
    EXPECT_EQ(game.block_hits, 0);
    EXPECT_EQ(game.ball_dx, 1);
    EXPECT_EQ(game.ball_dy, -1);
    EXPECT_GE(game.paddle_x, 1);
    EXPECT_LE(game.paddle_x, 600);
    EXPECT_EQ(game.paddle_y, 190);
    EXPECT_EQ(game.ball_x, game.paddle_x + 10);
    EXPECT_EQ(game.ball_y, 189);
    EXPECT_EQ(game.bar_x, 0);
    EXPECT_EQ(game.bar_y, 135);
    // One tick is allowed, since the timer is already running when the count is read; the 999 from
    // before must be gone.
    EXPECT_LE(ticks(), 1u);  // reset just before the timer started
    EXPECT_NE(prog::saved_timer_vector.seg, 0);
    EXPECT_EQ(screen_text(*m, 0, 3, 30), score_line(0, 321));
    // Neither paddle nor ball is drawn yet.
    EXPECT_EQ(count_in_row(190, 0, 639, 7), 0);
    EXPECT_EQ(count_in_row(189, 0, 639, 2), 0);
    // setup_game returns with the timer running, so the test has to stop it itself.
    prog::tmr_stop();
}

TEST_F(TitleTest, PaddleStartIsDrawnFromRnd600) {
    // The same seed gives the same draw: rnd(600) is the set-up's only draw.
    svc::srand(77);
    const int expected = svc::rand() % 600 + 1;
    // Takes the value after the set-up's draw in advance. If setup_game drew twice, or not at all,
    // the last check would find the generator at another place in the sequence.
    const int next = svc::rand();
    svc::srand(77);
    prog::setup_game();
    prog::tmr_stop();
    EXPECT_EQ(game.paddle_x, expected);
    EXPECT_EQ(game.ball_x, expected + 10);
    EXPECT_EQ(svc::rand(), next);
}

struct ScenePixel {
    int x, y;
    // More than one colour is allowed where a band mixes two, so that the test does not depend on
    // which of them falls on a given pixel.
    std::vector<uint8_t> colours;  // any of these
};

TEST_F(TitleTest, SceneIsDrawnAsTheLevel) {
    prog::setup_game();
    prog::tmr_stop();
    // Many points come in pairs on either side of an edge: the bar fills 63 and leaves 64 blank,
    // so it is 64 pixels wide. The ellipse reaches 205 and 395 across and 50 and 90 down, which
    // puts its centre at (300, 70), with 204 and 396 just outside.
    const std::vector<ScenePixel> expected = {
        {100, 80, {1}},    {0, 99, {1}},   {200, 50, {1}},  // left block
        {100, 59, {1, 3}}, {100, 64, {7}}, {100, 65, {7}},  // its bands
        {205, 70, {1}},    {395, 70, {1}}, {300, 50, {1}},  // the ellipse's extremes
        {300, 90, {1}},    {204, 70, {0}}, {396, 70, {0}},
        {280, 47, {3}},    {319, 47, {3}}, {279, 47, {0}},  // magenta line above it
        {260, 98, {6}},    {339, 98, {6}}, {340, 98, {0}},  // yellow line below it
        {410, 90, {1}},    {620, 95, {1}}, {621, 95, {0}},  // right block
        {500, 70, {0}},    {440, 75, {0}}, {600, 80, {0}},  // its hollow
        {500, 57, {1, 3}}, {440, 57, {1}}, {500, 65, {7}},  // band and white line
        {100, 42, {3}},    {539, 42, {3}}, {540, 42, {0}},  // the top line
        {0, 135, {6}},     {63, 135, {6}}, {64, 135, {0}},  // the bar
        {320, 150, {0}},   {630, 30, {0}},
    };
    for (const auto& p : expected) {
        const uint8_t c = pixel(p.x, p.y);
        EXPECT_NE(std::find(p.colours.begin(), p.colours.end(), c), p.colours.end())
            << "(" << p.x << ", " << p.y << ") is " << int(c);
    }
    // The two boxes with two colours show both of them somewhere.
    EXPECT_GT(
        count_in_row(55, 0, 200, 3) + count_in_row(59, 0, 200, 3) + count_in_row(60, 0, 200, 3), 0);
    // The list above would also accept these bands in plain blue; counting colour 3 along whole
    // rows shows that the second colour is really there.
    EXPECT_GT(count_in_row(55, 441, 600, 3) + count_in_row(57, 441, 600, 3), 0);
}

TEST_F(TitleTest, ANewGameRedrawsWhatWasEaten) {
    prog::setup_game();
    prog::tmr_stop();
    // Blackens a pixel of the left block and one of the top line, as a game would, and below moves
    // the bar from its start; the second set-up has to restore all three.
    prog::gr_pset(100, 80, 0);
    prog::gr_pset(300, 42, 0);
    game.bar_x = 200;
    game.score = 30;
    prog::setup_game();
    prog::tmr_stop();
    EXPECT_EQ(pixel(100, 80), 1);
    EXPECT_EQ(pixel(300, 42), 3);
    EXPECT_EQ(game.bar_x, 0);
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(game.hiscore, 100);
}

// ---------------------------------------------------------------- game over and farewell

TEST_F(TitleTest, GameOverStopsTheTimerRingsThreeBellsShowsTheTextAndWaitsFiveSeconds) {
    prog::setup_game();
    // Above the hiscore of 100, so the score line that game_over writes must show 150 twice.
    game.score = 150;
    console.clear();
    events.clear();
    m->keyboard().type('z');
    const int64_t start = m->now_ns();

    prog::game_over();
    const int64_t waited = m->now_ns() - start;
    // The limits are wide on purpose of the check: any wait over 3.9 and up to 5.2 virtual seconds
    // passes.
    EXPECT_GT(waited, seconds_ns(3.9));
    EXPECT_LE(waited, seconds_ns(5.2));
    EXPECT_FALSE(m->keyboard().has_char());

    // The timer's vector went back first, and no tick was counted after that.
    bool restored = false;
    // The events were cleared after the set-up had hooked the timer, so an event for vector 08h
    // can only come from game_over.
    for (const auto& e : events)
        if (e.kind == pc98::TraceKind::Vector && e.n == 0x08) restored = true;
    EXPECT_TRUE(restored);
    const uint32_t t = ticks();
    // Half a second would bring many ticks if the handler were still hooked; an unchanged count
    // shows that it is not.
    m->idle_for(seconds_ns(0.5));
    EXPECT_EQ(ticks(), t);

    const size_t bells = console.find("\a\a\a");
    ASSERT_NE(bells, std::string::npos);
    // With the three found in a row above, a total of three means that no other bell rang.
    EXPECT_EQ(count_of(console, "\a"), 3u);
    const size_t score = console.find(score_line(150, 150));
    ASSERT_NE(score, std::string::npos);
    EXPECT_LT(bells, score);
    // The search starts at the score line, so the text has to come after it.
    EXPECT_NE(console.find(kGameOver + "\r\n", score), std::string::npos);
    EXPECT_EQ(m->console().attribute_at(28, 10), attr(2, true));
    EXPECT_NE(m->console().code_at(28, 10), pc98::text::kBlankCode);
    EXPECT_EQ(game.hiscore, 150);
    // Must stop the test when no note was loaded, because front() on an empty vector is undefined.
    ASSERT_FALSE(notes().empty());
    EXPECT_EQ(notes().front(), 0);  // silenced before the bells
}

TEST_F(TitleTest, FarewellTextsAndTheConsoleLeftAsFound) {
    prog::setup_game();
    console.clear();
    events.clear();
    // game_exit does not return, so everything below looks at what it left behind when it threw.
    EXPECT_EQ(exit_status_of([] { prog::game_exit(); }), 0);

    const std::string text = kFarewell + "\r\npresented by.";
    const size_t at = console.find(text);
    ASSERT_NE(at, std::string::npos);
    // Searching from the end of the first text keeps the order and makes the subtraction below
    // safe from wrapping.
    const size_t team = console.find(kTeam + "\r\n", at + text.size());
    ASSERT_NE(team, std::string::npos);
    // Only the colour change lies between "presented by." and "team".
    const std::string between = console.substr(at + text.size(), team - at - text.size());
    // Allows just the characters of a colour sequence, ESC [ digits ; m, so a line end or a space
    // between the two words would fail.
    EXPECT_EQ(between.find_first_not_of("\x1b[0123456789;m"), std::string::npos) << between;

    EXPECT_TRUE(pc98::text::is_fullwidth(m->console().code_at(0, 0)));  // at the top left
    // The first part is 13 characters long, so "team" starts at column 13, where the blinking
    // colour 5 is checked.
    EXPECT_EQ(screen_text(*m, 0, 1, 17), "presented by.team");
    EXPECT_EQ(m->console().attribute_at(0, 1), attr(7, false));
    EXPECT_EQ(m->console().attribute_at(13, 1), attr(5, true));
    EXPECT_EQ(m->console().attribute(), pc98::text::kNormalWhite);
    EXPECT_TRUE(m->console().cursor_visible());
    EXPECT_TRUE(m->console().function_key_line());
    // Rows 2 to 23 must be blank, which shows that the scene's score line on row 3 was cleared;
    // row 24 is not looked at.
    for (int r = 2; r < 24; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(m->console().code_at(c, r), pc98::text::kBlankCode);

    bool restored = false;
    for (const auto& e : events)
        if (e.kind == pc98::TraceKind::Vector && e.n == 0x08) restored = true;
    EXPECT_TRUE(restored);
}

TEST_F(TitleTest, EscOnTheFirstTitleLeavesTheTimerVectorAlone) {
    m->keyboard().key_down(kEsc);
    // Runs the whole program from main: ESC at the title leads to the farewell and status 0. No
    // SCORE appears because the set-up, which writes it, is not reached.
    EXPECT_EQ(exit_status_of([] { prog::main(); }), 0);
    EXPECT_FALSE(timer_vector_changed());
    EXPECT_NE(console.find(kFarewell), std::string::npos);
    EXPECT_EQ(console.find("SCORE"), std::string::npos);
}

}  // namespace
