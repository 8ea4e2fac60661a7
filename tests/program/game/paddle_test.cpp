// The paddle step and the play loop: exact key-group tests, clamps, redraw at every pass, ESC.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "game_fixture.h"
#include "gfx/draw.h"
#include "pc98/machine.h"

namespace {

using namespace game_test;
using prog::game;

class PaddleTest : public GameFixture {
protected:
    // start_in_play leaves paddle_x at 0 and draws nothing, so a test places its own paddle.
    void SetUp() override {
        GameFixture::SetUp();
        start_in_play();
    }
    void hold(const std::vector<uint8_t>& keys) {
        for (uint8_t k : keys) m->keyboard().key_down(k);
    }
    void expect_paddle_at(int x) {
        EXPECT_EQ(game.paddle_x, x);
        // The paddle is 32 pixels wide, x to x + 31. Counting the whole row as well shows that
        // nothing of the old position was left.
        EXPECT_EQ(count_in_row(190, x, x + 31, 7), 32);
        EXPECT_EQ(count_in_row(190, 0, 639, 7), 32) << "one paddle only";
    }
};

struct StepCase {
    const char* name;
    int16_t from;
    std::vector<uint8_t> keys;
    int16_t to;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name << " from " << c.from; }

class PaddleStep : public PaddleTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PaddleStep, MovesByTheExactGroupValues) {
    const StepCase& c = GetParam();
    game.paddle_x = c.from;
    // Draws the paddle where the step starts, so that a step which fails to erase it is caught by
    // the count over the row.
    prog::gr_line(c.from, 190, int16_t(c.from + 31), 190, 7);
    hold(c.keys);
    prog::move_paddle();
    expect_paddle_at(c.to);
}

// A cursor key moves by 1, and by 6 with SPACE. The range is 0 to 608, as 608 + 31 is the last
// column, 639: from 605 a step to 611 stops at 608, and from 3 a step to -3 stops at 0. The cursor
// keys share group 7, so two together match no single direction. SPACE (34h) and 33h share group
// 6, so that pair gives a step of 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, PaddleStep,
    ::testing::Values(
        StepCase{"none", 100, {}, 100}, StepCase{"left", 100, {kLeft}, 99},
        StepCase{"right", 100, {kRight}, 101}, StepCase{"space_right", 100, {kSpace, kRight}, 106},
        StepCase{"space_left", 100, {kSpace, kLeft}, 94},
        StepCase{"space_right_at_605", 605, {kSpace, kRight}, 608},
        StepCase{"right_at_608", 608, {kRight}, 608}, StepCase{"right_to_607", 606, {kRight}, 607},
        StepCase{"left_to_1", 2, {kLeft}, 1}, StepCase{"left_at_0", 0, {kLeft}, 0},
        StepCase{"space_left_at_3", 3, {kSpace, kLeft}, 0},
        StepCase{"both_cursors", 100, {kLeft, kRight}, 100},
        StepCase{"up_with_left", 100, {kUp, kLeft}, 100},
        StepCase{"down_with_left", 100, {kDown, kLeft}, 100},
        StepCase{"space_alone", 100, {kSpace}, 100}, StepCase{"up_alone", 100, {kUp}, 100},
        // SPACE with another key of its group is not SPACE.
        StepCase{"space_plus_group6_key", 100, {kSpace, 0x33, kRight}, 101}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaddleTest, RedrawsTheWholePaddleEveryPass) {
    game.paddle_x = 200;
    prog::gr_line(200, 190, 231, 190, 7);
    prog::gr_pset(215, 190, 0);  // a pixel the ball blackened
    prog::move_paddle();
    expect_paddle_at(200);
}

TEST_F(PaddleTest, EachGroupTestTakesItsOwnReading) {
    // RIGHT is let go between the first sense of group 7 and the next: the paddle is erased
    // and redrawn where it was, since the direction tests read the group afresh.
    game.paddle_x = 100;
    prog::gr_line(100, 190, 131, 190, 7);
    m->keyboard().key_down(kRight);
    int group7_senses = 0;
    // Int 18h with AH = 04h senses one key group, here group 7 in AL. The trace callback runs
    // inside move_paddle, so it can change the key between two senses.
    m->set_trace([&](const pc98::TraceEvent& e) {
        if (e.kind == pc98::TraceKind::Int && e.n == 0x18 && e.ax == 0x0407 && ++group7_senses == 2)
            m->keyboard().key_up(kRight);
    });
    prog::move_paddle();
    // The callback refers to a local counter, so it is taken off before the test ends.
    m->set_trace(nullptr);
    // Proves that RIGHT was really let go during the pass; otherwise the position alone would not
    // show why.
    EXPECT_GE(group7_senses, 2);
    expect_paddle_at(100);
}

TEST_F(PaddleTest, TypedKeysAreFlushed) {
    m->keyboard().type('a');
    prog::move_paddle();
    EXPECT_FALSE(m->keyboard().has_char());
}

TEST_F(PaddleTest, EscLeavesThroughTheFarewell) {
    hold({kEsc});
    try {
        prog::move_paddle();
        // Reached just when no exit was thrown, so that a plain return cannot pass the test.
        FAIL() << "move_paddle returned";
    } catch (const pc98::ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(console.find("SCORE"), std::string::npos);  // no score, no game over
    EXPECT_TRUE(m->console().cursor_visible());
}

TEST_F(PaddleTest, EscWithAnotherKeyOfItsGroupIsNotRecognised) {
    game.paddle_x = 50;
    // ESC and key 1 share group 0 and cancel the exit, while RIGHT in group 7 still moves the
    // paddle from 50 to 51.
    hold({kEsc, kKey1, kRight});
    EXPECT_NO_THROW(prog::move_paddle());
    expect_paddle_at(51);
}

TEST_F(PaddleTest, PlayLoopEndsAfterThePassThatLosesTheBallWithThePaddleMoved) {
    game.paddle_x = 300;
    game.ball_x = 10;
    game.ball_y = 195;
    game.ball_dx = 0;
    game.ball_dy = 1;
    // With period 7 and count 1, tick 8 is past 7 but not 14, so one move is due: 195 to 196,
    // where the ball is lost. The paddle at 299, not 298, shows that a single pass ran, and that
    // it moved the paddle too.
    set_ticks(8);
    hold({kLeft});
    EXPECT_EQ(prog::play_loop(), -1);
    expect_paddle_at(299);
    EXPECT_EQ(game.ball_y, 196);
}

TEST_F(PaddleTest, PlayLoopSilencesTheBeeperAtEveryPass) {
    // Two moves due at tick 15: 194 -> 195 in the first pass, 196 (lost) in the second.
    game.ball_x = 10;
    game.ball_y = 194;
    game.ball_dx = 0;
    game.ball_dy = 1;
    game.move_count = 1;
    set_ticks(15);
    events.clear();
    EXPECT_EQ(prog::play_loop(), -1);
    // One silence for each of the two passes and no other note; a pass that skipped it would give
    // a shorter list.
    EXPECT_EQ(notes(), (std::vector<int>{0, 0}));
}

}  // namespace
