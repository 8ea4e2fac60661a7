// The frame's PNG through libpng.
#include <png.h>

#include "host/base/image_files.h"

namespace host {

bool write_png(std::FILE* f, const pc98::Frame& frame) {
    // The row loop reads width times height pixels straight from the frame's data, so any other
    // size is refused before libpng starts.
    if (frame.size() != size_t(pc98::kFrameWidth) * pc98::kFrameHeight) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Made before setjmp: a libpng error jumps back there, and a vector constructed after that
    // point would be left without its destructor run.
    std::vector<uint8_t> row(size_t(pc98::kFrameWidth) * 3);
    // Zero on the first pass; an error in a later libpng call returns here with a nonzero value,
    // and both structs are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, pc98::kFrameWidth, pc98::kFrameHeight, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pc98::kFrameHeight; ++y) {
        const uint32_t* px = frame.data() + size_t(y) * pc98::kFrameWidth;
        for (int x = 0; x < pc98::kFrameWidth; ++x) {
            // A pixel of 0x123456 goes out as the bytes 12, 34, 56.
            row[size_t(x) * 3] = uint8_t(px[x] >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(px[x] >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(px[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace host
