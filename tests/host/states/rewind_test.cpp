// The rewind ring: each older state kept as its difference from the next, taken back newest
// first exactly as pushed, within its memory budget, oldest dropped first.
#include "host/states/rewind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using host::RewindBuffer;
using Bytes = std::vector<uint8_t>;

// A linear congruential generator in wrapping 32-bit arithmetic, of which each byte takes bits 16
// to 23. The same seed gives the same bytes, so a shorter pattern is the start of a longer one:
// pattern(4093, 5) is the first 4093 bytes of pattern(4099, 5). Different seeds give bytes with
// nothing in common to save on.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 16);
    }
    return b;
}

// The copy taken by value is the one changed. XOR with a value other than zero makes each listed
// byte differ for certain, where storing a fixed value might hit a byte that already had it. An
// index must lie within b, and one listed twice would undo itself.
Bytes with_changes(Bytes b, std::initializer_list<size_t> at) {
    for (size_t i : at) b[i] ^= 0x5A;
    return b;
}

struct DifferenceCase {
    const char* what;
    Bytes older, newer;
};

// The difference runs backwards in time: it is encoded from both states, then applied to a copy of
// the newer, which must become the older in content and in length.
TEST(RewindDifference, TurnsTheNewerBackIntoTheOlderExactly) {
    const Bytes base = pattern(4096, 1);
    const Bytes zeros(4096, 0);
    // The positions sit at the edges of the encoding. Changes at 100 and 108 have bytes 101 to 107
    // alike between them, seven in all, and 100 and 109 have eight. In 4096 bytes the last word of
    // eight starts at 4088, so 4087 is the end of the word before.
    const std::vector<DifferenceCase> cases = {
        {"the same", base, base},
        {"both empty", {}, {}},
        {"every byte other", base, pattern(4096, 2)},
        {"one byte at the start", with_changes(base, {0}), base},
        {"one byte at the end", with_changes(base, {4095}), base},
        {"changes seven zeros apart (one run)", with_changes(base, {100, 108, 116}), base},
        {"changes eight zeros apart (two runs)", with_changes(base, {100, 109}), base},
        {"a changed byte at the last whole word's edge", with_changes(base, {4088, 4087}), base},
        {"the older longer", pattern(5000, 3), base},
        {"the older longer, its tail zeros", Bytes(5000, 0), zeros},
        {"the newer longer", pattern(3000, 4), base},
        {"the older empty", {}, base},
        {"the newer empty", base, {}},
        {"lengths not a whole number of words", pattern(4099, 5), pattern(4093, 5)},
    };
    for (const DifferenceCase& c : cases) {
        Bytes d;
        RewindBuffer::encode_difference(c.older, c.newer, d);
        Bytes state = c.newer;
        ASSERT_TRUE(RewindBuffer::apply_difference(d, state)) << c.what;
        EXPECT_EQ(state, c.older) << c.what;
    }
}

