// The ball: its moves, collisions and scoring.
#include "game/game.h"

namespace prog {

int16_t move_ball() { return -1; }

}  // namespace prog
