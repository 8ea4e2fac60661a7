#include "host/window/window_state.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/base/numbers.h"
#include "host/options/settings_file.h"

namespace host {

std::optional<WindowState> read_window_state(const std::string& path, int min_w, int min_h) {
    SettingsFile file;
    if (read_settings(path, false, file) || file.options.empty()) return std::nullopt;
    WindowState s;
    int seen = 0;
    for (const SettingsLine& l : file.options) {
        if (l.key == "aspect") {
            if (l.value != "16:10" && l.value != "4:3") return std::nullopt;
            s.four_three = l.value == "4:3";
            ++seen;
            continue;
        }
        if (l.key == "fullscreen") {
            if (l.value != "true" && l.value != "false") return std::nullopt;
            s.fullscreen = l.value == "true";
            ++seen;
            continue;
        }
        // An unknown key leaves this null, which refuses the whole file below. Negative numbers
        // pass, since a display may lie left of or above the main one; the bounds keep the cast to
        // int in range.
        int* field = l.key == "x"        ? &s.x
                     : l.key == "y"      ? &s.y
                     : l.key == "width"  ? &s.w
                     : l.key == "height" ? &s.h
                                         : nullptr;
        const auto v = parse_integer(l.value);
        if (!field || !v || *v < -100000 || *v > 100000) return std::nullopt;
        *field = int(*v);
        ++seen;
    }
    constexpr int kMost = 16384;
    // Six is the number of settings write_window_state puts out, so a file cut short is refused.
    if (seen != 6 || s.w < min_w || s.h < min_h || s.w > kMost || s.h > kMost) return std::nullopt;
    return s;
}

bool write_window_state(const std::string& path, const WindowState& s) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error is not looked at here: without the folder the stream below cannot open, and the
    // test of `f` catches that.
    fs::create_directories(fs::path(path).parent_path(), ec);
    // Written beside the real file and renamed over it, so a failed write leaves the earlier state
    // whole.
    const std::string temp = path + ".new";
    {
        std::ofstream f(temp, std::ios::trunc);
        f << "# seisenda's window as it was left; remember_window = false stops this\n"
          << "x = " << s.x << "\ny = " << s.y << "\nwidth = " << s.w << "\nheight = " << s.h
          << "\nfullscreen = " << (s.fullscreen ? "true" : "false")
          << "\naspect = " << (s.four_three ? "4:3" : "16:10") << "\n";
        // Buffered text may fail only on its way to the disk; flushing first lets the test see it.
        f.flush();
        if (!f) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

std::string window_state_file(const std::string& base, bool four_three) {
    return base.empty() || !four_three ? base : base + "-4x3";
}

namespace {

constexpr int kTitle = 32;  // the title bar's height, which must be below a display's top edge

// The display whose area holds the title bar of a window at x, y and w wide, far enough to
// be taken and moved; none when it is on none of them.
const DisplayArea* display_of(int x, int y, int w, const std::vector<DisplayArea>& displays) {
    constexpr int kGrip = 64;     // of the title bar's width, to take it by
    constexpr int kOverTop = 16;  // how far a frame may stand over the top (its shadow)
    for (const DisplayArea& d : displays) {
        const int across = std::min(x + w, d.x + d.w) - std::max(x, d.x);
        if (across >= std::min(kGrip, w) && y >= d.y - kOverTop && y <= d.y + d.h - kTitle)
            return &d;
    }
    return nullptr;
}

}  // namespace

bool place_on_a_display(int x, int y, int w, const std::vector<DisplayArea>& displays) {
    return displays.empty() || display_of(x, y, w, displays);
}

FirstWindow first_window(const Scaling& s, int uw, int uh, const std::optional<WindowState>& kept,
                         bool fullscreen, const std::vector<DisplayArea>& displays) {
    const WindowSize fresh = initial_window(s, uw, uh);
    if (!kept || kept->four_three != s.four_three)
        return {fresh.w, fresh.h, false, 0, 0, fullscreen};
    // The display the window comes back on, or the usable area it is centred in.
    const DisplayArea* on = display_of(kept->x, kept->y, kept->w, displays);
    const bool placed = on || displays.empty();
    const DisplayArea area = on ? *on : DisplayArea{0, 0, uw, uh};
    // A size kept from a larger display than this one is not the player's choice here: the
    // window that fits, as a first run's.
    const WindowSize fits = initial_window(s, area.w, area.h);
    const bool sized = s.mode != ScaleMode::Multiple;
    const bool too_large = kept->w > fits.w || kept->h > fits.h;
    const int w = sized && !too_large ? kept->w : fits.w,
              h = sized && !too_large ? kept->h : fits.h;
    // The whole window on its display: moved in from an edge it would stand over.
    int x = kept->x, y = kept->y;
    if (on) {
        constexpr int kBorder = 64 - kTitle;  // the frame's borders, of initial_window's allowance
        x = std::max(on->x, std::min(x, on->x + on->w - w - kBorder));
        y = std::max(on->y, std::min(y, on->y + on->h - h - kTitle - kBorder));
    }
    return {w, h, placed, x, y, fullscreen || kept->fullscreen};
}

}  // namespace host
