// The composed 640 x 400 frame, shared by snapshots and the window: the graphics planes
// through the palette in the mode the program set (a 200-line mode doubled), and the text
// screen over them (black text background transparent), with blink from virtual time, the
// cursor when shown and the function-key line when it is on.
#pragma once

#include <cstdint>
#include <vector>

namespace pc98 {
class Machine;
}

namespace host {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 400;

// Pixels as 0x00RRGGBB, row by row, kFrameWidth * kFrameHeight of them.
using Frame = std::vector<uint32_t>;

void compose_frame(const pc98::Machine& m, Frame& out);

}  // namespace host
