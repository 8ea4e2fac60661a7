// A game's end as the player sees it: the text screen's "ＧＡＭＥ　ＯＶＥＲ" in the middle of
// row 10 and, on row 3, the score line the game has just written for the last time. The host
// reads the machine's text memory, as the pilot reads the title's prompt; it needs nothing of
// the program's own state, so the same watch works in every host, the page included, and a
// score it reports is the one the screen showed.
#pragma once

#include <cstdint>
#include <optional>

namespace pc98 {
class Machine;
}

namespace host {

// Whether the text screen shows the game-over line whole.
bool game_over_shown(const pc98::Machine& m);
// The score line's score as shown ("SCORE 001230" is 1230); nothing when row 3 holds no
// score line.
std::optional<int64_t> shown_score(const pc98::Machine& m);

class GameEndWatch {
public:
    // Looks at the screen once: the final score of a game whose end has come up since the
    // last look, else nothing. A game over line that stays up is one end, however often it
    // is looked at; it counts again only after it has gone (the title screen clears it).
    std::optional<int64_t> look(const pc98::Machine& m);

private:
    bool shown_ = false;
};

}  // namespace host
