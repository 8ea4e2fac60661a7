// Input as the machine takes it, from a window, a script or the pilot: every event goes
// through apply_input, so that a recording sees each one at the virtual time at which the
// machine applied it.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/script/input_event.h"
#include "host/script/recorder.h"

namespace pc98 {
class Machine;
struct MachineOptions;
}  // namespace pc98

namespace host {

class FieldReader;
class FieldWriter;

// Applies the event to the machine now; records it when a recorder is given.
void apply_input(pc98::Machine& m, const InputEvent& e, Recorder* recorder);

// What a window or a script feeds the machine: every event through apply_input, except that a
// key let go before it has been down for kMinPressNs of virtual time stays down until then.
// The machine's matrix shows only the keys held at the moment of a sense, and a window that
// pumps its events now and then sees a quick tap's down and up at one instant (a script may
// put them 1 ms apart): such a press would last no time at all and the game could miss it.
// 40 ms is about the shortest deliberate key press (hold times measured in typing are mostly
// 70-150 ms and seldom under 40 ms), so only presses shorter than a person makes are
// lengthened; it is four ticks, and far shorter than any wait of the game, so a lengthened
// press is seen only where a real one would be.
class InputFeed {
public:
    static constexpr int64_t kMinPressNs = 40'000'000;
    static constexpr int64_t kNone = std::numeric_limits<int64_t>::max();  // no release waits

    // Applies the event now, or keeps a too-early key release for later.
    void apply(pc98::Machine& m, const InputEvent& e, Recorder* recorder);
    // Applies the kept releases whose time has come (by the machine's clock).
    void release_due(pc98::Machine& m, Recorder* recorder);
    // When the next kept release is due; kNone when none is kept.
    int64_t next_release_ns() const { return next_release_ns_; }
    // The keys let go by their source and still held here, in the order of their codes.
    std::vector<uint8_t> kept_keys() const;

    // Its fields in a state, and back: load refuses (StateRefused, the feed untouched) fields
    // that cannot be (a flag other than 0 or 1, a press before power-on, a release kept for a
    // key not held).
    void save(FieldWriter& out) const;
    void load(FieldReader& in);

private:
    static constexpr size_t kCodes = 256;
    std::array<int64_t, kCodes> down_since_{};  // when each held key went down
    std::array<bool, kCodes> down_{};
    // Released by the outside, still held here: a bit a key code, so that the feed finds
    // its few kept releases (in the order of their codes) without looking at every code.
    std::array<uint64_t, kCodes / 64> release_kept_{};
    // The earliest of their times, worked out whenever one is kept or let go (a key's press
    // time changes only while none is kept for it), as the hosts ask at every deadline.
    int64_t next_release_ns_ = kNone;
    void keep(size_t k, bool on) {
        const uint64_t bit = uint64_t{1} << (k % 64), was = release_kept_[k / 64];
        const uint64_t now = on ? was | bit : was & ~bit;
        if (now == was) return;  // kept (or not) already, and its press time is the same
        release_kept_[k / 64] = now;
        next_release_ns_ = earliest_kept_release();
    }
    int64_t earliest_kept_release() const;
};

}  // namespace host
