// A game's end as the text screen shows it: the game-over line whole, read once while it
// stays up, and the score line's score with it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/run/game_end.h"
#include "pc98/machine.h"

namespace {

// The console's sequences the game writes: a cursor move to (row, column), both from 1.
std::string at(int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}
const std::string kGameOver =
    "\x82\x66\x82\x60\x82\x6c\x82\x64\x81\x40\x82\x6e\x82\x75\x82\x64\x82\x71";
const std::string kScore = at(4, 1) + "SCORE 001230    HISCORE 008620";

void write(pc98::Machine& m, const std::string& bytes) {
    for (char c : bytes) m.console().write(uint8_t(c));
}

TEST(GameEnd, TheScreensAWatchReads) {
    struct Case {
        const char* what;
        std::string screen;
        std::optional<int64_t> score;
    };
    const Case cases[] = {
        {"the game's end", kScore + at(11, 29) + kGameOver, 1230},
        {"a negative count", at(4, 1) + "SCORE -0010    HISCORE 001000" + at(11, 29) + kGameOver,
         -10},
        {"play: the score line alone", kScore, std::nullopt},
        {"the line half written", kScore + at(11, 29) + kGameOver.substr(0, 8), std::nullopt},
        {"the line elsewhere", kScore + at(12, 29) + kGameOver, std::nullopt},
        {"no score line", at(11, 29) + kGameOver, std::nullopt},
        {"a score line without digits", at(4, 1) + "SCORE     " + at(11, 29) + kGameOver,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc98::Machine m;
        write(m, c.screen);
        host::GameEndWatch watch;
        EXPECT_EQ(watch.look(m), c.score);
    }
}

TEST(GameEnd, ALineThatStaysUpIsOneEndAndTheNextOneAnother) {
    pc98::Machine m;
    host::GameEndWatch watch;
    write(m, kScore + at(11, 29) + kGameOver);
    EXPECT_EQ(watch.look(m), 1230);
    EXPECT_EQ(watch.look(m), std::nullopt);
    write(m, "\x1b*");  // the title screen clears it
    EXPECT_EQ(watch.look(m), std::nullopt);
    write(m, at(4, 1) + "SCORE 000010" + at(11, 29) + kGameOver);
    EXPECT_EQ(watch.look(m), 10);
}

}  // namespace
