// A PNG's pixels as 8-bit RGB, read by libpng (on Windows, which has no libpng here, by
// stb_image): the picture's own bytes, whatever a writer's compression made of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#ifdef _WIN32
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#else
#include <png.h>
#endif

namespace testing_support {

struct RgbPixels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // three bytes a pixel, rows top first
};

inline std::optional<RgbPixels> read_png_rgb(const std::filesystem::path& path) {
    RgbPixels out;
#ifdef _WIN32
    int w = 0, h = 0, channels = 0;
    uint8_t* data = stbi_load(path.string().c_str(), &w, &h, &channels, 3);
    if (!data) return std::nullopt;
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.rgb.assign(data, data + size_t(w) * size_t(h) * 3);
    stbi_image_free(data);
#else
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return std::nullopt;
    out.width = image.width;
    out.height = image.height;
#endif
    return out;
}

// The same pixels as 0x00RRGGBB words, rows top first (a composed frame's form); empty when
// the file cannot be read.
inline std::vector<uint32_t> read_png_xrgb(const std::filesystem::path& path) {
    const auto image = read_png_rgb(path);
    if (!image) return {};
    const std::vector<uint8_t>& rgb = image->rgb;
    std::vector<uint32_t> out(rgb.size() / 3);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
    return out;
}

}  // namespace testing_support
