/*
 * Names a picture by the local clock, makes the folder if one is given, and passes the frame to
 * the PNG writer.
 */
#include "host/window/screenshot_file.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/base/image_files.h"

namespace host {

std::string screenshot_name() {
    using namespace std::chrono;
    // One clock reading feeds both parts, so the milliseconds belong to the second beside them.
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 202401.
    std::snprintf(name, sizeof name, "seisenda-%04d%02d%02d-%02d%02d%02d-%03d.png",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, ms);
    return name;
}

bool write_frame_png(const pc98::Frame& frame, const std::string& path) {
    return write_png(path, frame);
}

}  // namespace host

namespace host {

std::optional<std::string> save_screenshot(const pc98::Frame& frame, const std::string& folder) {
    const std::string name = screenshot_name();
    std::string path = name;
    // With no folder the path stays a bare name, which resolves against the current directory.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        path = (std::filesystem::path(folder) / name).string();
    }
    if (!write_frame_png(frame, path)) return std::nullopt;
    // The name alone, without the folder.
    return name;
}

}  // namespace host
