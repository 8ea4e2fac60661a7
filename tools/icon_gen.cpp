// Draws the desktop icons at build time: icon_gen DIR SIZE... writes
// DIR/SIZExSIZE/apps/seisenda.png for each size, as the hicolor icon theme lays them out.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/window/icon.h"

namespace {

// Expects at least size * size pixels in px, row by row from the top. Returns false if opening,
// encoding or closing fails; a partly written file may then remain.
bool write_png(const std::string& path, const std::vector<uint32_t>& px, int size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;
    // Allocated before setjmp, so a libpng error that jumps back skips no destructor and the
    // buffer is still freed.
    std::vector<uint8_t> row(size_t(size) * 4);
    // With no error callbacks given, libpng reports a failure by jumping back here with a nonzero
    // value, which skips the block and leaves ok false.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const uint32_t p = px[size_t(y) * size_t(size) + size_t(x)];
                // PNG wants the bytes in R, G, B, A order whatever the host's byte order:
                // 0xFF204060 becomes 20 40 60 FF.
                row[size_t(x) * 4 + 0] = uint8_t(p >> 16);
                row[size_t(x) * 4 + 1] = uint8_t(p >> 8);
                row[size_t(x) * 4 + 2] = uint8_t(p);
                row[size_t(x) * 4 + 3] = uint8_t(p >> 24);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose comes first so the file is closed even after a failed encode, and its result catches
    // buffered data that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: icon_gen DIR SIZE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // atoi gives 0 for text without a leading number, so such an argument is refused here too.
        // Icons already written for earlier sizes stay.
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "icon_gen: bad size %s\n", argv[i]);
            return 2;
        }
        const std::string dir = std::string(argv[1]) + "/" + argv[i] + "x" + argv[i] + "/apps";
        std::filesystem::create_directories(dir);
        if (!write_png(dir + "/seisenda.png", host::icon_pixels(size), size)) {
            std::fprintf(stderr, "icon_gen: cannot write %s/seisenda.png\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
