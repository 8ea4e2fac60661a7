// The headless run's pictures: the composed frame as PNG, the graphics screen's colour
// codes as a binary PGM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc98/frame.h"

namespace host {

// An 8-bit RGB PNG of the 640 x 400 frame. False (with errno's story lost) when it cannot
// be written.
bool write_png(const std::string& path, const pc98::Frame& frame);

// P5, 640 wide, rows = codes.size() / 640, maximum value 15: one byte a pixel.
bool write_pgm(const std::string& path, const std::vector<uint8_t>& codes);

}  // namespace host
