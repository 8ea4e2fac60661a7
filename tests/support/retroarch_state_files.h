// RetroArch's state files of the libretro core made from a state's bytes, as RetroArch writes
// them (src/host/states/retroarch_state.h says the layout): its container of blocks, and that
// container compressed in zlib chunks.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

inline std::string little_endian(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i) & 0xFF);
    return out;
}

// RetroArch's container of the blocks given (tag, bytes), "END " after them.
inline std::string retroarch_container(
    const std::vector<std::pair<std::string, std::string>>& blocks) {
    std::string out("RASTATE\x01", 8);
    for (const auto& [tag, bytes] : blocks) {
        out += tag + little_endian(bytes.size(), 4) + bytes;
        out.append((8 - bytes.size() % 8) % 8, '\0');
    }
    return out + "END " + little_endian(0, 4);
}

// RetroArch's compressed stream of `plain` in chunks of `chunk` bytes.
inline std::string retroarch_compressed(const std::string& plain, size_t chunk) {
    std::string out =
        std::string("#RZIPv\x01#", 8) + little_endian(chunk, 4) + little_endian(plain.size(), 8);
    for (size_t at = 0; at < plain.size(); at += chunk) {
        const size_t n = std::min(chunk, plain.size() - at);
        uLongf room = compressBound(uLong(n));
        std::string z(room, '\0');
        if (compress(reinterpret_cast<Bytef*>(z.data()), &room,
                     reinterpret_cast<const Bytef*>(plain.data() + at), uLong(n)) != Z_OK)
            throw std::runtime_error("zlib's compress failed");
        z.resize(room);
        out += little_endian(z.size(), 4) + z;
    }
    return out;
}

// A state's text as the libretro core keeps it: the core's own fields and snapshot (here a
// stand-in of the same magic), then the text in a room padded with zeros.
inline std::string core_state_holding(const std::string& text) {
    std::string out = "sssetra1" + std::string(600, '\x5A');
    out[100] = '\0';
    return out + text + std::string(4096 - text.size() % 4096, '\0');
}

// RetroArch's compressed file of the core's state holding `text`, behind an achievements block.
inline std::string retroarch_state_file(const std::string& text) {
    return retroarch_compressed(retroarch_container({{"ACHV", std::string(13, '\x07')},
                                                     {"MEM ", core_state_holding(text)}}),
                                131072);
}

}  // namespace testing_support
