// Setting up a game: the start values, the playfield scene (the level is the picture), the
// timer and the yellow bar.
#include "game/game.h"

#include "dos/random_wait.h"
#include "gfx/draw.h"
#include "machine/timer.h"

namespace prog {

void setup_game() {
    game.score = 0;
    game.move_period = 7;
    game.block_hits = 0;
    game.ball_dy = -1;
    game.ball_dx = 1;
    game.move_count = 1;
    game.paddle_x = rnd(600);
    game.paddle_y = 190;
    game.ball_x = static_cast<int16_t>(game.paddle_x + 10);
    game.ball_y = 189;
    game.bar_y = 135;
    game.bar_x = 0;

    draw_scene();

    tmr_reset();
    tmr_start();
    gr_line(game.bar_x, game.bar_y, static_cast<int16_t>(game.bar_x + 63), game.bar_y, 6);
    show_score();
}

void draw_scene() {
    gr_boxfill(0, 50, 200, 99, 1, 1);    // left block
    gr_boxfill(0, 55, 200, 63, 3, 1);    // band across it
    gr_boxfill(0, 64, 200, 65, 7, 7);    // white band under the band
    gr_circle(300, 70, 95, 20, 1, 1);    // blue ellipse
    gr_line(280, 47, 319, 47, 3);        // magenta line above the ellipse
    gr_line(260, 98, 339, 98, 6);        // yellow line below it
    gr_boxfill(400, 50, 620, 95, 1, 1);  // right block
    gr_boxfill(440, 60, 600, 80, 0, 0);  // its black hollow
    gr_boxfill(441, 55, 600, 59, 1, 3);  // band in the right block
    gr_line(440, 65, 600, 65, 7);        // white line across the hollow
    gr_line(100, 42, 539, 42, 3);        // magenta line across the top
}

}  // namespace prog
