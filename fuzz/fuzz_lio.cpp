// Arbitrary parameter blocks, at arbitrary DS:BX, to every graphics ROM routine, a few calls
// an input on a machine as it powered on (one machine, put back before each input; the seed
// corpus has a get then a put of the same buffer, so that put meets real images). Besides the sanitizers' own checks, every call must leave
// all memory alone but the on-screen part of the planes and, for a screen-to-buffer copy,
// the buffer's own segment from its offset on; and the machine may stop cleanly (a block
// written over the ROM's own code), never crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc98/machine.h"

namespace {

constexpr size_t kBlockBytes = 24;
constexpr size_t kCommandBytes = 1 + 4 + kBlockBytes;
constexpr int kMaxCalls = 6;

// True when `now` differs from `before` only inside the allowed ranges.
bool changed_only_within(const uint8_t* now, const uint8_t* before, uint32_t size,
                         std::vector<std::pair<uint32_t, uint32_t>> allowed) {
    std::sort(allowed.begin(), allowed.end());
    uint32_t from = 0;
    for (auto [lo, hi] : allowed) {
        lo = std::min(lo, size);
        if (lo > from && std::memcmp(now + from, before + from, lo - from) != 0) return false;
        from = std::max(from, std::min(hi, size));
    }
    return from >= size || std::memcmp(now + from, before + from, size - from) == 0;
}

}  // namespace

// One machine for every input, put back before each to the state it had at the start (its
// memory and the graphics ROM's own state), so that an input runs as on a fresh machine.
struct Bench {
    pc98::Machine m;
    std::vector<uint8_t> memory;
    pc98::GraphicsRom lio;
    Bench() {
        for (int i = 0; i < 16; ++i)
            m.set_vector(uint8_t(0xA0 + i),
                         {0xF990, m.memory().read16(0xF990, uint16_t(0x0006 + 4 * i))});
        memory.assign(m.memory().raw(), m.memory().raw() + (1u << 20));
        lio = m.lio();
    }
    pc98::Machine& fresh() {
        std::memcpy(m.memory().raw(), memory.data(), memory.size());
        m.lio() = lio;
        return m;
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench bench;
    pc98::Machine& m = bench.fresh();
    static std::vector<uint8_t> before(1u << 20);
    for (int call = 0; call < kMaxCalls && size >= kCommandBytes; ++call) {
        uint8_t routine = uint8_t(0xA0 + data[0] % 16);
        pc98::Regs r;
        r.ds = uint16_t(data[1] | data[2] << 8);
        r.bx = uint16_t(data[3] | data[4] << 8);
        for (size_t i = 0; i < kBlockBytes; ++i)
            m.memory().write8(r.ds, uint16_t(r.bx + i), data[5 + i]);
        data += kCommandBytes;
        size -= kCommandBytes;

        // Where a screen-to-buffer copy may write: its segment from its offset to the end.
        uint16_t buf_off = m.memory().read16(r.ds, uint16_t(r.bx + 8));
        uint16_t buf_seg = m.memory().read16(r.ds, uint16_t(r.bx + 10));
        uint32_t buf_lo = pc98::linear(buf_seg, buf_off);
        uint32_t buf_hi = buf_lo + (0x10000u - buf_off);

        std::memcpy(before.data(), m.memory().raw(), before.size());
        int height_before = m.lio().height();
        try {
            m.software_interrupt(routine, r);
        } catch (const pc98::MachineStop&) {
            return 0;
        }
        int height = std::max(height_before, m.lio().height());
        std::vector<std::pair<uint32_t, uint32_t>> allowed;
        for (uint32_t base : pc98::kPlaneAddress)
            allowed.emplace_back(base, base + uint32_t(height) * 80);
        if (routine == 0xAB) allowed.emplace_back(buf_lo, buf_hi);
        if (!changed_only_within(m.memory().raw(), before.data(), uint32_t(before.size()), allowed))
            std::abort();
        for (int y = -2; y < 402; y += 7)
            if (m.lio().pixel(-1, y) != 0 || m.lio().pixel(640, y) != 0) std::abort();
    }
    return 0;
}
