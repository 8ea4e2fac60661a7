// The ball step against prepared screens: pacing by the tick count, walls and top limit, the
// four colour tests with their notes, score and bar, and the loss.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "game_fixture.h"
#include "gfx/draw.h"
#include "machine/services.h"
#include "pc98/machine.h"

namespace {

using game_test::GameFixture;
using prog::game;

// Puts the game in play before each test: ball at (320, 150) stepping (1, -1), move_count 1,
// move_period 7 and bar_x 0. Tests that don't set these fields count on those values.
class BallTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        start_in_play();
    }
    // Changes the state alone and draws nothing; the next due move erases whatever pixel lies at
    // this position.
    void place_ball(int16_t x, int16_t y, int16_t dx, int16_t dy) {
        game.ball_x = x;
        game.ball_y = y;
        game.ball_dx = dx;
        game.ball_dy = dy;
    }
    // Makes the next call's move due, whatever the pace.
    void make_due() { set_ticks(uint32_t(game.move_count * game.move_period + 1)); }
    // Called after a test has drawn its screen, so that the logs hold just what move_ball does.
    void clear_log() {
        events.clear();
        console.clear();
        timeline.clear();
    }
    // What the program did, in order, with runs of the same kind collapsed: "gfx" for graphics
    // ROM calls, "text" for console bytes, "note N" for a tone loaded.
    void record_timeline() {
        // The events and console logs are still filled here, because the note and text checks read
        // them.
        m->set_trace([this](const pc98::TraceEvent& e) {
            events.push_back(e);
            if (e.kind == pc98::TraceKind::Int && e.n >= 0xA0 && e.n <= 0xAF) add("gfx");
            // A tone reaches the counter as two byte writes, so the note is entered once the
            // second has arrived.
            if (e.kind == pc98::TraceKind::Out && e.port == game_test::kToneCounter) {
                tone_bytes.push_back(uint8_t(e.value));
                if (tone_bytes.size() == 2) {
                    events_tone_note();
                    tone_bytes.clear();
                }
            }
        });
        m->console().set_byte_tap([this](uint8_t b) {
            console.push_back(char(b));
            add("text");
        });
    }
    void add(const std::string& what) {
        if (timeline.empty() || timeline.back() != what) timeline.push_back(what);
    }
    void events_tone_note() {
        const auto n = notes();
        // The event was stored before this runs, so the last note is the one just loaded; -1 marks
        // a tone for which no note was found.
        add("note " + std::to_string(n.empty() ? -1 : n.back()));
    }
    std::vector<std::string> timeline;
    std::vector<uint8_t> tone_bytes;
};

// One call's tick count and pace, with whether a move must follow. A move needs ticks greater than
// move_count * move_period; equality is not enough.
struct PaceCase {
    uint32_t ticks;
    int32_t move_count, move_period;
    bool moves;
};
// GoogleTest finds this overload by the argument's type and prints the fields in place of raw
// bytes when a case fails.
void PrintTo(const PaceCase& c, std::ostream* os) {
    *os << "ticks " << c.ticks << ", move_count " << c.move_count << ", move_period "
        << c.move_period;
}

class BallPace : public BallTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(BallPace, MovesOnlyWhenTicksExceedCountTimesPeriod) {
    const PaceCase c = GetParam();
    game.move_count = c.move_count;
    game.move_period = c.move_period;
    set_ticks(c.ticks);
    // Cleared first, so that a ball pixel found here later must come from the call under test, and
    // before clear_log, so that this drawing isn't counted.
    prog::gr_pset(320, 150, 0);  // the ball is drawn by every call, moved or not
    clear_log();

