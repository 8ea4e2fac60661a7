/*
 * Saves a composed frame as a PNG named after the current local time. save_screenshot picks the
 * name, makes the folder if one is given, and hands the full path to write_frame_png, which
 * converts the pixels row by row through libpng. It returns the bare file name, without the
 * folder, and only once the file has been written and closed.
 */
#include "host/screenshot_file.h"

#include <png.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

namespace host {

std::string screenshot_name() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    char name[64];
    std::snprintf(name, sizeof name, "seisenda-%04d%02d%02d-%02d%02d%02d-%03d.png",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, ms);
    return name;
}

bool write_frame_png(const Frame& frame, const std::string& path) {
    // Checked before the file is opened, so a frame of the wrong size neither truncates an
    // existing file nor lets the row loop read past the pixels.
    if (frame.size() != size_t(kFrameWidth) * kFrameHeight) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // read again after a libpng error jumps back
    // Built before setjmp, so a jump back from libpng does not skip its destructor.
    std::vector<uint8_t> row(size_t(kFrameWidth) * 3);
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, kFrameWidth, kFrameHeight, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kFrameHeight; ++y) {
            const uint32_t* src = frame.data() + size_t(y) * kFrameWidth;
            for (int x = 0; x < kFrameWidth; ++x) {
                // Red sits in bits 16 to 23, and the casts drop whatever is above each byte:
                // 0x00FF8040 becomes FF, 80, 40.
                row[size_t(x) * 3 + 0] = uint8_t(src[x] >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(src[x] >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(src[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return std::fclose(f) == 0 && ok;
}

}  // namespace host

namespace host {

std::optional<std::string> save_screenshot(const Frame& frame, const std::string& folder) {
    const std::string name = screenshot_name();
    std::string path = name;
    if (!folder.empty()) {
        std::error_code ec;
        // A failure here is not reported by itself; opening the file in the missing folder then
        // fails.
        std::filesystem::create_directories(folder, ec);
        path = (std::filesystem::path(folder) / name).string();
    }
    if (!write_frame_png(frame, path)) return std::nullopt;
    return name;
}

}  // namespace host
