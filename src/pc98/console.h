// The console behind the program's standard output: it interprets the escape sequences the
// program sends and writes the text screen.
//
// The text screen lives in memory, 80 x 25 cells, row by row:
//   A000h:0000  one code word a cell
//     half-width character:          the byte itself (ASCII, half-width katakana A1h-DFh);
//                                    high byte 0
//     full-width character, JIS j1 j2 (each 21h-7Eh):
//                                    left cell  (j2 << 8) | (j1 - 20h)
//                                    right cell (j2 << 8) | (j1 - 20h) | 80h
//     JIS rows 9-11 (Shift-JIS 8540h-869Eh), the machine's half-width graphic and ASCII-like
//     characters: one cell, (j2 << 8) | (j1 - 20h), no right half
//   A200h:0000  one attribute word a cell; only the low byte exists:
//     bit 0 secret (1 = shown), bit 1 blink, bit 2 reverse, bit 3 underline,
//     bit 4 vertical line, bits 5-7 blue, red, green (colour code = attribute >> 5)
//
// What it understands:
//   printable bytes, Shift-JIS pairs (two cells; JIS rows 9-11 one), half-width katakana
//   A1h-DFh (one cell);
//   CR, LF, BS, TAB (to the next multiple of 8), BEL (the machine's console bell);
//   ESC "*" clear and home; ESC "=" row+20h column+20h; ESC "D" / "E" / "M" index, next
//   line, reverse index; ESC "[" row ";" column "H" (or "f"); "[n A/B/C/D" cursor moves;
//   "[J" "[0J" "[1J" "[2J"; "[K" "[0K" "[1K" "[2K"; "[s" / "[u" save / restore the cursor;
//   "[...m" attributes (0 normal white, 4 underline, 5 blink, 7 reverse, 8 secret,
//   30-37 colour, 40-47 colour reversed); "[>5h" / "[>5l" cursor hidden / shown,
//   "[>1h" / "[>1l" function-key line hidden / shown; "[6n" answers ESC "[" row ";" column
//   "R" into the type-ahead buffer, as typed keys.
// Anything else is dropped; a sequence cut off by a byte that cannot continue it is dropped
// and that byte taken on its own.
//
// The console writes late: a character in column 80 leaves the cursor there, and the next
// character first moves to the next row (scrolling when it is the last). While the
// function-key line is shown, text keeps to rows 1-24 and row 25 is the line's: the display
// draws the labels there over a blank row.
#pragma once

#include <cstdint>
#include <functional>

namespace pc98 {

class Beeper;
class Keyboard;
class Machine;
class StateReader;
class StateWriter;

namespace text {
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr uint8_t kSecret = 0x01;  // set: the character is shown
constexpr uint8_t kBlink = 0x02;
constexpr uint8_t kReverse = 0x04;
constexpr uint8_t kUnderline = 0x08;
constexpr uint8_t kVerticalLine = 0x10;
constexpr uint8_t kNormalWhite = 0xE1;   // white, shown
constexpr uint16_t kBlankCode = 0x0020;  // what a cleared cell holds
constexpr int kFunctionKeys = 10;

// A JIS code word of rows 9-11: a character one cell wide, drawn from the half-width set.
constexpr bool is_narrow_jis(uint16_t code) {
    return (code >> 8) != 0 && (code & 0x7F) >= 9 && (code & 0x7F) <= 11;
}
// The half-width code whose glyph a row 9-11 character shows (choice: row 9 cell c is the
// ASCII character 20h + c, row 10 the katakana A0h + c, row 11 the graphic characters from
// 80h and then from E0h; cells past each set show blank).
constexpr uint8_t narrow_jis_glyph(uint16_t code) {
    const int row = code & 0x7F, cell = (code >> 8) - 0x20;
    if (row == 9) return cell <= 94 ? uint8_t(0x20 + cell) : 0x20;
    if (row == 10) return cell <= 63 ? uint8_t(0xA0 + cell) : 0x20;
    if (cell <= 32) return uint8_t(0x7F + cell);
    return cell <= 64 ? uint8_t(0xDF + cell - 32) : 0x20;
}
// A code word is one half of a full-width character when its high byte is set (and it is
// not one of the narrow rows).
constexpr bool is_fullwidth(uint16_t code) { return (code >> 8) != 0 && !is_narrow_jis(code); }
constexpr bool is_right_half(uint16_t code) { return is_fullwidth(code) && (code & 0x80); }
// A full-width character's two code words: the JIS row byte less 20h (the row, 1-94) in the
// low seven bits, the JIS cell byte (cell + 20h) in the high byte; the right half sets bit 7.
constexpr uint16_t fullwidth_code(uint8_t jis_row_byte, uint8_t jis_cell_byte, bool right_half) {
    return uint16_t(jis_cell_byte << 8 | (jis_row_byte - 0x20) | (right_half ? 0x80 : 0));
}
constexpr int fullwidth_row(uint16_t code) { return code & 0x7F; }          // 1-94
constexpr int fullwidth_cell(uint16_t code) { return (code >> 8) - 0x20; }  // 1-94
}  // namespace text

class Console {
public:
    // Binds to the machine and powers on: screen clear, cursor home and shown, function-key
    // line shown, normal white. A BEL byte rings `beeper`'s bell; the answer to a cursor
    // position report is typed into `keyboard`.
    void attach(Machine& m, Beeper& beeper, Keyboard& keyboard);
    void write(uint8_t byte);