    EXPECT_EQ(prog::move_ball(), 0);
    if (c.moves) {
        EXPECT_EQ(game.ball_x, 321);
        EXPECT_EQ(game.ball_y, 149);
        EXPECT_EQ(game.move_count, int32_t(uint32_t(c.move_count) + 1));
        EXPECT_EQ(pixel(320, 150), 0);
        EXPECT_EQ(pixel(321, 149), 2);
    } else {
        EXPECT_EQ(game.ball_x, 320);
        EXPECT_EQ(game.ball_y, 150);
        EXPECT_EQ(game.move_count, c.move_count);
        EXPECT_EQ(pixel(320, 150), 2);
    }
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(console.empty());
    // A move is the erase, four pixel reads and the draw; otherwise the draw alone.
    int graphics_calls = 0;
    for (const auto& [n, ax] : interrupts()) graphics_calls += n >= 0xA0 && n <= 0xAF;
    EXPECT_EQ(graphics_calls, c.moves ? 6 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, BallPace,
    ::testing::Values(PaceCase{7, 1, 7, false}, PaceCase{8, 1, 7, true}, PaceCase{14, 2, 7, false},
                      PaceCase{15, 2, 7, true}, PaceCase{2, 1, 2, false}, PaceCase{3, 1, 2, true},
                      PaceCase{0, 1, 7, false},
                      // The product is taken in 32 bits and compared signed: 40000000h * 7 is
                      // C0000000h, negative, so even tick 0 is past it.
                      PaceCase{0, 0x40000000, 7, true},
                      // Tick counts past the sign bit are negative and never exceed a product.
                      PaceCase{0x80000000u, 1, 7, false}));

// The thresholds are 7 for the first move and 14 for the second, so the calls at 7, 9 and 14 leave
// the ball alone. Two moves take move_count from 1 to 3.
TEST_F(BallTest, FirstMoveAtTickEightThenNextAfterFourteen) {
    for (uint32_t t : {7u, 8u, 9u, 14u, 15u}) {
        set_ticks(t);
        prog::move_ball();
    }
    // Moves at ticks 8 and 15 only.
    EXPECT_EQ(game.move_count, 3);
    EXPECT_EQ(game.ball_x, 322);
    EXPECT_EQ(game.ball_y, 148);
}

// A late caller does not skip ahead: each call makes one step at most. With 30 ticks passed, the
// products 7, 14, 21 and 28 are exceeded and 35 is not, so the fifth and sixth calls leave x at
// 324.
TEST_F(BallTest, DueMovesComeOnePerCallUntilCaughtUp) {
    set_ticks(30);  // moves due after ticks 7, 14, 21 and 28
    std::vector<int> xs;
    for (int call = 0; call < 6; ++call) {
        prog::move_ball();
        xs.push_back(game.ball_x);
    }
    EXPECT_EQ(xs, (std::vector<int>{321, 322, 323, 324, 324, 324}));
    EXPECT_EQ(game.move_count, 5);
    EXPECT_EQ(pixel(324, 146), 2);
    EXPECT_EQ(count_in_row(147, 318, 330, 2), 0);  // the trail is erased
}

TEST_F(BallTest, LeftWallTakesANewStepOfOneToThreeAndAddsItUntilInside) {
    std::set<int> steps;
    // The generator is seeded for each round, so the run is repeatable; 24 seeds are enough to
    // bring up each of the three steps.
    for (unsigned seed = 0; seed < 24; ++seed) {
        svc::srand(seed);
        place_ball(1, 150, -3, -1);
        // Each round starts again from the first count, so make_due sets tick 8 or the like and
        // not an ever larger number.
        game.move_count = 1;
        make_due();
        prog::move_ball();
        int dx = game.ball_dx;
        ASSERT_GE(dx, 1);
        ASSERT_LE(dx, 3);
        steps.insert(dx);
        // 1 - 3 = -2, then dx added at least once until the position is 0 or more.
        int x = -2;
        // From -2, a step of 1 takes two additions to reach 0, a step of 2 takes one, and a step
        // of 3 lands on 1.
        do x += dx;
        while (x < 0);
        EXPECT_EQ(game.ball_x, x) << "dx " << dx;
        EXPECT_EQ(pixel(x, 149), 2);
    }
    EXPECT_EQ(steps, (std::set<int>{1, 2, 3}));
}

TEST_F(BallTest, RightWallTakesANewStepOfMinusOneToThreeAndAddsItUntilInside) {
    std::set<int> steps;
    for (unsigned seed = 0; seed < 24; ++seed) {
        svc::srand(seed);
        place_ball(639, 150, 2, 1);
        game.move_count = 1;
        make_due();
        prog::move_ball();
        int dx = game.ball_dx;
        ASSERT_GE(dx, -3);
        ASSERT_LE(dx, -1);
        steps.insert(dx);
        // 639 + 2 is 641. A step of -1 comes back to 639 in two additions, -2 reaches 639 in one,
        // and -3 reaches 638.
        int x = 641;
        do x += dx;
        while (x > 639);
        EXPECT_EQ(game.ball_x, x) << "dx " << dx;
        EXPECT_EQ(game.ball_y, 151);
    }
    EXPECT_EQ(steps, (std::set<int>{-1, -2, -3}));
}

TEST_F(BallTest, WallStepAddedAtLeastOnceEvenFromExactlyOneOutside) {
    // 0 - 1 = -1; with a new step of 1 the ball lands on 0, never stays at -1.
    for (unsigned seed = 0; seed < 16; ++seed) {
        svc::srand(seed);
        place_ball(0, 150, -1, -1);
        game.move_count = 1;
        make_due();
        prog::move_ball();
        // One addition is enough from -1: steps of 1, 2 and 3 land on 0, 1 and 2.
        EXPECT_EQ(game.ball_x, game.ball_dx - 1);
    }
}

// The step to row 39 is taken, found to be above the limit and undone by the reversed dy, so the
// ball ends in the row where it began. With dx 0 the column stays too.
TEST_F(BallTest, TopLimitSendsTheBallDownAndBackToRowForty) {
    place_ball(300, 40, 0, -1);
    make_due();
    EXPECT_EQ(prog::move_ball(), 0);
    EXPECT_EQ(game.ball_y, 40);
    EXPECT_EQ(game.ball_dy, 1);
    EXPECT_EQ(game.ball_x, 300);
    EXPECT_EQ(pixel(300, 40), 2);  // erased and redrawn on the same pixel
    EXPECT_EQ(pixel(300, 39), 0);
}

// White, colour 7, is a wall: the ball lands on it, turns round vertically and moves on by the new
// step within the same call. It therefore never rests on the wall pixel, and the next erase cannot
// remove it.
TEST_F(BallTest, PaddleRebound) {
    prog::gr_line(100, 190, 131, 190, 7);
    // The yellow bar is drawn where bar_x says it is, so that its shift from columns 0..63 to
    // 1..64 can be read back from the screen.
    prog::gr_line(0, 135, 63, 135, 6);
    place_ball(110, 189, 2, 1);
    make_due();
    clear_log();

    EXPECT_EQ(prog::move_ball(), 0);
    EXPECT_EQ(game.ball_x, 114);  // onto (112, 190), then moved on
    EXPECT_EQ(game.ball_y, 189);
    EXPECT_EQ(game.ball_dy, -1);
    EXPECT_EQ(game.ball_dx, 2);
    EXPECT_EQ(sounded_notes(), (std::vector<int>{20}));
    EXPECT_EQ(game.score, 0);
    // The score line is written again although a wall adds no points.
    EXPECT_EQ(game_test::count_of(console, game_test::score_line(0, 100)), 1u);
    EXPECT_EQ(game.bar_x, 1);
    EXPECT_EQ(pixel(0, 135), 0);
    EXPECT_EQ(count_in_row(135, 1, 64, 6), 64);
    EXPECT_EQ(pixel(112, 190), 7);  // a wall pixel is not eaten
    EXPECT_EQ(pixel(114, 189), 2);
}

// The colour tests run one after another on the ball's current position, so the pixel reached by a
// rebound is tested as well. White at (201, 101) sends the ball to (202, 100), where the blue
// pixel scores, moves the bar a second time and reverses dy again.
TEST_F(BallTest, WhiteReboundLandingOnBlueScoresToo) {
    prog::gr_pset(201, 101, 7);
    prog::gr_pset(202, 100, 1);
    place_ball(200, 100, 1, 1);
    make_due();
    clear_log();

    prog::move_ball();
    EXPECT_EQ(sounded_notes(), (std::vector<int>{20, 30}));
    EXPECT_EQ(game.bar_x, 2);
    EXPECT_EQ(game.score, 1);
    EXPECT_EQ(game.ball_dy, 1);  // reversed twice
    EXPECT_EQ(game.ball_x, 202);
    EXPECT_EQ(game.ball_y, 100);
    EXPECT_EQ(pixel(202, 100), 2);
    EXPECT_EQ(pixel(201, 101), 7);
    EXPECT_NE(console.find(game_test::score_line(1, 100)), std::string::npos);

    make_due();
    prog::move_ball();
    // The ball was drawn over the block pixel, so erasing the ball removes the block with it.
    EXPECT_EQ(pixel(202, 100), 0);  // eaten by the next move
    EXPECT_EQ(game.ball_x, 203);
    EXPECT_EQ(game.ball_y, 101);
}

TEST_F(BallTest, WhiteHitSoundsThenRewritesTheScoreThenMovesTheBar) {
    record_timeline();
    prog::gr_pset(321, 149, 7);
    make_due();
    clear_log();
    prog::move_ball();
    // The first "gfx" run is the erase and the pixel reads, the last one the bar, the remaining
    // reads and the ball, with no text between them to split it.
    EXPECT_EQ(timeline, (std::vector<std::string>{"gfx", "note 20", "text", "gfx"}));
}

TEST_F(BallTest, YellowHitSoundsThenRewritesTheScoreThenMovesTheBar) {
    record_timeline();
    prog::gr_pset(321, 149, 6);
    make_due();
    clear_log();
    prog::move_ball();
    EXPECT_EQ(timeline, (std::vector<std::string>{"gfx", "note 18", "text", "gfx"}));
}

// A block moves the bar before it writes the score, the reverse of white and yellow, so a graphics
// run of its own stands between the note and the text.
TEST_F(BallTest, BlockHitSoundsThenMovesTheBarThenRewritesTheScore) {
    record_timeline();
    prog::gr_pset(321, 149, 1);
    make_due();
    clear_log();
    prog::move_ball();
    EXPECT_EQ(timeline, (std::vector<std::string>{"gfx", "note 30", "gfx", "text", "gfx"}));
}

// The points expected for a block colour: 1 for colour 1 and 2 for colour 3.
struct BlockCase {
    int16_t colour;
    uint16_t points;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << "colour " << c.colour; }

class BallBlock : public BallTest, public ::testing::WithParamInterface<BlockCase> {};

// Unlike a wall, a block reverses dy without moving the ball on. The ball stays on the pixel until
// the next move erases both, which is why one pixel cannot score twice.
TEST_P(BallBlock, BlockPixelScoresOnceAndIsEatenByTheNextMove) {
    const BlockCase c = GetParam();
    prog::gr_pset(321, 149, c.colour);
    game.score = 40;
    // The hit makes four, well short of ten, so the pace must stay as it was.
    game.block_hits = 3;
    make_due();
    clear_log();

    EXPECT_EQ(prog::move_ball(), 0);
    EXPECT_EQ(game.score, 40 + c.points);
    EXPECT_EQ(game.ball_dy, 1);
    EXPECT_EQ(game.ball_x, 321);  // stays on the block pixel
    EXPECT_EQ(game.ball_y, 149);
    EXPECT_EQ(pixel(321, 149), 2);
    EXPECT_EQ(game.block_hits, 4);
    EXPECT_EQ(game.bar_x, 1);
    EXPECT_EQ(sounded_notes(), (std::vector<int>{30}));
    EXPECT_NE(console.find(game_test::score_line(40 + c.points, 100)), std::string::npos);
    EXPECT_EQ(game.move_period, 7);
    EXPECT_EQ(game.move_count, 2);

    make_due();
    prog::move_ball();
    EXPECT_EQ(pixel(321, 149), 0);
    EXPECT_EQ(game.score, 40 + c.points);  // scored once
    EXPECT_EQ(game.ball_y, 150);
}

INSTANTIATE_TEST_SUITE_P(Colours, BallBlock, ::testing::Values(BlockCase{1, 1}, BlockCase{3, 2}));

TEST_F(BallTest, ScoreWrapsAsSixteenBitUnsigned) {
    prog::gr_pset(321, 149, 3);
    game.score = 65535;
    game.hiscore = 65535;
    make_due();
    prog::move_ball();
    // 65535 + 2 is 65537, which leaves 1 in 16 bits; being below the high score, it does not
    // replace it.
    EXPECT_EQ(game.score, 1);
    EXPECT_EQ(game.hiscore, 65535);
}

// The number of block hits before the move, the pace before it, and whether this hit brings back
// the slow pace.
struct HitCountCase {
    int16_t hits_before;
    int32_t period_before;
    bool slows;
};
void PrintTo(const HitCountCase& c, std::ostream* os) {
    *os << "block_hits " << c.hits_before << ", move_period " << c.period_before;
}

class BallHitCount : public BallTest, public ::testing::WithParamInterface<HitCountCase> {};

// The count after the hit decides: 9 becomes 10 and 19 becomes 20, which reset the pace, while 10
// becomes 11 and 18 becomes 19, which do not. The count itself runs on past ten.
TEST_P(BallHitCount, EveryTenthBlockHitResetsToTheSlowPace) {
    const HitCountCase c = GetParam();
    prog::gr_pset(321, 149, 1);
    game.block_hits = c.hits_before;
    game.move_period = c.period_before;
    // Starting from 20 tells the two outcomes apart: a reset leaves 1, an ordinary move 21.
    game.move_count = 20;
    make_due();
    const uint32_t ticks_before = ticks();

    prog::move_ball();
    EXPECT_EQ(game.block_hits, c.hits_before + 1);
    if (c.slows) {
        EXPECT_EQ(ticks(), 0u);
        // When the period was 7 already, the cleared ticks and the restarted move_count are what
        // show the reset.
        EXPECT_EQ(game.move_period, 7);
        EXPECT_EQ(game.move_count, 1);
    } else {
        EXPECT_EQ(ticks(), ticks_before);
        EXPECT_EQ(game.move_period, c.period_before);
        EXPECT_EQ(game.move_count, 21);
    }
}

INSTANTIATE_TEST_SUITE_P(Hits, BallHitCount,
                         ::testing::Values(HitCountCase{9, 2, true}, HitCountCase{9, 7, true},
                                           HitCountCase{10, 7, false}, HitCountCase{18, 7, false},
                                           HitCountCase{19, 7, true}, HitCountCase{0, 2, false},
                                           HitCountCase{4, 2, false}));

// The ball goes from (320, 121) to the yellow pixel (321, 120), turns down and takes a new random
// dx, which is added at once, so it ends at 321 + dx in row 121. The fast pace starts with ticks
// and move_count reset together; with a large tick count left over, every following call would be
// due.
TEST_F(BallTest, YellowReboundsWithARandomStepAndTheFastPace) {
    std::set<int> steps;
    for (unsigned seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        svc::srand(seed);
        prog::gr_line(300, 120, 339, 120, 6);
        place_ball(320, 121, 1, -1);
        // Set away from the values the hit must leave, so that each reset is seen to happen in
        // every round.
        game.move_count = 9;
        game.move_period = 7;
        game.block_hits = 5;
        game.bar_x = 0;
        make_due();
        clear_log();

        prog::move_ball();
        int dx = game.ball_dx;
        ASSERT_GE(dx, -4);
        ASSERT_LE(dx, 4);
        steps.insert(dx);
        EXPECT_EQ(game.ball_x, 321 + dx);
        EXPECT_EQ(game.ball_y, 121);
        EXPECT_EQ(game.ball_dy, 1);
        EXPECT_EQ(game.move_period, 2);
        EXPECT_EQ(game.move_count, 1);
        EXPECT_EQ(game.block_hits, 0);
        EXPECT_EQ(ticks(), 0u);
        EXPECT_EQ(sounded_notes(), (std::vector<int>{18}));
        EXPECT_EQ(game.bar_x, 1);
        EXPECT_EQ(pixel(321, 120), 6);  // the yellow line is not eaten
        // Removes the ball just drawn, since place_ball will give the next round another position
        // without erasing this one.
        prog::gr_pset(game.ball_x, game.ball_y, 0);
    }
    // A dx of 0 is allowed here, unlike at the walls, where the step has to lead back inside.
    EXPECT_EQ(steps.size(), 9u);  // all of -4..4 turn up, 0 included
}

TEST_F(BallTest, FastPaceMovesEveryTwoTicksAfterAYellowHit) {
    prog::gr_pset(321, 149, 6);
    make_due();
    prog::move_ball();
    ASSERT_EQ(game.move_period, 2);
    const int16_t x = game.ball_x, y = game.ball_y;
    // The hit left move_count at 1 and the period at 2, so tick 2 only equals the product and tick
    // 3 is the first past it.
    set_ticks(2);
    prog::move_ball();
    EXPECT_EQ(game.ball_y, y);
    set_ticks(3);
    prog::move_ball();
    EXPECT_EQ(game.ball_y, y + 1);
    EXPECT_EQ(game.ball_x, x + game.ball_dx);
}

// The side walls are tested after the ordinary step and not after a rebound. From 636 the ball
// steps to 639, which is inside, meets white there and is carried on by 3 to 642.
TEST_F(BallTest, ReboundNearTheSideLeavesTheBallOutsideUntilTheNextMove) {
    prog::gr_pset(639, 151, 7);
    place_ball(636, 150, 3, 1);
    make_due();
    EXPECT_EQ(prog::move_ball(), 0);
    EXPECT_EQ(game.ball_x, 642);  // no wall test after a rebound
    EXPECT_EQ(game.ball_y, 150);
    EXPECT_EQ(pixel(639, 151), 7);

    // This move adds 3 before the walls are tested, so the correction starts from 645; the
    // distance to 639 is 6, which 1, 2 and 3 all divide.
    make_due();
    prog::move_ball();
    // 645, brought back by the new step of -1, -2 or -3: 639 in each case.
    EXPECT_EQ(game.ball_x, 639);
    EXPECT_LE(game.ball_dx, -1);
    EXPECT_GE(game.ball_dx, -3);
    EXPECT_EQ(pixel(game.ball_x, game.ball_y), 2);
}

// White turns the ball down to (322, 150), where yellow turns it up again, so dy ends at its
// starting value of -1 and the row at 149. Each hit sounds its own note and moves the bar once.
TEST_F(BallTest, YellowAfterWhiteInOneMove) {
    prog::gr_pset(321, 149, 7);
    prog::gr_pset(322, 150, 6);
    make_due();
    clear_log();
    prog::move_ball();
    EXPECT_EQ(sounded_notes(), (std::vector<int>{20, 18}));
    EXPECT_EQ(game.bar_x, 2);
    EXPECT_EQ(game.ball_dy, -1);
    EXPECT_EQ(game.ball_y, 149);
    EXPECT_EQ(game.move_period, 2);
}

struct BarCase {
    int16_t from, to;
};
void PrintTo(const BarCase& c, std::ostream* os) { *os << "bar_x " << c.from; }

class BarStep : public BallTest, public ::testing::WithParamInterface<BarCase> {};

// The bar is 64 pixels wide, so at 560 it ends in column 623. That is its last position; the next
// step starts again at 0.
TEST_P(BarStep, ErasesMovesOneRightAndWrapsPast560) {
    const BarCase c = GetParam();
    game.bar_x = c.from;
    prog::gr_line(c.from, 135, int16_t(c.from + 63), 135, 6);
    prog::advance_bar();
    EXPECT_EQ(game.bar_x, c.to);
    // Counting the whole row as well as the new span shows that no pixel of the old bar is left
    // behind.
    EXPECT_EQ(count_in_row(135, 0, 639, 6), 64);
    EXPECT_EQ(count_in_row(135, c.to, c.to + 63, 6), 64);
}

INSTANTIATE_TEST_SUITE_P(Positions, BarStep,
                         ::testing::Values(BarCase{0, 1}, BarCase{559, 560}, BarCase{560, 0}));

// A starting row and step, whether the move is due, and the result expected from move_ball.
struct LossCase {
    int16_t y, dy;
    bool due;
    int16_t result;
};
void PrintTo(const LossCase& c, std::ostream* os) {
    *os << "ball_y " << c.y << ", ball_dy " << c.dy << (c.due ? ", due" : ", not due");
}

class BallLoss : public BallTest, public ::testing::WithParamInterface<LossCase> {};

// The row is judged after the move, if there was one: 195 stepping down becomes 196 and is lost,
// 196 stepping up becomes 195 and is still in play. The test also runs when no move is due, so a
// ball already in row 196 is lost at once.
TEST_P(BallLoss, LostBelowRow195) {
    const LossCase c = GetParam();
    place_ball(320, c.y, 0, c.dy);
    // Without this the ticks stay where the start of play left them, too low for a move.
    if (c.due) make_due();
    EXPECT_EQ(prog::move_ball(), c.result);
}

INSTANTIATE_TEST_SUITE_P(Rows, BallLoss,
                         ::testing::Values(LossCase{194, 1, true, 0}, LossCase{195, 1, true, -1},
                                           LossCase{195, 1, false, 0}, LossCase{196, 1, false, -1},
                                           LossCase{196, -1, true, 0}));

}  // namespace
