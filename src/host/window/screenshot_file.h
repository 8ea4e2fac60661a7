// The window's screenshot key: the composed frame as a PNG in the current folder.
#pragma once

#include <optional>
#include <string>

#include "pc98/frame.h"

namespace host {

// A file name that says when: seisenda-YYYYMMDD-HHMMSS-mmm.png (local time, milliseconds).
std::string screenshot_name();

// Writes the frame as an 8-bit RGB PNG (the headless snapshots' writer, write_png); false when
// the file cannot be written.
bool write_frame_png(const pc98::Frame& frame, const std::string& path);

// Saves the frame under screenshot_name() in `folder` (made when missing; empty: the current
// folder, where the program was started). Returns the file's name, or nothing when it could
// not be written.
std::optional<std::string> save_screenshot(const pc98::Frame& frame, const std::string& folder);

}  // namespace host
