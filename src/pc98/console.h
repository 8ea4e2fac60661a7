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
//   A200h:0000  one attribute word a cell; only the low byte exists:
//     bit 0 secret (1 = shown), bit 1 blink, bit 2 reverse, bit 3 underline,
//     bit 4 vertical line, bits 5-7 blue, red, green (colour code = attribute >> 5)
#pragma once

#include <cstdint>
#include <functional>

namespace pc98 {

class Machine;

namespace text {
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr uint8_t kSecret = 0x01;  // set: the character is shown
constexpr uint8_t kBlink = 0x02;
constexpr uint8_t kReverse = 0x04;
constexpr uint8_t kUnderline = 0x08;
constexpr uint8_t kVerticalLine = 0x10;
constexpr uint8_t kNormalWhite = 0xE1;  // white, shown
}  // namespace text

class Console {
public:
    void attach(Machine& m);
    void write(uint8_t byte);

    // ---- state the display reads
    int cursor_column() const { return cursor_column_; }  // 0..79
    int cursor_row() const { return cursor_row_; }        // 0..24
    bool cursor_visible() const { return cursor_visible_; }
    bool function_key_line() const { return fkey_line_; }
    uint8_t attribute() const { return attribute_; }      // the one new characters get

    // Every byte the program writes, raw, before the console interprets it.
    void set_byte_tap(std::function<void(uint8_t)> tap) { tap_ = std::move(tap); }

private:
    Machine* m_ = nullptr;
    std::function<void(uint8_t)> tap_;
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    bool cursor_visible_ = true;
    bool fkey_line_ = true;
    uint8_t attribute_ = text::kNormalWhite;
};

}  // namespace pc98
