/*
 * Takes the machine's memory back by blocks, from one full copy and a list of overwritten blocks
 * for each mark. A mark saves the copy's old bytes of each written block in the previous mark's
 * list, then brings the copy up to date. Going back undoes those lists in reverse, and used lists
 * wait in a spare pool for later marks.
 */
#include "host/play/memory_trail.h"

#include <bit>
#include <cstring>

#include "pc98/memory.h"

namespace host {

namespace {

constexpr uint32_t kBlock = pc98::Memory::kWrittenBlockBytes;

// Each block set in `written`, in order.
template <typename F>
void each_block(const pc98::Memory::WrittenBlocks& written, F&& f) {
    for (size_t w = 0; w < written.size(); ++w)
        for (uint64_t bits = written[w]; bits != 0; bits &= bits - 1)
            f(uint32_t(w * 64 + size_t(std::countr_zero(bits))));
}

}  // namespace

void MemoryTrail::mark(pc98::Memory& memory) {
    // Taken at the first mark too, so that writes the whole copy already holds do not come up
    // again at the second.
    const pc98::Memory::WrittenBlocks written = memory.take_written();
    if (copy_.empty()) {
        copy_.assign(memory.raw(), memory.raw() + pc98::kMemorySize);
    } else {
        // After clear() there is a copy but no mark: the copy is still brought up to date, with
        // nothing saved.
        Undo* before = undo_.empty() ? nullptr : &undo_.back();
        each_block(written, [&](uint32_t b) {
            uint8_t* kept = copy_.data() + size_t(b) * kBlock;
            if (before) {
                before->blocks.push_back(b);
                before->bytes.insert(before->bytes.end(), kept, kept + kBlock);
            }
            std::memcpy(kept, memory.raw() + size_t(b) * kBlock, kBlock);
        });
    }
    Undo u;
    if (!spare_.empty()) {
        u = std::move(spare_.back());
        spare_.pop_back();
        u.blocks.clear();
        u.bytes.clear();
    }
    // The newest mark's list stays empty until the next mark fills it.
    undo_.push_back(std::move(u));
}

bool MemoryTrail::back_to_oldest(pc98::Memory& memory) {
    if (undo_.empty()) return false;
    auto put_back = [&](uint32_t b, const uint8_t* bytes) {
        std::memcpy(memory.raw() + size_t(b) * kBlock, bytes, kBlock);
        memory.display_changes().mark_range(b * kBlock, kBlock);
    };
    // To the newest mark: the blocks written since, from the copy.
    each_block(memory.take_written(),
               [&](uint32_t b) { put_back(b, copy_.data() + size_t(b) * kBlock); });
    // Then mark by mark to the oldest, the copy going back with the memory.
    for (size_t i = undo_.size() - 1; i-- > 0;) {
        // With three marks i is 1, then 0, as list 2 is still empty. A block found in both lists
        // ends with the older bytes.
        const Undo& u = undo_[i];
        for (size_t k = 0; k < u.blocks.size(); ++k) {
            const uint8_t* bytes = u.bytes.data() + k * kBlock;
            put_back(u.blocks[k], bytes);
            std::memcpy(copy_.data() + size_t(u.blocks[k]) * kBlock, bytes, kBlock);
        }
    }
    clear();
    return true;
}

void MemoryTrail::drop_oldest() {
    if (undo_.empty()) return;
    // Moved, not freed, so that a later mark reuses the vectors' capacity.
    spare_.push_back(std::move(undo_.front()));
    undo_.pop_front();
}

void MemoryTrail::clear() {
    while (!undo_.empty()) drop_oldest();
}

size_t MemoryTrail::memory() const {
    size_t n = copy_.capacity();
    for (const Undo& u : undo_) n += u.bytes.capacity() + u.blocks.capacity() * sizeof(uint32_t);
    for (const Undo& u : spare_) n += u.bytes.capacity() + u.blocks.capacity() * sizeof(uint32_t);
    return n;
}

}  // namespace host
