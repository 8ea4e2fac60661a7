/*
 * Moves picture times through two queues: expect() appends to expected_, take_due() turns each due
 * time into a copy of the planes in taken_, and glow_for() hands back the sample whose time
 * matches exactly. expect() lets in only rising times, so the loops look at the fronts alone. Used
 * buffers circulate: done_with() sorts them by whether another holder remains, and fresh() tries
 * both lists before allocating.
 */
#include "pc98/afterglow.h"

#include <cstring>

#include "pc98/machine.h"
#include "pc98/byte_fields.h"

namespace pc98 {

// fresh() hands out a spare without checking its use count, so sharing spare_ would let two
// objects write into one buffer.
Afterglow::Afterglow(const Afterglow& other)
    : expected_(other.expected_), taken_(other.taken_), last_expected_(other.last_expected_) {}

Afterglow& Afterglow::operator=(const Afterglow& other) {
    // Without this, the loop below would empty the very pointers about to be copied.
    if (this == &other) return *this;
    for (auto& [t, p] : taken_) done_with(std::move(p));
    expected_ = other.expected_;
    taken_ = other.taken_;
    last_expected_ = other.last_expected_;
    return *this;
}

std::shared_ptr<Planes> Afterglow::fresh() {
    if (spare_.empty()) {
        // A count of 1 means the copies have let go. The buffer keeps its old contents, so the
        // caller must overwrite them.
        for (auto it = retired_.begin(); it != retired_.end(); ++it)
            if (it->use_count() == 1) {
                std::shared_ptr<Planes> p = std::const_pointer_cast<Planes>(std::move(*it));
                retired_.erase(it);
                return p;
            }
        return std::make_shared<Planes>();
    }
    std::shared_ptr<Planes> p = std::move(spare_.back());
    spare_.pop_back();
    return p;
}

void Afterglow::done_with(std::shared_ptr<const Planes> sample) {
    if (!sample) return;
    if (sample.use_count() == 1) {
        spare_.push_back(std::const_pointer_cast<Planes>(std::move(sample)));
        return;
    }
    retired_.push_back(std::move(sample));
    if (retired_.size() > kMaxRetired) retired_.pop_front();
}

void Afterglow::expect(int64_t t_ns) {
    // last_expected_ outlives the queue's entries, so a time already sampled is not queued again.
    if (t_ns <= last_expected_) return;
    last_expected_ = t_ns;
    expected_.push_back(t_ns);
}

void Afterglow::take_due(const Machine& m) {
    while (!expected_.empty() && expected_.front() - kMonitorFrameNs <= m.now_ns()) {
        std::shared_ptr<Planes> p = fresh();
        copy_planes(m, *p);
        taken_.emplace_back(expected_.front(), std::move(p));
        expected_.pop_front();
    }
}

// With samples for 10, 20 and 30, asking for 20 drops 10 and keeps 20 for a repeated call; asking
// for 25 then drops 20 and gives null. taken_ still owns the planes returned.
const Planes* Afterglow::glow_for(int64_t t_ns) {
    while (!taken_.empty() && taken_.front().first < t_ns) {
        done_with(std::move(taken_.front().second));
        taken_.pop_front();
    }
    return !taken_.empty() && taken_.front().first == t_ns ? taken_.front().second.get() : nullptr;
}

namespace {

using pc98::fields::get;
using pc98::fields::put;

}  // namespace

void Afterglow::save(std::vector<uint8_t>& out) const {
    put(out, last_expected_);
    put(out, uint32_t(expected_.size()));
    for (int64_t t : expected_) put(out, t);
    put(out, uint32_t(taken_.size()));
    for (const auto& [t, p] : taken_) {
        put(out, t);
        put(out, int32_t(p->lines));
        put(out, uint32_t(p->bytes.size()));
        out.insert(out.end(), p->bytes.begin(), p->bytes.end());
    }
}

// Must follow save() field by field: an empty glow takes 8 + 4 + 4 = 16 bytes.
size_t Afterglow::saved_bytes() const {
    size_t n = sizeof last_expected_ + sizeof(uint32_t) + expected_.size() * sizeof(int64_t) +
               sizeof(uint32_t);
    for (const auto& [t, p] : taken_)
        n += sizeof t + sizeof(int32_t) + sizeof(uint32_t) + p->bytes.size();
    return n;
}

bool Afterglow::load(std::span<const uint8_t>& in) {
    std::span<const uint8_t> at = in;
    Afterglow g;
    uint32_t n = 0;
    // Bounding n by the bytes left means the unchecked get() below cannot fail: 20 bytes allow at
    // most 2 times.
    if (!get(at, g.last_expected_) || !get(at, n) || n > at.size() / sizeof(int64_t)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t t;
        get(at, t);
        g.expected_.push_back(t);
    }
    if (!get(at, n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t t;
        int32_t lines;
        uint32_t bytes;
        if (!get(at, t) || !get(at, lines) || !get(at, bytes) || bytes > at.size()) return false;
        std::shared_ptr<Planes> p = fresh();
        p->lines = lines;
        p->bytes.assign(at.begin(), at.begin() + bytes);
        at = at.subspan(bytes);
        g.taken_.emplace_back(t, std::move(p));
    }
    for (auto& [t, p] : taken_) done_with(std::move(p));
    expected_ = std::move(g.expected_);
    taken_ = std::move(g.taken_);
    last_expected_ = g.last_expected_;
    in = at;
    return true;
}

}  // namespace pc98
