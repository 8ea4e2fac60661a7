// Arbitrary parameter blocks, at arbitrary DS:BX, to every graphics ROM routine, a few calls
// an input on a machine as it powered on (one machine, put back before each input; the seed
// corpus has a get then a put of the same buffer, so that put meets real images). Besides the
// sanitizers' own checks, an input's calls must leave all memory alone but their parameter
// blocks, the on-screen part of the planes and, for a screen-to-buffer copy, the buffer's own
// segment from its offset on (all memory is looked at once an input, after its last call);
// the machine may stop cleanly (a block written over the ROM's own code), never crash.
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
// memory and the graphics ROM's own state), so that an input runs as on a fresh machine. Only
// what an input may have changed is put back: the ranges its calls were allowed to change (a
// change anywhere else ends the run), or all of it after a stop.
struct Bench {
    static constexpr uint32_t kSize = 1u << 20;
    pc98::Machine m;
    std::vector<uint8_t> memory;  // as the machine powered on
    pc98::GraphicsRom lio;
    std::vector<std::pair<uint32_t, uint32_t>> allowed;  // what this input's calls may change
    bool all_changed = false;
    Bench() {
        for (int i = 0; i < 16; ++i)
            m.set_vector(uint8_t(0xA0 + i),
                         {0xF990, m.memory().read16(0xF990, uint16_t(0x0006 + 4 * i))});
        memory.assign(m.memory().raw(), m.memory().raw() + kSize);
        lio = m.lio();
    }
    // Which routine's entry the vector of `n` holds (n itself where it is none of theirs).
    uint8_t routine_at(const pc98::Machine& now, uint8_t n) const {
        const uint8_t* e = now.memory().raw() + n * 4;
        for (int i = 0; i < 16; ++i)
            if (std::memcmp(e, memory.data() + (0xA0 + i) * 4, 4) == 0) return uint8_t(0xA0 + i);
        return n;
    }
    void allow(uint32_t lo, uint32_t hi) {
        lo = std::min(lo, kSize);
        hi = std::min(hi, kSize);
        if (lo >= hi) return;
        if (!allowed.empty() && allowed.back().second == lo) allowed.back().second = hi;
        else allowed.emplace_back(lo, hi);
    }
    pc98::Machine& fresh() {
        uint8_t* raw = m.memory().raw();
        if (all_changed) allowed.assign(1, {0, kSize});
        for (auto [lo, hi] : allowed) std::memcpy(raw + lo, memory.data() + lo, hi - lo);
        allowed.clear();
        all_changed = false;
        m.lio() = lio;
        return m;
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench bench;
    pc98::Machine& m = bench.fresh();
    for (int call = 0; call < kMaxCalls && size >= kCommandBytes; ++call) {
        uint8_t routine = uint8_t(0xA0 + data[0] % 16);
        pc98::Regs r;
        r.ds = uint16_t(data[1] | data[2] << 8);
        r.bx = uint16_t(data[3] | data[4] << 8);
        for (size_t i = 0; i < kBlockBytes; ++i) {
            m.memory().write8(r.ds, uint16_t(r.bx + i), data[5 + i]);
            const uint32_t at = pc98::linear(r.ds, uint16_t(r.bx + i));
            bench.allow(at, at + 1);
        }
        data += kCommandBytes;
        size -= kCommandBytes;

        // Where a screen-to-buffer copy may write: its segment from its offset to the end.
        uint16_t buf_off = m.memory().read16(r.ds, uint16_t(r.bx + 8));
        uint16_t buf_seg = m.memory().read16(r.ds, uint16_t(r.bx + 10));
        uint32_t buf_lo = pc98::linear(buf_seg, buf_off);
        uint32_t buf_hi = buf_lo + (0x10000u - buf_off);

        // The routine the vector leads to now: a block may lie over the vector table and turn a
        // later call's vector to another routine's entry.
        const uint8_t runs = bench.routine_at(m, routine);
        int height_before = m.lio().height();
        try {
            m.software_interrupt(routine, r);
        } catch (const pc98::MachineStop&) {
            bench.all_changed = true;
            return 0;
        }
        int height = std::max(height_before, m.lio().height());
        for (uint32_t base : pc98::kPlaneAddress) bench.allow(base, base + uint32_t(height) * 80);
        if (runs == 0xAB) bench.allow(buf_lo, buf_hi);
        for (int y = -2; y < 402; y += 7)
            if (m.lio().pixel(-1, y) != 0 || m.lio().pixel(640, y) != 0) std::abort();
    }
    if (!changed_only_within(m.memory().raw(), bench.memory.data(), Bench::kSize, bench.allowed))
        std::abort();
    return 0;
}
