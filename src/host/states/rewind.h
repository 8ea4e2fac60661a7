// A ring of a run's past states, newest last, to step back through one at a time (rewind).
//
// A state is any block of bytes (a run's snapshot bytes and whatever the host keeps with
// them); consecutive states of a run differ in few places, and most of a state is zeros (the
// machine's memory a program leaves unused, the room a snapshot keeps for a deeper stack).
// Every state is kept as a difference: each older one from the one after it (the bytes XORed),
// and the newest from zeros; a difference is the XOR's runs of zeros and of other bytes as
// lengths (variable-length integers), the other bytes as they are. So the ring holds only
// what is not zero and what changed, and the caller's buffer is the one whole state: the
// state it hands over is read (and left as it was), the newest is rebuilt into it. When the
// ring holds more than its budget, the oldest states go first; the newest always stays.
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
    // The same, read from `state`, which is worked in and left as it was: no copy is made.
    void take(std::vector<uint8_t>& state);
    // The newest state into `out`, and off the ring: the one before it is the newest then.
    // False (and `out` as it was) when the ring is empty.
    bool pop(std::vector<uint8_t>& out);
    // The newest state into `out` (whole), left on the ring; false (`out` empty) when there is
    // none.
    bool newest(std::vector<uint8_t>& out) const;

    // The newest state off the ring (the one before is the newest then), rebuilt in `work`,
    // which is left holding that one whole; and the oldest: false when there is none to take
    // off.
    bool drop_newest(std::vector<uint8_t>& work);
    bool drop_oldest();

    bool empty() const { return !has_newest_; }
    size_t states() const { return has_newest_ ? older_.size() + 1 : 0; }
    // The memory the states take, buffers included.
    size_t memory() const { return held(newest_) + older_bytes_; }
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
    // A difference's other bytes XORed into `into` where they lie, which must reach as far as
    // the difference's length; false for bytes that are no such difference.
    static bool xor_into(std::span<const uint8_t> difference, std::span<uint8_t> into);
    // The newest, from zeros: its length first.
    size_t newest_length() const;

    size_t budget_;
    bool has_newest_ = false;
    std::vector<uint8_t> newest_;             // the newest's difference from zeros
    std::deque<std::vector<uint8_t>> older_;  // oldest first; back() leads to the newest
    size_t older_bytes_ = 0;
};

}  // namespace host
