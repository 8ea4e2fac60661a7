// The program's icon, drawn from the game's own scene in its own colours: blue and magenta
// blocks, the yellow bar, the red ball and the white paddle on black. The build draws the
// desktop icons with it and the window shows it in its title bar.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// A size x size picture, row by row, as 0xAARRGGBB (fully opaque). Its shapes sit on a grid
// of 16 and are snapped to whole pixels at every size, so small icons stay crisp.
std::vector<uint32_t> icon_pixels(int size);

}  // namespace host