    // ---- state the display reads
    int cursor_column() const { return cursor_column_; }  // 0..79
    int cursor_row() const { return cursor_row_; }        // 0..24
    bool cursor_visible() const { return cursor_visible_; }
    bool function_key_line() const { return fkey_line_; }
    uint8_t attribute() const { return attribute_; }  // the one new characters get
    // A character went into column 80 and the cursor waits there for the next one.
    bool wrap_pending() const { return wrap_pending_; }
    // The rows text may use: 24 while the function-key line is shown, else 25.
    int text_rows() const { return fkey_line_ ? text::kRows - 1 : text::kRows; }
    // The label of f1..f10 (index 0..9) on the function-key line; "" for any other index.
    const char* function_key_label(int index) const;

    // The text screen's cells, read from memory (column 0..79, row 0..24).
    uint16_t code_at(int column, int row) const;
    uint8_t attribute_at(int column, int row) const;

    // Every byte the program writes, raw, before the console interprets it.
    void set_byte_tap(std::function<void(uint8_t)> tap) { tap_ = std::move(tap); }

    // Its fields into and out of a machine state (machine_state.cpp).
    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    enum class State : uint8_t { Text, Escape, Csi, EscapeEq, EscapeEqRow };
    static constexpr int kMaxParams = 8;
    static constexpr int kMaxParamValue = 9999;

    [[gnu::noinline]] void take_and_mark(uint8_t b);  // take(), then the cursor's marks
    void take(uint8_t b);
    void take_text(uint8_t b);
    void take_control(uint8_t b);
    void take_escape(uint8_t b);
    void take_csi(uint8_t b);
    void run_csi(uint8_t final_byte);
    void run_sgr();
    void set_private_mode(bool set);

    void put_halfwidth(uint16_t code);
    void put_fullwidth(uint16_t left, uint16_t right);
    void wrap_to_next_row();
    void line_feed();
    void move_to(int column, int row);
    void set_function_key_line(bool shown);

    void set_cell(int column, int row, uint16_t code);
    void break_pair(int column, int row);
    void clear_cells(int from_cell, int to_cell);  // [from, to), cell = row * 80 + column
    void scroll_up(int rows);                      // rows 0..rows-1 up by one

    int param(int i, int fallback) const;

    Machine* m_ = nullptr;
    Beeper* beeper_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    std::function<void(uint8_t)> tap_;
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    bool wrap_pending_ = false;
    bool cursor_visible_ = true;
    bool fkey_line_ = true;
    uint8_t attribute_ = text::kNormalWhite;
    int saved_column_ = 0;
    int saved_row_ = 0;

    State state_ = State::Text;
    uint8_t lead_ = 0;            // a Shift-JIS lead byte waiting for its second byte; 0 for none
    uint8_t private_marker_ = 0;  // '>' '?' '=' '<' right after ESC "["
    int params_[kMaxParams] = {};
    bool param_given_[kMaxParams] = {};
    int param_count_ = 0;  // parameters begun so far
    uint8_t eq_row_ = 0;
};

}  // namespace pc98
