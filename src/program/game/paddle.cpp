// The play loop and the paddle step. The loop is not paced: the paddle moves one step per
// pass, the ball only when the tick count says so.
#include "game/game.h"

#include "gfx/draw.h"
#include "machine/beeper.h"
#include "machine/keyboard.h"

namespace prog {

int16_t play_loop() {
    for (;;) {
        bz_note(0);  // a hit's note sounds until the start of the next pass
        move_paddle();
        if (move_ball() != 0) return -1;
    }
}

void move_paddle() {
    kb_flush();
    if (kb_sense(0) == 1) game_exit();
    if (kb_sense(7) != 0) {
        gr_line(game.paddle_x, game.paddle_y, static_cast<int16_t>(game.paddle_x + 31),
                game.paddle_y, 0);
        // Each test is its own reading of the group, and an exact match of the whole group.
        int16_t left = kb_sense(7) == 8 ? 1 : 0;
        int16_t right = kb_sense(7) == 16 ? 1 : 0;
        int16_t step = static_cast<int16_t>(right - left);
        if (kb_sense(6) == 16) step = static_cast<int16_t>(step * 6);
        game.paddle_x = static_cast<int16_t>(game.paddle_x + step);
        if (game.paddle_x < 0) game.paddle_x = 0;
        if (game.paddle_x > 608) game.paddle_x = 608;
    }
    // Drawn at every pass: restores any paddle pixel the ball has blackened.
    gr_line(game.paddle_x, game.paddle_y, static_cast<int16_t>(game.paddle_x + 31), game.paddle_y,
            7);
}

}  // namespace prog
