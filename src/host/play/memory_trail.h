// The machine's memory taken back a few frames without a copy of it whole each frame (run-ahead
// goes back to the real frame at every change of input): a copy of the memory as at the newest
// mark, brought up to date at each mark by the blocks written since (Memory::take_written), and
// for each older mark the blocks that copy held before the next mark overwrote them. Going back
// puts the written blocks back from the copy, then the older marks' blocks, newest first: the
// work is the blocks the frames since wrote, a few kilobytes a frame, where the memory is a
// megabyte.
//
// It relies on every write to the memory marking its block (memory.h), and on being the one
// taker of those marks for its machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace pc98 {
class Memory;
}

namespace host {

class MemoryTrail {
public:
    // A mark at the memory as it is now, the newest of those kept (the first one copies the
    // memory whole).
    void mark(pc98::Memory& memory);
    // The memory back as it was at the oldest mark, what it puts back marked as display
    // changes; no mark is kept then. False (the memory as it was) when there is none.
    bool back_to_oldest(pc98::Memory& memory);
    // The oldest mark forgotten: nothing goes back as far any more.
    void drop_oldest();
    // Every mark forgotten (the copy stays, kept up to date by the next mark).
    void clear();
    size_t marks() const { return undo_.size(); }
    // The memory it takes.
    size_t memory() const;

private:
    // The blocks a mark's copy held that the next mark overwrote, and their bytes in order.
    struct Undo {
        std::vector<uint32_t> blocks;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> copy_;  // the memory at the newest mark (empty before the first)
    std::deque<Undo> undo_;      // oldest first: undo_.back() is the newest mark's
    std::vector<Undo> spare_;    // for reuse
};

}  // namespace host