// Size is bounded here, not only correctness: three single changes in a megabyte may take 24 bytes
// at most, so the cost has to follow the changes and not the length of the state.
TEST(RewindDifference, FewChangesTakeFewBytes) {
    const Bytes base = pattern(1 << 20, 7);
    Bytes d;
    RewindBuffer::encode_difference(base, base, d);
    EXPECT_LE(d.size(), 8u) << "a megabyte the same is one run";
    RewindBuffer::encode_difference(with_changes(base, {10, 500'000, 1'000'000}), base, d);
    EXPECT_LE(d.size(), 24u);
}

// A difference has to be used up exactly: one byte missing from a good one or one byte added to it
// is refused, as are lengths and runs that do not fit. Only the return value is checked, so
// nothing here promises what the state holds after a refusal.
TEST(RewindDifference, BytesThatAreNoDifferenceAreRefused) {
    const Bytes older = with_changes(pattern(256, 9), {3, 200});
    const Bytes newer = pattern(256, 9);
    Bytes good;
    RewindBuffer::encode_difference(older, newer, good);
    Bytes cut_short(good.begin(), good.end() - 1);
    Bytes extra = good;
    extra.push_back(0);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"nothing", {}},
        {"cut short", cut_short},
        {"a byte too many", extra},
        {"a run past the length", {0x10, 0x20, 0x00}},
        {"other bytes past the length", {0x04, 0x00, 0x05, 1, 2, 3, 4, 5}},
        {"other bytes missing", {0x04, 0x00, 0x04, 1, 2}},
        {"an empty run that would never end", {0x04, 0x00, 0x00}},
        {"a length that never ends", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"an absurd length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [what, d] : cases) {
        // A fresh copy for each case, so that a refused difference cannot affect the next one.
        Bytes state = newer;
        EXPECT_FALSE(RewindBuffer::apply_difference(d, state)) << what;
    }
}

TEST(RewindBuffer, GivesTheStatesBackNewestFirst) {
    RewindBuffer ring;
    std::vector<Bytes> pushed;
    Bytes s = pattern(10'000, 11);
    // The flipped byte is always a real change, since i + 1 stays within 1 to 200 and never wraps
    // to zero. The length goes both ways, 13 bytes longer at i = 49 and 29 shorter at i = 69, so
    // that going back has to undo growth and shrinkage.
    for (int i = 0; i < 200; ++i) {
        // States change a little each time, and their length now and then.
        s[size_t(i * 37) % s.size()] ^= uint8_t(i + 1);
        if (i % 50 == 49) s.resize(s.size() + 13, uint8_t(i));
        if (i % 70 == 69) s.resize(s.size() - 29);
        pushed.push_back(s);
        ring.push(s);
    }
    EXPECT_EQ(ring.states(), pushed.size());
    // Counts from 199 down to 0. Reading the newest must leave it in place, as the pop that
    // follows has to give the same state.
    for (size_t k = pushed.size(); k-- > 0;) {
        Bytes now;
        ASSERT_TRUE(ring.newest(now));
        EXPECT_EQ(now, pushed[k]);
        Bytes out;
        ASSERT_TRUE(ring.pop(out)) << k;
        ASSERT_EQ(out, pushed[k]) << "state " << k;
    }
    Bytes out = {1, 2, 3};
    // The two calls differ on an empty ring: pop returns false and leaves the buffer as it was,
    // while newest returns false and empties it.
    EXPECT_FALSE(ring.pop(out));
    EXPECT_EQ(out, (Bytes{1, 2, 3})) << "an empty ring leaves the buffer alone";
    EXPECT_TRUE(ring.empty());
    EXPECT_FALSE(ring.newest(out));
    EXPECT_TRUE(out.empty());
}

// Popping c makes b the newest again, and b must then be whole enough for d to be pushed after it.
// If anything of c stayed behind, b would come back wrong once d is popped.
TEST(RewindBuffer, PushingAfterAPopGoesOnFromThere) {
    RewindBuffer ring;
    const Bytes a = pattern(1000, 1), b = with_changes(a, {5}), c = with_changes(b, {6});
    const Bytes d = with_changes(b, {900});
    ring.push(a);
    ring.push(b);
    ring.push(c);
    Bytes out;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out, c);
    ring.push(d);  // c's branch is gone: d follows b
    for (const Bytes& want : {d, b, a}) {
        ASSERT_TRUE(ring.pop(out));
        EXPECT_EQ(out, want);
    }
    EXPECT_TRUE(ring.empty());
}

TEST(RewindBuffer, AStateTakenIsKeptAsOnePushed) {
    RewindBuffer ring;
    const Bytes a = pattern(3000, 1), b = with_changes(a, {7, 2999});
    // The same buffer is used for both states, so the ring may not go on relying on its contents
    // after take returns. Overwriting it before the pops would show up as wrong bytes in them.
    Bytes buffer = a;
    ring.take(buffer);
    buffer = b;
    ring.take(buffer);
    EXPECT_EQ(buffer, b) << "the state taken is read, not changed";
    buffer.assign(10, 0xEE);  // the buffer handed back is the caller's to overwrite
    Bytes out;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out, b);
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out, a);
}

