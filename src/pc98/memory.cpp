/*
 * Allocates the zeroed memory and turns segment:offset requests into spans that are cut short
 * where single-byte accesses would wrap.
 */
#include "pc98/memory.h"

#include <algorithm>

namespace pc98 {

Memory::Memory() : bytes_(kMemorySize, 0) {}

std::span<uint8_t> Memory::segment_span(uint16_t seg, uint16_t off, uint32_t len) {
    uint32_t start = linear(seg, off);
    uint32_t n = std::min<uint32_t>(len, 0x10000u - off);
    // Seg FFFFh, off 0 starts at FFFF0h, so at most 16 bytes remain, whatever `len` asks.
    n = std::min<uint32_t>(n, kMemorySize - start);
    mark_written(start, n);  // what the caller may write
    return {bytes_.data() + start, n};
}

// Marks no blocks as written, since the caller can only read.
std::span<const uint8_t> Memory::segment_span(uint16_t seg, uint16_t off, uint32_t len) const {
    uint32_t start = linear(seg, off);
    uint32_t n = std::min<uint32_t>(len, 0x10000u - off);
    n = std::min<uint32_t>(n, kMemorySize - start);
    return {bytes_.data() + start, n};
}

}  // namespace pc98
