// FNV-1a, 64 bits, of bytes and their count: enough to tell any changed output from a kept
// one, written as "HASH COUNT" (sixteen hex digits, then the bytes in decimal).
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace testing_support {

struct Digest {
    uint64_t h = 0xcbf29ce484222325ull;
    uint64_t bytes = 0;
    void add(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
        bytes += n;
    }
    std::string text() const {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%016" PRIx64 " %" PRIu64, h, bytes);
        return buf;
    }
};

}  // namespace testing_support
