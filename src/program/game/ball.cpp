// The ball: paced moves, the side walls and top limit, and the four colour tests that make
// the picture on the graphics screen the level. The yellow bar moves at every hit.
#include "game/game.h"

#include "dos/random_wait.h"
#include "gfx/draw.h"
#include "machine/beeper.h"
#include "machine/timer.h"

namespace prog {

namespace {

int16_t add16(int16_t a, int16_t b) { return static_cast<int16_t>(a + b); }

// The block rule shared by blue (1 point) and magenta (2): the ball stays on the pixel,
// which the erase of the next move blanks.
void block_hit(uint16_t points) {
    game.ball_dy = static_cast<int16_t>(-game.ball_dy);
    bz_note(30);
    advance_bar();
    game.score = static_cast<uint16_t>(game.score + points);
    show_score();
    game.block_hits = add16(game.block_hits, 1);
    if (game.block_hits % 10 == 0) {
        tmr_reset();
        game.move_period = 7;
        game.move_count = 1;
    }
}

}  // namespace

int16_t move_ball() {
    int32_t t = tmr_ticks();
    // The product is the low 32 bits, compared signed.
    int32_t due = static_cast<int32_t>(static_cast<uint32_t>(game.move_count) *
                                       static_cast<uint32_t>(game.move_period));
    if (t > due) {
        gr_pset(game.ball_x, game.ball_y, 0);
        game.ball_y = add16(game.ball_y, game.ball_dy);
        game.move_count = static_cast<int32_t>(static_cast<uint32_t>(game.move_count) + 1u);
        game.ball_x = add16(game.ball_x, game.ball_dx);

        if (game.ball_x < 0) {
            game.ball_dx = rnd(3);
            do game.ball_x = add16(game.ball_x, game.ball_dx);
            while (game.ball_x < 0);
        }
        if (game.ball_x > 639) {
            game.ball_dx = static_cast<int16_t>(-rnd(3));
            do game.ball_x = add16(game.ball_x, game.ball_dx);
            while (game.ball_x > 639);
        }
        if (game.ball_y < 40) {
            game.ball_dy = 1;
            game.ball_y = add16(game.ball_y, 1);
        }

        if (gr_point(game.ball_x, game.ball_y) == 7) {
            bz_note(20);
            show_score();
            advance_bar();
            game.ball_x = add16(game.ball_x, game.ball_dx);
            game.ball_dy = static_cast<int16_t>(-game.ball_dy);
            game.ball_y = add16(game.ball_y, game.ball_dy);
        }
        if (gr_point(game.ball_x, game.ball_y) == 6) {
            bz_note(18);
            show_score();
            advance_bar();
            game.ball_dx = static_cast<int16_t>(rnd(9) - 5);
            game.ball_x = add16(game.ball_x, game.ball_dx);
            game.ball_dy = static_cast<int16_t>(-game.ball_dy);
            game.ball_y = add16(game.ball_y, game.ball_dy);
            game.move_period = 2;
            game.move_count = 1;
            game.block_hits = 0;
            tmr_reset();
        }
        if (gr_point(game.ball_x, game.ball_y) == 1) block_hit(1);
        if (gr_point(game.ball_x, game.ball_y) == 3) block_hit(2);
    }
    gr_pset(game.ball_x, game.ball_y, 2);
    return game.ball_y > 195 ? -1 : 0;
}

void advance_bar() {
    gr_line(game.bar_x, game.bar_y, add16(game.bar_x, 63), game.bar_y, 0);
    game.bar_x = add16(game.bar_x, 1);
    if (game.bar_x > 560) game.bar_x = 0;
    gr_line(game.bar_x, game.bar_y, add16(game.bar_x, 63), game.bar_y, 6);
}

}  // namespace prog
