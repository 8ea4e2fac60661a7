#include "host/run/game_end.h"

#include <array>

#include "pc98/console.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"

namespace host {

namespace {

// Where the game writes its game-over line and its score line (text columns and rows).
constexpr int kGameOverColumn = 28, kGameOverRow = 10;
constexpr int kScoreRow = 3;

// The game-over line's Shift-JIS, a full-width character (two cells) a pair.
constexpr uint8_t kGameOver[] = {0x82, 0x66, 0x82, 0x60, 0x82, 0x6c, 0x82, 0x64, 0x81,
                                 0x40, 0x82, 0x6e, 0x82, 0x75, 0x82, 0x64, 0x82, 0x71};
constexpr size_t kGameOverCells = sizeof kGameOver;

// The code words the console leaves in the line's cells.
const std::array<uint16_t, kGameOverCells>& game_over_codes() {
    static const std::array<uint16_t, kGameOverCells> codes = [] {
        std::array<uint16_t, kGameOverCells> c{};
        for (size_t i = 0; i < kGameOverCells; i += 2) {
            const pc98::JisCode j = *pc98::sjis_to_jis(kGameOver[i], kGameOver[i + 1]);
            c[i] = pc98::text::fullwidth_code(j.j1, j.j2, false);
            c[i + 1] = pc98::text::fullwidth_code(j.j1, j.j2, true);
        }
        return c;
    }();
    return codes;
}

}  // namespace

bool game_over_shown(const pc98::Machine& m) {
    const auto& codes = game_over_codes();
    for (size_t i = 0; i < codes.size(); ++i)
        if (m.console().code_at(kGameOverColumn + int(i), kGameOverRow) != codes[i]) return false;
    return true;
}

std::optional<int64_t> shown_score(const pc98::Machine& m) {
    // "SCORE ", the digits (a sign first, should the count ever have gone negative), a blank.
    constexpr char kLabel[] = "SCORE ";
    int col = 0;
    for (; kLabel[col]; ++col)
        if (m.console().code_at(col, kScoreRow) != uint8_t(kLabel[col])) return std::nullopt;
    const bool negative = m.console().code_at(col, kScoreRow) == '-';
    if (negative) ++col;
    int64_t score = 0;
    int digits = 0;
    for (; col < pc98::text::kColumns; ++col, ++digits) {
        const uint16_t c = m.console().code_at(col, kScoreRow);
        if (c < '0' || c > '9') break;
        if (digits == 18) return std::nullopt;
        score = score * 10 + (c - '0');
    }
    if (digits == 0) return std::nullopt;
    return negative ? -score : score;
}

std::optional<int64_t> GameEndWatch::look(const pc98::Machine& m) {
    const bool shown = game_over_shown(m);
    const bool came_up = shown && !shown_;
    shown_ = shown;
    if (!came_up) return std::nullopt;
    return shown_score(m);
}

}  // namespace host
