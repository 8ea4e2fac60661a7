#include "host/states/retroarch_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(SEISENDA_ZLIB)
#define ZLIB_CONST  // the input it reads through a pointer to const
#include <zlib.h>
#endif

namespace host {

namespace {

constexpr std::string_view kContainer("RASTATE\x01", 8);
constexpr std::string_view kCompressed("#RZIPv\x01#", 8);

template <typename T>
T little_endian(std::string_view bytes, size_t at) {
    T v = 0;
    for (size_t i = sizeof(T); i-- > 0;) v = T(v << 8 | uint8_t(bytes[at + i]));
    return v;
}

#if defined(SEISENDA_ZLIB)
// One chunk, a whole zlib stream of at most `room` bytes and at least one, inflated onto the
// end of `out`; false when it is damaged, cut short or gives more.
bool inflate_chunk(std::string_view chunk, size_t room, std::string& out) {
    z_stream z{};
    if (::inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<const Bytef*>(chunk.data());
    z.avail_in = uInt(chunk.size());
    // A step's bytes at a time; one byte past the room is enough to see a stream give more.
    std::vector<Bytef> step(std::min(size_t(64) << 10, room + 1));
    size_t made = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = step.data();
        z.avail_out = uInt(step.size());
        status = ::inflate(&z, Z_NO_FLUSH);
        const size_t got = step.size() - z.avail_out;
        if (got > room - made) {
            status = Z_DATA_ERROR;
            break;
        }
        out.append(reinterpret_cast<const char*>(step.data()), got);
        made += got;
    }
    ::inflateEnd(&z);
    // Z_BUF_ERROR: the chunk ended before its stream did.
    return status == Z_STREAM_END && made > 0;
}
#endif

// RetroArch's compressed stream inflated: the container it holds.
std::optional<std::string> inflated(std::string_view in, size_t most, std::string& why) {
    constexpr size_t kHead = 20;
    if (in.size() < kHead) {
        why = "a compressed RetroArch state cut short in its header";
        return std::nullopt;
    }
    const uint32_t chunk = little_endian<uint32_t>(in, 8);
    const uint64_t whole = little_endian<uint64_t>(in, 12);
    if (chunk == 0 || whole > most) {
        why = "a compressed RetroArch state of " + std::to_string(whole) + " bytes in chunks of " +
              std::to_string(chunk) + ": none this core makes";
        return std::nullopt;
    }
#if defined(SEISENDA_ZLIB)
    // The output grows as the chunks give bytes, never ahead of them: a header's claim alone
    // (a few bytes naming 256 MiB) reserves nothing.
    std::string out;
    size_t at = kHead;
    while (out.size() < whole) {
        if (in.size() - at < 4 || in.size() - at - 4 < little_endian<uint32_t>(in, at)) {
            why = "a compressed RetroArch state cut short";
            return std::nullopt;
        }
        const uint32_t n = little_endian<uint32_t>(in, at);
        const size_t room = size_t(std::min<uint64_t>(chunk, whole - out.size()));
        if (!inflate_chunk(in.substr(at + 4, n), room, out)) {
            why = "a compressed RetroArch state with a damaged chunk";
            return std::nullopt;
        }
        at += 4 + size_t(n);
    }
    return out;
#else
    why = "a compressed RetroArch state, which this build cannot inflate";
    return std::nullopt;
#endif
}

}  // namespace

bool is_retroarch_state(std::string_view bytes) {
    return bytes.substr(0, 8) == kContainer || bytes.substr(0, 8) == kCompressed;
}

std::optional<std::string> retroarch_core_block(std::string_view bytes, size_t most,
                                                std::string& why) {
    std::string plain;
    if (bytes.substr(0, 8) == kCompressed) {
        std::optional<std::string> out = inflated(bytes, most, why);
        if (!out) return std::nullopt;
        plain = std::move(*out);
        bytes = plain;
    }
    if (bytes.substr(0, 8) != kContainer) {
        why = "not a RetroArch state";
        return std::nullopt;
    }
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const std::string_view tag = bytes.substr(at, 4);
        const uint32_t n = little_endian<uint32_t>(bytes, at + 4);
        if (tag == "END ") break;
        if (bytes.size() - at - 8 < n) {
            why = "a RetroArch state cut short";
            return std::nullopt;
        }
        if (tag == "MEM ") return std::string(bytes.substr(at + 8, n));
        at += 8 + ((size_t(n) + 7) & ~size_t(7));
    }
    why = "a RetroArch state with no core's state in it";
    return std::nullopt;
}

}  // namespace host
