// The paddle and the play loop.
#include "game/game.h"

namespace prog {

int16_t play_loop() { return -1; }
void move_paddle() {}
void advance_bar() {}

}  // namespace prog
