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
    if (seen != 6 || s.w < min_w || s.h < min_h || s.w > kMost || s.h > kMost) return std::nullopt;
    return s;
}

bool write_window_state(const std::string& path, const WindowState& s) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temp = path + ".new";
    {
        std::ofstream f(temp, std::ios::trunc);
        f << "# seisenda's window as it was left; remember_window = false stops this\n"
          << "x = " << s.x << "\ny = " << s.y << "\nwidth = " << s.w << "\nheight = " << s.h
          << "\nfullscreen = " << (s.fullscreen ? "true" : "false")
          << "\naspect = " << (s.four_three ? "4:3" : "16:10") << "\n";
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

bool place_on_a_display(int x, int y, int w, const std::vector<DisplayArea>& displays) {
    constexpr int kGrip = 64;     // of the title bar's width, to take it by
    constexpr int kTitle = 32;    // its height, which must be below the display's top edge
    constexpr int kOverTop = 16;  // how far a frame may stand over the top (its shadow)
    if (displays.empty()) return true;
    for (const DisplayArea& d : displays) {
        const int across = std::min(x + w, d.x + d.w) - std::max(x, d.x);
        if (across >= std::min(kGrip, w) && y >= d.y - kOverTop && y <= d.y + d.h - kTitle)
            return true;
    }
    return false;
}

FirstWindow first_window(const Scaling& s, int uw, int uh, const std::optional<WindowState>& kept,
                         bool fullscreen, const std::vector<DisplayArea>& displays) {
    const WindowSize fresh = initial_window(s, uw, uh);
    if (!kept || kept->four_three != s.four_three)
        return {fresh.w, fresh.h, false, 0, 0, fullscreen};
    const bool sized = s.mode != ScaleMode::Multiple;
    const int w = sized ? kept->w : fresh.w, h = sized ? kept->h : fresh.h;
    return {w,       h,       place_on_a_display(kept->x, kept->y, w, displays),
            kept->x, kept->y, fullscreen || kept->fullscreen};
}

}  // namespace host
