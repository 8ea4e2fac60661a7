// The window as the player left it (size, place, full screen), kept between runs in a small
// file of "name = value" lines. It is only a convenience: a missing or damaged file gives the
// usual first window, never an error.
#pragma once

#include <optional>
#include <string>

namespace host {

struct WindowState {
    int x = 0, y = 0;  // the window's place on the desktop, in points
    int w = 0, h = 0;  // its size when not full screen, in points
    bool fullscreen = false;
};

// The state in the file, or nothing when it is missing or anything in it is off (a size
// smaller than min_w x min_h or beyond 16384, a line that is not a number).
std::optional<WindowState> read_window_state(const std::string& path, int min_w, int min_h);

// Writes the file whole, or leaves the old one (through a temporary and a rename), making
// its folder first; false when it cannot.
bool write_window_state(const std::string& path, const WindowState& s);

}  // namespace host
