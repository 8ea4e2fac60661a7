// The score line on text row 3; both values are shown ten times over.
#include "game/game.h"

#include "machine/services.h"
#include "text/console_control.h"

namespace prog {

void show_score() {
    if (game.score > game.hiscore) game.hiscore = game.score;
    txt_locate(0, 3);
    txt_color(0, 7);
    svc::printf("SCORE %05d0    HISCORE %05d0", game.score, game.hiscore);
}

}  // namespace prog
