// The stand-in PC-9801's real-mode address space: 1 MiB addressed by segment:offset.
#pragma once

#include <array>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "pc98/display_changes.h"
#include "pc98/memory_map.h"

namespace pc98 {

static_assert(std::endian::native == std::endian::little, "words are read as the x86 stores them");

class Memory {
public:
    Memory();

    uint8_t read8(uint16_t seg, uint16_t off) const { return bytes_[linear(seg, off)]; }
    // A word at offset FFFFh takes its high byte from offset 0 of the same segment.
    // One load where the word lies in one piece (the host is little-endian, as the x86 is);
    // a word that wraps is read a byte at a time.
    uint16_t read16(uint16_t seg, uint16_t off) const {
        const uint32_t a = linear(seg, off);
        if (off != 0xFFFF && a != kMemorySize - 1) [[likely]] {
            uint16_t v;
            std::memcpy(&v, bytes_.data() + a, sizeof v);
            return v;
        }
        return uint16_t(read8(seg, off) | (read8(seg, uint16_t(off + 1)) << 8));
    }
    void write8(uint16_t seg, uint16_t off, uint8_t v) {
        uint32_t a = linear(seg, off);
        bytes_[a] = v;
        mark_written(a);
        if (a < kVectorTableBytes && vector_watch_) vector_watch_(a);
        if (a >= DisplayChanges::kFirstAddress) display_changes_.mark_address(a);
    }
    void write16(uint16_t seg, uint16_t off, uint16_t v) {
        uint32_t a = linear(seg, off);
        bytes_[a] = uint8_t(v);
        const uint32_t a1 = linear(seg, uint16_t(off + 1));
        bytes_[a1] = uint8_t(v >> 8);
        mark_written(a);
        mark_written(a1);
        if (a < kVectorTableBytes && vector_watch_) vector_watch_(a);
        if (a >= DisplayChanges::kFirstAddress) display_changes_.mark_address(a);
        if (a1 >= DisplayChanges::kFirstAddress) display_changes_.mark_address(a1);
    }

    // `n` bytes copied to linear address `a` on, marked as write8 marks them; for callers that
    // have made sure the run touches no byte of the vector table and does not pass 1 MiB.
    void store_run(uint32_t a, const uint8_t* src, uint32_t n) {
        copy_bytes(bytes_.data() + a, src, n);
        mark_written(a, n);
        if (a + n > DisplayChanges::kFirstAddress) display_changes_.mark_range(a, n);
    }

    // The blocks of kWrittenBlockBytes written since the last take_written(), for a host that
    // keeps a copy of the memory up to date by copying only those (run-ahead's way back,
    // host/play/memory_trail.h). Every store marks them: the byte and word stores, store_run,
    // a mutable segment_span (all of it), a load of a whole state (all); a writer through raw()
    // calls mark_written itself.
    static constexpr uint32_t kWrittenBlockBytes = 1024;
    static constexpr uint32_t kWrittenBlocks = kMemorySize / kWrittenBlockBytes;
    using WrittenBlocks = std::array<uint64_t, kWrittenBlocks / 64>;
    void mark_written(uint32_t a) { written_[a >> 16] |= uint64_t{1} << ((a >> 10) & 63); }
    void mark_written(uint32_t a, uint32_t n) {
        if (n == 0) return;
        const uint32_t last = std::min(a + n - 1, kMemorySize - 1) / kWrittenBlockBytes;
        for (uint32_t b = a / kWrittenBlockBytes; b <= last; ++b)
            written_[b >> 6] |= uint64_t{1} << (b & 63);
    }
    void mark_all_written() { written_.fill(~uint64_t{0}); }
    WrittenBlocks take_written() {
        const WrittenBlocks w = written_;
        written_ = {};
        return w;
    }

    // The display memory written since a host last took the marks (see display_changes.h).
    DisplayChanges& display_changes() { return display_changes_; }
    const DisplayChanges& display_changes() const { return display_changes_; }

    // Bytes from seg:off on, at most `len` and never past the end of the 64 KiB segment
    // nor past 1 MiB: what a routine handed seg:off and a length may touch.
    std::span<uint8_t> segment_span(uint16_t seg, uint16_t off, uint32_t len);
    std::span<const uint8_t> segment_span(uint16_t seg, uint16_t off, uint32_t len) const;

    // Direct access: a writer marks what it wrote in display_changes() and mark_written itself.
    uint8_t* raw() { return bytes_.data(); }
    const uint8_t* raw() const { return bytes_.data(); }

    // Called with the linear address of every byte written into the vector table.
    static constexpr uint32_t kVectorTableBytes = 0x400;
    void set_vector_watch(std::function<void(uint32_t)> fn) { vector_watch_ = std::move(fn); }

private:
    // memcpy, with the short runs of a parameter block (up to 32 bytes) read in pieces that
    // start at multiples of 8 from the run's start: 8-byte words, then 4, 2 and 1 bytes of the
    // last word. A block that was just stored a word at a time is then read back by loads
    // that each lie inside one of those stores, which the processor forwards at once; a
    // wider or straddling load would wait for the stores to reach the cache.
    static void copy_bytes(uint8_t* dst, const uint8_t* src, uint32_t n) {
        if (n > 32) {
            std::memcpy(dst, src, n);
            return;
        }
        auto piece = [&](auto word) {
            std::memcpy(&word, src, sizeof word);
            std::memcpy(dst, &word, sizeof word);
            src += sizeof word;
            dst += sizeof word;
        };
        if (n >= 8) piece(uint64_t{});
        if (n >= 16) piece(uint64_t{});
        if (n >= 24) piece(uint64_t{});
        if (n >= 32) piece(uint64_t{});
        if (n & 4) piece(uint32_t{});
        if (n & 2) piece(uint16_t{});
        if (n & 1) piece(uint8_t{});
    }

    std::vector<uint8_t> bytes_;
    WrittenBlocks written_{};
    std::function<void(uint32_t)> vector_watch_;
    DisplayChanges display_changes_;
};

}  // namespace pc98
