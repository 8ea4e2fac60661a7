// The window as the player left it (size, place, full screen), kept between runs in a small
// file of "name = value" lines. It is only a convenience: a missing or damaged file gives the
// usual first window, never an error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/media/letterbox.h"

namespace host {

struct WindowState {
    int x = 0, y = 0;  // the window's place on the desktop, in points
    int w = 0, h = 0;  // its size when not full screen, in points
    bool fullscreen = false;
    bool four_three = false;  // the aspect the size is for
};

// The file of the window kept for an aspect, from the usual place (window_state_path()):
// that for 16:10, with "-4x3" after it for 4:3, so that each aspect keeps its own window.
std::string window_state_file(const std::string& base, bool four_three);

// The state in the file, or nothing when it is missing or anything in it is off (a size
// smaller than min_w x min_h or beyond 16384, a line that is not a number, no aspect).
std::optional<WindowState> read_window_state(const std::string& path, int min_w, int min_h);

// Writes the file whole, or leaves the old one (through a temporary and a rename), making
// its folder first; false when it cannot.
bool write_window_state(const std::string& path, const WindowState& s);

// A display's usable area on the desktop, in points.
struct DisplayArea {
    int x, y, w, h;
};

// Whether a window at x, y (its frame's top left) and w wide has its top, where the window
// manager's title bar is, on one of `displays` far enough to be taken and moved: a window
// kept on a display that has gone is not. With no displays known, every place is.
bool place_on_a_display(int x, int y, int w, const std::vector<DisplayArea>& displays);

// Where and how large the first window opens, in a usable desktop area of uw x uh points:
// the size and place kept from the last run when there is one for this aspect (a chosen
// multiple sizes the window itself, keeping only the place; a place on no display is
// dropped, and the window centred), else initial_window(), centred. A kept size larger than
// the display it comes back on (or, centred, the usable area) gives initial_window()'s for
// that display instead, and a kept place is moved in so that the whole window is on its
// display. Full screen when asked for or kept.
struct FirstWindow {
    int w, h;
    bool placed;  // x, y hold the kept place; else centred
    int x, y;
    bool fullscreen;
};
FirstWindow first_window(const Scaling& s, int uw, int uh, const std::optional<WindowState>& kept,
                         bool fullscreen, const std::vector<DisplayArea>& displays = {});

}  // namespace host
