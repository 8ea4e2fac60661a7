/*
 * Turns checked arguments into console escape sequences. The range tests come before any output,
 * and no position or colour is remembered, so each accepted call sends its whole sequence again.
 */
#include "text/console_control.h"

#include "gfx/lio.h"
#include "gfx/lio_gate.h"
#include "machine/services.h"

namespace prog {

// Moves blue, red, green from bits 0, 1, 2 to SGR's bits 2, 0, 1: colour 3 (blue and red) gives
// '5'.
const char color_digits[8] = {'0', '4', '1', '5', '2', '6', '3', '7'};

namespace {

// Each switch's base letter: 'h' sets the console mode (hides), 'h' + 4 = 'l' resets it (shows).
uint8_t cursor_switch_letter = 'h';
uint8_t fkey_switch_letter = 'h';

}  // namespace

int16_t txt_locate(int16_t column, int16_t row) {
    if (column < 0 || column > 79 || row < 0 || row > 24) return -1;
    // The sequence takes the row first and counts from 1: column 79, row 24 sends "25;80".
    svc::printf("\x1b[%d;%dH", row + 1, column + 1);
    return 1;
}

int16_t txt_color(int16_t kind, int16_t colour) {
    if (kind < 0 || kind > 2 || colour < 0 || colour > 7) return -1;
    // Clears earlier attributes; otherwise reverse or blinking would carry over into a normal
    // colour.
    svc::printf("\x1b[m");
    char digit = color_digits[colour];
    switch (kind) {
        case 0: svc::printf("\x1b[3%cm", digit); break;
        case 1: svc::printf("\x1b[4%cm", digit); break;
        case 2: svc::printf("\x1b[5;3%cm", digit); break;
    }
    return 1;
}

int16_t txt_cursor(int16_t state) {
    if (state < 0 || state > 1) return -1;
    svc::printf("\x1b[>5%c", char(cursor_switch_letter + 4 * state));
    return 1;
}

int16_t txt_fkey_line(int16_t state) {
    if (state < 0 || state > 1) return -1;
    svc::printf("\x1b[>1%c", char(fkey_switch_letter + 4 * state));
    return 1;
}

void cls(int16_t mode) {
    if (mode == 1 || mode == 3) svc::printf("\x1b*");
    // Needs lio_init to have succeeded first; mode 1 does not.
    if (mode == 2 || mode == 3) lio_call(LIO_CLS);
}

}  // namespace prog
