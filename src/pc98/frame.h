// The display's composer: the 640 x 400 frame every host shows and snaps, the graphics planes
// through the palette in the mode the program set (a 200-line mode doubled), and the text
// screen over them (black text background transparent), with blink from virtual time, the
// cursor when shown and the function-key line when it is on.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "pc98/display.h"
#include "pc98/graphics_rom.h"

namespace pc98 {

class DisplayChanges;
class Machine;

// Pixels as 0x00RRGGBB, row by row, kFrameWidth * kFrameHeight of them.
using Frame = std::vector<uint32_t>;

// Composes the frame as the monitor shows it at the machine's virtual time; `out` is resized
// to kFrameWidth * kFrameHeight.
void compose_frame(const Machine& m, Frame& out);

// A set of the frame's pixel rows, 0 at the top.
using FrameRows = std::bitset<kFrameHeight>;

// The graphics planes as they were at one moment (blue, red, green, intensity, 32000 bytes
// each), for the phosphor's glow.
struct Planes {
    int lines = 0;  // the line mode then: 200 or 400
    std::vector<uint8_t> bytes;
};
Planes planes_of(const Machine& m);
// The same into `into`, whose buffer is reused (a frame loop takes one every frame).
void copy_planes(const Machine& m, Planes& into);

// Composes only `rows` of `out`, which holds the frame as composed before: the rest of it
// stays. An `out` that is not a whole frame yet is composed whole.
//
// With `glow`, the picture has a CRT phosphor's persistence: a graphics pixel that is black
// (colour code 0) now but was lit in `glow` (the planes one monitor frame earlier) shows the
// colour it had then, through today's palette. The play loop erases the paddle and draws it
// again a step on, so at any one moment it is gone about a third of the time; a monitor still
// shows it. Text is drawn over the graphics as always; a glow of another line mode is ignored.
void compose_rows(const Machine& m, Frame& out, const FrameRows& rows,
                  const Planes* glow = nullptr);
// The whole frame, with the glow as compose_rows has it.
void compose_frame(const Machine& m, Frame& out, const Planes* glow);

// The frame rows that the machine's display marks cover, in its line mode now: a graphics
// line is one row (two in a 200-line mode), a text row sixteen, "all" every row.
FrameRows rows_of(const DisplayChanges& changes, const Machine& m);
// The same for the graphics lines (and "all") alone: the rows whose glow the marks change.
FrameRows graphics_rows_of(const DisplayChanges& changes, const Machine& m);

// The frame rows that change when the blink phase does: text rows with a shown blinking
// cell, and the cursor's row while the cursor is shown.
FrameRows blinking_rows(const Machine& m);

// The graphics screen alone as colour codes 0-15, one byte a pixel, 640 a row, as many rows
// as the mode has (200 or 400).
std::vector<uint8_t> graphics_codes(const Machine& m);

// The 0x00RRGGBB of a text colour code 0-7: the machine's digital colours.
constexpr uint32_t text_rgb(uint8_t code) { return digital_rgb(code); }

}  // namespace pc98
