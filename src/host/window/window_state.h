// The window as the player left it (size, place, full screen), kept between runs in a small
// file of "name = value" lines. It is only a convenience: a missing or damaged file gives the
// usual first window, never an error.
#pragma once

#include <optional>
#include <string>

#include "host/letterbox.h"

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

// Where and how large the first window opens, in a usable desktop area of uw x uh points:
// the size and place kept from the last run when there is one (a chosen multiple sizes the
// window itself, keeping only the place), else initial_window(), centred. Full screen when
// asked for or kept.
struct FirstWindow {
    int w, h;
    bool placed;  // x, y hold the kept place; else centred
    int x, y;
    bool fullscreen;
};
FirstWindow first_window(const Scaling& s, int uw, int uh, const std::optional<WindowState>& kept,
                         bool fullscreen);

}  // namespace host
