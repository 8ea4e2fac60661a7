// A ring of a run's past states, newest last, to step back through one at a time (rewind).
//
// A state is any block of bytes (a run's snapshot bytes and whatever the host keeps with
// them); consecutive states of a run differ in few places. The newest is kept whole; each
// older one only as its difference from the one after it: the bytes XORed, and the XOR's runs
// of zeros and of other bytes as lengths (variable-length integers), the other bytes as they
// are. Taking the newest off rebuilds the one before it in place. When the ring holds more
// than its budget, the oldest states go first; the newest always stays.
//
// Plain computation, no host of any kind: the window and the page keep one each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace host {

class RewindBuffer {
public:
    static constexpr size_t kDefaultBudget = size_t(64) << 20;

    explicit RewindBuffer(size_t budget_bytes = kDefaultBudget) : budget_(budget_bytes) {}

    // A new newest state.
    void push(std::span<const uint8_t> state);
    // The same, taking the bytes out of `state`, which is left with a buffer to reuse (its
    // contents unspecified): no copy of the state is made.
    void take(std::vector<uint8_t>& state);
    // The newest state into `out`, and off the ring: the one before it is the newest then.
    // False (and `out` as it was) when the ring is empty.
    bool pop(std::vector<uint8_t>& out);
    // The newest state, left on the ring; empty when there is none.
    std::span<const uint8_t> newest() const {
        return has_newest_ ? std::span<const uint8_t>(newest_) : std::span<const uint8_t>();
    }

    // The newest state off the ring without a copy of it (the one before is the newest then),
    // and the oldest: false when there is none to take off.
    bool drop_newest();
    bool drop_oldest();

    bool empty() const { return !has_newest_; }
    size_t states() const { return has_newest_ ? older_.size() + 1 : 0; }
    // The memory the states take, buffers included.
    size_t memory() const { return newest_.capacity() + scratch_.capacity() + older_bytes_; }
    size_t budget() const { return budget_; }
    void clear();

    // The difference of `older` from `newer`, as the ring keeps it, and `newer` turned back
    // into `older` with it; apply_difference is false (`state` left in an unknown state) for
    // bytes that are not such a difference.
    static void encode_difference(std::span<const uint8_t> older, std::span<const uint8_t> newer,
                                  std::vector<uint8_t>& out);
    static bool apply_difference(std::span<const uint8_t> difference, std::vector<uint8_t>& state);

private:
    static size_t held(const std::vector<uint8_t>& v) { return v.capacity() + sizeof v; }

    size_t budget_;
    bool has_newest_ = false;
    std::vector<uint8_t> newest_;
    std::deque<std::vector<uint8_t>> older_;  // oldest first; back() leads to newest_
    size_t older_bytes_ = 0;
    std::vector<uint8_t> scratch_;
};

}  // namespace host
