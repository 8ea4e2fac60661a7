// The game: its state, and the flow from start-up through title, play and game over to the
// farewell.
#pragma once

#include <cstdint>

namespace prog {

struct GameState {
    uint16_t score;
    uint16_t hiscore;
    int16_t ball_x, ball_y;
    int16_t ball_dx, ball_dy;
    int16_t paddle_x, paddle_y;
    int16_t bar_x, bar_y;
    int32_t move_period;
    int32_t move_count;
    int16_t block_hits;
};

extern GameState game;

[[noreturn]] void main();  // the DOS program's entry point
void game_init();
int16_t title_screen();  // 1 RETURN (a game is set up), -1 ESC
void setup_game();       // start values, scene, timer, bar, score line
void draw_scene();
void show_score();
void game_over();
[[noreturn]] void game_exit();
int16_t play_loop();  // -1 once the ball is lost
void move_paddle();
int16_t move_ball();  // 0 in play, -1 lost
void advance_bar();

}  // namespace prog
