/*
 * Passes input events to the machine and holds back key releases that come too soon after their
 * press. apply() either sends an event on through apply_input or sets the key's bit in
 * release_kept_, and release_due() later sends the releases whose time has come. The host has to
 * keep calling release_due() as the machine's clock advances, or a kept key stays down.
 */
#include "host/run/input_feed.h"

#include <algorithm>
#include <bit>

#include "host/states/state_sections.h"
#include "pc98/key_names.h"
#include "pc98/machine.h"

namespace host {

void apply_input(pc98::Machine& m, const InputEvent& e, Recorder* recorder) {
    switch (e.kind) {
        case InputEvent::Kind::KeyDown: m.keyboard().key_down(e.key); break;
        case InputEvent::Kind::KeyUp: m.keyboard().key_up(e.key); break;
        case InputEvent::Kind::Type:
            for (char c : e.text) m.keyboard().type(uint8_t(c));
            break;
        case InputEvent::Kind::MouseMove: m.mouse().move_to(e.x, e.y); break;
        case InputEvent::Kind::MouseButton: m.mouse().set_button(e.right, e.down); break;
    }
    if (recorder) recorder->event(m.now_ns(), e);
}

static_assert(InputFeed::kNone == pc98::kNever);

void InputFeed::apply(pc98::Machine& m, const InputEvent& e, Recorder* recorder) {
    const size_t k = e.key;
    // A repeated KeyDown for a key already held also restarts its press time, and so its minimum.
    if (e.kind == InputEvent::Kind::KeyDown) {
        // A new press while an early release is kept: the key simply stays down from here.
        keep(k, false);
        down_[k] = true;
        down_since_[k] = m.now_ns();
    } else if (e.kind == InputEvent::Kind::KeyUp && down_[k]) {
        // Down at 100 ms and up at 101 ms: the release is kept, and goes out at the first
        // release_due() from 140 ms on. A release exactly 40 ms after the press passes at once.
        if (m.now_ns() - down_since_[k] < kMinPressNs) {
            keep(k, true);
            // Nothing is recorded here; the recorder gets the release when release_due() applies
            // it.
            return;
        }
        down_[k] = false;
    }
    apply_input(m, e, recorder);
}

std::vector<uint8_t> InputFeed::kept_keys() const {
    std::vector<uint8_t> out;
    for (size_t w = 0; w < release_kept_.size(); ++w)
        for (uint64_t bits = release_kept_[w]; bits; bits &= bits - 1)
            out.push_back(uint8_t(w * 64 + size_t(std::countr_zero(bits))));
    return out;
}

void InputFeed::release_due(pc98::Machine& m, Recorder* recorder) {
    if (m.now_ns() < next_release_ns_) return;  // none is due yet
    for (size_t w = 0; w < release_kept_.size(); ++w)
        for (uint64_t bits = release_kept_[w]; bits; bits &= bits - 1) {
            const size_t k = w * 64 + size_t(std::countr_zero(bits));
            if (m.now_ns() - down_since_[k] < kMinPressNs) continue;
            // The loop walks its own copy of the word, so clearing the bit here does not disturb
            // it.
            keep(k, false);
            down_[k] = false;
            InputEvent e;
            e.kind = InputEvent::Kind::KeyUp;
            e.key = uint8_t(k);
            apply_input(m, e, recorder);
        }
}

// The fields go out in the order load() reads them; next_release_ns_ is left out because load()
// works it out from the others.
void InputFeed::save(FieldWriter& out) const {
    for (size_t k = 0; k < kCodes; ++k) {
        out.flag(down_[k]);
        out.put(down_since_[k]);
    }
    for (uint64_t bits : release_kept_) out.put(bits);
}

void InputFeed::load(FieldReader& in) {
    InputFeed f;
    for (size_t k = 0; k < kCodes; ++k) {
        f.down_[k] = in.flag("key held");
        // The upper bound keeps press time plus kMinPressNs from overflowing: at most it equals
        // kNone.
        f.down_since_[k] = in.within<int64_t>(0, kNone - kMinPressNs, "key press time");
    }
    for (size_t w = 0; w < f.release_kept_.size(); ++w) {
        f.release_kept_[w] = in.get<uint64_t>("kept releases");
        for (uint64_t bits = f.release_kept_[w]; bits; bits &= bits - 1)
            in.check(f.down_[w * 64 + size_t(std::countr_zero(bits))], "kept release");
    }
    f.next_release_ns_ = f.earliest_kept_release();
    *this = f;
}

int64_t InputFeed::earliest_kept_release() const {
    int64_t next = kNone;
    for (size_t w = 0; w < release_kept_.size(); ++w)
        for (uint64_t bits = release_kept_[w]; bits; bits &= bits - 1)
            next =
                std::min(next, down_since_[w * 64 + size_t(std::countr_zero(bits))] + kMinPressNs);
    return next;
}

}  // namespace host
