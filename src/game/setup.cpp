// Setting up a game: start values and the playfield scene.
#include "game/game.h"

namespace prog {

void setup_game() {}
void draw_scene() {}
void show_score() {}

}  // namespace prog
