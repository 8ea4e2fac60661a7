// The headless run's pictures: the composed frame as PNG, the graphics screen's colour
// codes as a binary PGM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc98/frame.h"

namespace host {

class PlacedOutputs;

// An 8-bit RGB PNG of the 640 x 400 frame, into an open file. False when it could not be
// written (errno set where the system said why).
bool write_png(std::FILE* f, const pc98::Frame& frame);

// P5, 640 wide, rows = codes.size() / 640, maximum value 15: one byte a pixel.
bool write_pgm(std::FILE* f, const std::vector<uint8_t>& codes);

// The same as a file, whole or not at all (write_output): through a temporary handed to
// `outputs`, or renamed into place at once without any. False (errno set) when it cannot be
// written; the old file is then as it was.
bool write_png(const std::string& path, const pc98::Frame& frame, PlacedOutputs* outputs = nullptr);
bool write_pgm(const std::string& path, const std::vector<uint8_t>& codes,
               PlacedOutputs* outputs = nullptr);

}  // namespace host
