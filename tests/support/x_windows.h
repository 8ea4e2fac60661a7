// What a test sees of the windows on its X server. Xlib's macros take common names (Status,
// None, Bool): include this after every other header.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

namespace testing_support {

// Whether a top-level window is mapped on `display`, waiting up to `seconds` for one.
inline bool window_mapped(const std::string& display, double seconds) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < end) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                XWindowAttributes a{};
                found = XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable;
            }
            if (children) XFree(children);
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(d);
    return found;
}

}  // namespace testing_support
