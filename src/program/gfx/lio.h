// The graphics ROM (LIO) as the program sees it: where its entry table lies and which
// software interrupt runs which routine.
#pragma once

#include <cstdint>

namespace prog {

constexpr uint16_t LIO_ROM_SEG = 0xF990;      // the ROM's segment
constexpr uint16_t LIO_ENTRY_TABLE = 0x0006;  // entry i (4 bytes) serves interrupt A0h + i
constexpr uint16_t LIO_CE_ENTRY = 0x0046;     // entry 16 serves interrupt CEh
constexpr int LIO_ENTRIES = 16;
constexpr uint16_t LIO_WORK_BYTES = 5120;  // 1400h: parameter block and the ROM's work

constexpr int LIO_INIT = 0xA0;    // initialise
constexpr int LIO_SCREEN = 0xA1;  // screen mode
constexpr int LIO_VIEW = 0xA2;    // view port
constexpr int LIO_COLOR1 = 0xA3;  // colour set-up
constexpr int LIO_COLOR2 = 0xA4;  // palette entry
constexpr int LIO_CLS = 0xA5;     // clear the graphics screen
constexpr int LIO_PSET = 0xA6;    // plot a point
constexpr int LIO_LINE = 0xA7;    // line, box, filled box
constexpr int LIO_CIRCLE = 0xA8;  // circle or ellipse
constexpr int LIO_PAINT = 0xA9;   // flood fill
constexpr int LIO_GET = 0xAB;     // screen area to buffer
constexpr int LIO_PUT = 0xAC;     // buffer to screen
constexpr int LIO_POINT = 0xAF;   // read a pixel: AL = colour code
constexpr int LIO_CE = 0xCE;      // served by entry 16
constexpr int LIO_HOOK = 0xC5;    // the ROM calls it; pointed at a bare return

}  // namespace prog
