// The window's screenshot key: the composed frame as a PNG in the current folder.
#pragma once

#include <string>

#include "host/frame.h"

namespace host {

// A file name that says when: seisenda-YYYYMMDD-HHMMSS-mmm.png (local time, milliseconds).
std::string screenshot_name();

// Writes the frame as an 8-bit RGB PNG; false when the file cannot be written.
bool write_frame_png(const Frame& frame, const std::string& path);

}  // namespace host
