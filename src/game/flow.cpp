// The program's flow: start-up, title screen, game over and the farewell.
#include "game/game.h"

#include "machine/services.h"

namespace prog {

GameState game{};

void main() {
    game_init();
    game_exit();
}

void game_init() {}
int16_t title_screen() { return -1; }
void game_over() {}
void game_exit() { svc::exit(0); }

}  // namespace prog
