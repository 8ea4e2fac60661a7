#include "host/window/icon.h"

#include <algorithm>

namespace host {

namespace {

struct Shape {
    int x0, y0, x1, y1;  // on the grid of 16, end exclusive
    uint32_t rgb;
};

// The digital colours the game draws with.
constexpr uint32_t kBlue = 0x0000FF, kMagenta = 0xFF00FF, kYellow = 0xFFFF00, kRed = 0xFF0000,
                   kWhite = 0xFFFFFF, kGrey = 0x404040;

constexpr Shape kScene[] = {
    {0, 0, 16, 16, 0x000000},  // the field
    {0, 0, 16, 1, kGrey},      // an edge, so the icon shows on a black panel too
    {0, 15, 16, 16, kGrey},   {0, 0, 1, 16, kGrey},
    {15, 0, 16, 16, kGrey},   {3, 2, 13, 3, kMagenta},  // the magenta line across the top
    {1, 3, 7, 6, kBlue},                                // the left block
    {9, 3, 15, 6, kBlue},                               // the right block
    {7, 4, 9, 5, kMagenta},                             // between them, the ellipse's magenta edge
    {4, 5, 6, 6, 0x000000},                             // a bite the ball took
    {1, 7, 4, 8, kYellow},                              // the yellow bar
    {9, 9, 11, 11, kRed},                               // the ball
    {4, 13, 12, 14, kWhite},                            // the paddle
};

}  // namespace

std::vector<uint32_t> icon_pixels(int size) {
    size = std::max(size, 1);
    std::vector<uint32_t> px(size_t(size) * size_t(size), 0xFF000000);
    auto at = [size](int grid) { return (grid * size + 8) / 16; };
    for (const Shape& s : kScene) {
        // Never thinner than a pixel: the 16-pixel icon is the grid itself.
        const int x0 = at(s.x0), y0 = at(s.y0);
        const int x1 = std::max(at(s.x1), x0 + 1), y1 = std::max(at(s.y1), y0 + 1);
        for (int y = y0; y < std::min(y1, size); ++y)
            for (int x = x0; x < std::min(x1, size); ++x)
                px[size_t(y) * size_t(size) + size_t(x)] = 0xFF000000 | s.rgb;
    }
    return px;
}

}  // namespace host