// Each state is 64 KiB and the budget three times that, against 60 pushes of unlike bytes. The
// budget is checked after every push, not only at the end, so dropping has to happen as part of
// the push.
TEST(RewindBuffer, KeepsWithinItsBudgetDroppingTheOldestFirst) {
    constexpr size_t kState = 64 * 1024;
    constexpr size_t kBudget = 3 * kState;
    RewindBuffer ring(kBudget);
    std::vector<Bytes> pushed;
    for (int i = 0; i < 60; ++i) {
        pushed.push_back(pattern(kState, uint8_t(i)));  // nothing alike: each takes its size
        ring.push(pushed.back());
        EXPECT_LE(ring.memory(), kBudget) << "after push " << i;
        EXPECT_GE(ring.states(), 1u);
    }
    // How many remain is asked of the ring and not fixed here, since its own overhead counts
    // toward the budget as well. Whatever the number, they must be the last ones pushed.
    const size_t kept = ring.states();
    EXPECT_LT(kept, pushed.size());
    for (size_t k = 0; k < kept; ++k) {
        Bytes out;
        ASSERT_TRUE(ring.pop(out));
        EXPECT_EQ(out, pushed[pushed.size() - 1 - k]) << "the newest are the ones kept";
    }
    EXPECT_TRUE(ring.empty());
}

// A budget of 16 bytes cannot hold even one state of 1000, yet the newest is kept whole and only
// the older one goes. The budget is therefore no hard limit on memory when a single state exceeds
// it.
TEST(RewindBuffer, TheNewestStaysWhateverTheBudget) {
    RewindBuffer ring(16);
    const Bytes big = pattern(1000, 3);
    ring.push(pattern(1000, 2));
    ring.push(big);
    EXPECT_EQ(ring.states(), 1u);
    Bytes out;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out, big);
}

TEST(RewindBuffer, StatesAlikeCostLittleEach) {
    RewindBuffer ring;
    Bytes s = pattern(1 << 20, 5);
    for (int i = 0; i < 1000; ++i) {
        // Sixteen flips for each state, spread about 64 KiB apart so that they cannot share one
        // run of changes. The limit below allows 256 bytes for each state, which is 16 for each
        // flip.
        for (int k = 0; k < 16; ++k) s[size_t(i * 1031 + k * 65'537) % s.size()] ^= 0xFF;
        ring.push(s);
    }
    EXPECT_EQ(ring.states(), 1000u);
    // The newest (all of it other than zero), about a hundred bytes for each of the rest.
    EXPECT_LT(ring.memory(), s.size() + 1000 * 256);
}

// A run's states are mostly zeros (memory the program leaves unused, room kept for a deeper
// stack): what is kept is what is not zero, the newest included, and going back through them
// (a drop rebuilding the one before in the caller's buffer) gives each whole again.
TEST(RewindBuffer, StatesMostlyZerosCostWhatIsNotZero) {
    RewindBuffer ring;
    std::vector<Bytes> pushed;
    Bytes s(1 << 20, 0);
    const Bytes some = pattern(4096, 3);
    std::copy(some.begin(), some.end(), s.begin() + 300'000);
    for (int i = 0; i < 100; ++i) {
        s[size_t(i) * 7919 % s.size()] ^= uint8_t(i + 1);
        if (i == 50) s.resize(s.size() + 1000, 0);  // longer, by zeros
        pushed.push_back(s);
        ring.push(s);
    }
    EXPECT_LT(ring.memory(), 16u * 1024) << "a tenth of a megabyte would be one state whole";
    Bytes work;
    // Stops at k = 1, so 99 of the 100 states are dropped and the first is left for newest. The
    // same work buffer is handed in each time, and after a drop it holds the state that is now the
    // newest.
    for (size_t k = pushed.size(); k-- > 1;) {
        ASSERT_TRUE(ring.drop_newest(work));
        ASSERT_EQ(work, pushed[k - 1]) << "state " << k - 1;
    }
    Bytes last;
    ASSERT_TRUE(ring.newest(last));
    EXPECT_EQ(last, pushed.front());
    EXPECT_EQ(ring.states(), 1u);
}

}  // namespace
