// The program's icon for the page's build: the same scene the window and the desktop icons
// show, drawn at any size for web/icon_files.mjs, which writes the page's PNG icons and its
// favicon from it.
#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "host/window/icon.h"

// A size x size picture as 0xAARRGGBB words, valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* site_icon(int size) {
    static std::vector<uint32_t> pixels;
    pixels = host::icon_pixels(size);
    return pixels.data();
}
