// The frame's PNG through stb's writer, where libpng is not to be had (the Windows build):
// the same 8-bit RGB picture, its bytes compressed otherwise, its pixels the same.
#include "host/base/image_files.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace host {

bool write_png(std::FILE* f, const pc98::Frame& frame) {
    if (frame.size() != size_t(pc98::kFrameWidth) * pc98::kFrameHeight) return false;
    std::vector<uint8_t> rgb(frame.size() * 3);
    for (size_t i = 0; i < frame.size(); ++i) {
        rgb[i * 3] = uint8_t(frame.data()[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(frame.data()[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(frame.data()[i]);
    }
    struct Sink {
        std::FILE* f;
        bool ok = true;
    } sink{f};
    const auto put = [](void* context, void* data, int size) {
        auto* s = static_cast<Sink*>(context);
        if (s->ok && std::fwrite(data, 1, size_t(size), s->f) != size_t(size)) s->ok = false;
    };
    if (!stbi_write_png_to_func(put, &sink, pc98::kFrameWidth, pc98::kFrameHeight, 3, rgb.data(),
                                pc98::kFrameWidth * 3))
        return false;
    return sink.ok;
}

}  // namespace host
