#include "host/window/window_state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/numbers.h"
#include "host/settings_file.h"

namespace host {

std::optional<WindowState> read_window_state(const std::string& path, int min_w, int min_h) {
    SettingsFile file;
    if (read_settings(path, false, file) || file.options.empty()) return std::nullopt;
    WindowState s;
    int seen = 0;
    for (const SettingsLine& l : file.options) {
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
    if (seen != 5 || s.w < min_w || s.h < min_h || s.w > kMost || s.h > kMost) return std::nullopt;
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
          << "\nfullscreen = " << (s.fullscreen ? "true" : "false") << "\n";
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

FirstWindow first_window(const Scaling& s, int uw, int uh, const std::optional<WindowState>& kept,
                         bool fullscreen) {
    const WindowSize fresh = initial_window(s, uw, uh);
    if (!kept) return {fresh.w, fresh.h, false, 0, 0, fullscreen};
    const bool sized = s.mode != ScaleMode::Multiple;
    return {sized ? kept->w : fresh.w,     sized ? kept->h : fresh.h, true, kept->x, kept->y,
            fullscreen || kept->fullscreen};
}

}  // namespace host
