// Run-ahead's trail of the machine's memory: back to the oldest mark exactly, through the
// blocks written since each mark, however they were written, and on again from there.
#include "host/play/memory_trail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc98/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes contents(const pc98::Memory& m) { return Bytes(m.raw(), m.raw() + pc98::kMemorySize); }

// Changes of the kinds the machine makes: stores, a run copied in, bytes through a span.
void scribble(pc98::Memory& m, int round) {
    const uint8_t v = uint8_t(round * 37 + 1);
    m.write8(0x1000, uint16_t(round * 11), v);
    m.write16(0xA800, uint16_t(round * 80 + 79), uint16_t(v * 257));
    const Bytes run(300, v);
    m.store_run(0x30000 + uint32_t(round) * 1500, run.data(), uint32_t(run.size()));
    for (uint8_t& b : m.segment_span(0xE000, uint16_t(round * 640), 100)) b = v;
}

TEST(MemoryTrail, GoesBackToTheOldestMarkThroughEveryMarkSince) {
    for (int marks : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(marks) + " marks");
        pc98::Memory m;
        host::MemoryTrail trail;
        scribble(m, 0);
        trail.mark(m);  // the first: the memory copied whole
        const Bytes oldest = contents(m);
        for (int k = 1; k < marks; ++k) {
            scribble(m, k);
            trail.mark(m);
        }
        scribble(m, 9);  // since the newest mark
        (void)m.display_changes().take();
        ASSERT_TRUE(trail.back_to_oldest(m));
        EXPECT_EQ(contents(m), oldest);
        EXPECT_TRUE(m.display_changes().take().any()) << "what it put back is marked changed";
        EXPECT_EQ(trail.marks(), 0u);
        EXPECT_FALSE(trail.back_to_oldest(m)) << "no mark left";

        // On from there: the copy went back too, so the next marks are as good.
        scribble(m, 5);
        trail.mark(m);
        const Bytes again = contents(m);
        scribble(m, 6);
        trail.mark(m);
        scribble(m, 7);
        ASSERT_TRUE(trail.back_to_oldest(m));
        EXPECT_EQ(contents(m), again);
    }
}

TEST(MemoryTrail, TheOldestDroppedGoesBackOnlyAsFarAsTheNext) {
    pc98::Memory m;
    host::MemoryTrail trail;
    trail.mark(m);
    scribble(m, 1);
    trail.mark(m);
    const Bytes second = contents(m);
    scribble(m, 2);
    trail.mark(m);
    scribble(m, 3);
    trail.drop_oldest();
    ASSERT_TRUE(trail.back_to_oldest(m));
    EXPECT_EQ(contents(m), second);
}

}  // namespace
