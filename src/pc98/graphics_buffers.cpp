// The graphics ROM's screen-area copies: ABh (screen area to buffer) and ACh (buffer to
// screen).
//
// The buffer holds an image: word 0 its width and word 2 its height in pixels, then the
// blue, red, green and intensity planes one after another, each `height` rows of
// (width + 7) / 8 bytes with the leftmost pixel in the most significant bit, as the screen's
// own planes are laid out. The length in the block is the buffer's size in bytes; it is cut
// further at the end of the buffer's 64 KiB segment. A copy that does not fit is refused
// whole (AX = kFailed) and touches nothing, so no half image is ever left behind.
#include <algorithm>
#include <vector>

#include "pc98/graphics_rom.h"
#include "pc98/machine.h"

namespace pc98 {

namespace {

constexpr uint32_t kHeaderBytes = 4;

uint64_t image_bytes(uint64_t width, uint64_t height) {
    return kHeaderBytes + 4 * height * ((width + 7) / 8);
}

// ACh's modes: how an image pixel combines with the screen pixel under it.
uint8_t combine(uint16_t mode, uint8_t screen, uint8_t image) {
    switch (mode) {
        case 0: return image;                   // replace
        case 1: return uint8_t(~image & 0x0F);  // replace with the inverse
        case 2: return uint8_t(screen | image);
        case 3: return uint8_t(screen & image);
        default: return uint8_t(screen ^ image);  // 4
    }
}
constexpr uint16_t kModes = 5;

}  // namespace

// ABh: words 0, 2 and 4, 6 the device corners (in either order), bytes 8-9 the buffer's
// offset and 10-11 its segment, 12-13 its length. Pixels off the screen are stored as 0.
void GraphicsRom::get(Regs& r) {
    int64_t x1 = block_s16(r, 0), y1 = block_s16(r, 2);
    int64_t x2 = block_s16(r, 4), y2 = block_s16(r, 6);
    uint16_t off = block16(r, 8), seg = block16(r, 10), length = block16(r, 12);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    uint64_t width = uint64_t(x2 - x1 + 1), height = uint64_t(y2 - y1 + 1);
    uint64_t need = image_bytes(width, height);
    if (width > 0xFFFF || height > 0xFFFF ||
        need > m_->memory().segment_span(seg, off, length).size()) {
        r.ax = kFailed;
        return;
    }
    std::vector<uint8_t> image(size_t(need), 0);
    image[0] = uint8_t(width);
    image[1] = uint8_t(width >> 8);
    image[2] = uint8_t(height);
    image[3] = uint8_t(height >> 8);
    size_t row_bytes = size_t((width + 7) / 8), plane_bytes = size_t(height) * row_bytes;
    for (uint64_t j = 0; j < height; ++j) {
        int64_t y = y1 + int64_t(j);
        if (y < 0 || y >= height_) continue;
        for (uint64_t i = 0; i < width; ++i) {
            int64_t x = x1 + int64_t(i);
            if (x < 0 || x >= kWidth) continue;
            uint8_t code = pixel(int(x), int(y));
            size_t at = kHeaderBytes + size_t(j) * row_bytes + size_t(i / 8);
            for (int p = 0; p < 4; ++p)
                if (code >> p & 1) image[at + size_t(p) * plane_bytes] |= uint8_t(0x80 >> (i & 7));
        }
    }
    // Byte by byte through the memory: the whole image lies within the segment (checked).
    for (size_t i = 0; i < image.size(); ++i) m_->memory().write8(seg, uint16_t(off + i), image[i]);
    charge_pixels(int64_t(width * height));
    r.ax = kDone;
}

// ACh: words 0, 2 the device point for the image's top left corner, bytes 4-5 the buffer's
// offset and 6-7 its segment, 8-9 its length, 10-11 the mode: 0 replace, 1 replace with
// the inverse colour code, 2 OR, 3 AND, 4 XOR with the screen. Drawn within the view port.
void GraphicsRom::put(Regs& r) {
    int64_t x0 = block_s16(r, 0), y0 = block_s16(r, 2);
    uint16_t off = block16(r, 4), seg = block16(r, 6), length = block16(r, 8);
    uint16_t mode = block16(r, 10);
    auto buffer = m_->memory().segment_span(seg, off, length);
    if (mode >= kModes || buffer.size() < kHeaderBytes) {
        r.ax = kFailed;
        return;
    }
    uint64_t width = uint64_t(buffer[0] | buffer[1] << 8);
    uint64_t height = uint64_t(buffer[2] | buffer[3] << 8);
    if (image_bytes(width, height) > buffer.size()) {
        r.ax = kFailed;
        return;
    }
    // A copy first: the buffer may lie in the planes it is drawn onto.
    std::vector<uint8_t> image(buffer.begin(),
                               buffer.begin() + ptrdiff_t(image_bytes(width, height)));
    size_t row_bytes = size_t((width + 7) / 8), plane_bytes = size_t(height) * row_bytes;
    Rect c = clip();
    int64_t drawn = 0;
    int64_t j_first = std::max<int64_t>(0, c.y1 - y0),
            j_last = std::min<int64_t>(int64_t(height) - 1, c.y2 - y0);
    int64_t i_first = std::max<int64_t>(0, c.x1 - x0),
            i_last = std::min<int64_t>(int64_t(width) - 1, c.x2 - x0);
    for (int64_t j = j_first; j <= j_last; ++j) {
        for (int64_t i = i_first; i <= i_last; ++i) {
            size_t at = kHeaderBytes + size_t(j) * row_bytes + size_t(i / 8);
            uint8_t bit = uint8_t(0x80 >> (i & 7)), code = 0;
            for (int p = 0; p < 4; ++p)
                if (image[at + size_t(p) * plane_bytes] & bit) code = uint8_t(code | 1 << p);
            int x = int(x0 + i), y = int(y0 + j);
            set_pixel(x, y, combine(mode, pixel(x, y), code));
            ++drawn;
        }
    }
    charge_pixels(drawn);
    r.ax = kDone;
}

}  // namespace pc98
