#include "host/states/rewind.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

void put_number(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(uint8_t(v) | 0x80);
        v >>= 7;
    }
    out.push_back(uint8_t(v));
}

bool get_number(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end) return false;
        const uint8_t b = *p++;
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

uint64_t word_at(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace

void RewindBuffer::encode_difference(std::span<const uint8_t> older, std::span<const uint8_t> newer,
                                     std::vector<uint8_t>& out) {
    out.clear();
    const size_t a = older.size(), b = newer.size();
    const uint8_t* o = older.data();
    const uint8_t* n = newer.data();
    // The XOR of the two, the newer taken as zeros past its end.
    auto x = [&](size_t k) -> uint8_t { return k < b ? uint8_t(o[k] ^ n[k]) : o[k]; };
    auto zero_word = [&](size_t k) {
        return k + 8 <= b ? word_at(o + k) == word_at(n + k) : word_at(o + k) == 0;
    };
    put_number(out, a);
    size_t i = 0;
    while (i < a) {
        size_t z = i;
        // Long runs of equal bytes (most of a state) a block at a time, then word by word.
        constexpr size_t kBlock = 256;
        while (z + kBlock <= std::min(a, b) && std::memcmp(o + z, n + z, kBlock) == 0) z += kBlock;
        while (z + 8 <= a && zero_word(z)) z += 8;
        while (z < a && x(z) == 0) ++z;
        if (z == a) {
            put_number(out, z - i);
            put_number(out, 0);
            break;
        }
        // Other bytes up to eight zeros in a row (cheaper as a run) or the end.
        size_t e = z, zeros = 0, end = a;
        for (; e < a; ++e) {
            if (x(e) != 0) {
                zeros = 0;
            } else if (++zeros == 8) {
                end = e - 7;
                break;
            }
        }
        put_number(out, z - i);
        put_number(out, end - z);
        for (size_t k = z; k < end; ++k) out.push_back(x(k));
        i = end;
    }
}

bool RewindBuffer::apply_difference(std::span<const uint8_t> difference,
                                    std::vector<uint8_t>& state) {
    const uint8_t* p = difference.data();
    const uint8_t* const end = p + difference.size();
    uint64_t a;
    if (!get_number(p, end, a) || a > (uint64_t(1) << 40)) return false;
    state.resize(size_t(a));  // past the newer's end its bytes count as zeros
    uint64_t at = 0;
    while (at < a) {
        uint64_t zeros, literal;
        if (!get_number(p, end, zeros) || !get_number(p, end, literal)) return false;
        if (zeros > a - at || literal > a - at - zeros || uint64_t(end - p) < literal) return false;
        if (zeros == 0 && literal == 0) return false;
        at += zeros;
        uint8_t* s = state.data() + at;
        for (uint64_t k = 0; k < literal; ++k) s[k] ^= p[k];
        p += literal;
        at += literal;
    }
    return p == end;
}

void RewindBuffer::push(std::span<const uint8_t> state) {
    std::vector<uint8_t> copy(state.begin(), state.end());
    take(copy);
}

void RewindBuffer::take(std::vector<uint8_t>& state) {
    if (has_newest_) {
        encode_difference(newest_, state, scratch_);
        older_.emplace_back(scratch_.begin(), scratch_.end());
        older_bytes_ += held(older_.back());
    }
    newest_.swap(state);
    has_newest_ = true;
    while (memory() > budget_ && !older_.empty()) {
        older_bytes_ -= held(older_.front());
        older_.pop_front();
    }
}

bool RewindBuffer::pop(std::vector<uint8_t>& out) {
    if (!has_newest_) return false;
    out.assign(newest_.begin(), newest_.end());
    if (older_.empty()) {
        has_newest_ = false;
        newest_.clear();
        return true;
    }
    if (!apply_difference(older_.back(), newest_)) {
        // Cannot happen with differences of its own making; nothing older is trusted then.
        clear();
        return true;
    }
    older_bytes_ -= held(older_.back());
    older_.pop_back();
    return true;
}

bool RewindBuffer::drop_newest() {
    if (!has_newest_) return false;
    if (older_.empty() || !apply_difference(older_.back(), newest_)) {
        clear();  // the last one, or (never with differences of its own) nothing to trust
        return true;
    }
    older_bytes_ -= held(older_.back());
    older_.pop_back();
    return true;
}

bool RewindBuffer::drop_oldest() {
    if (older_.empty()) return false;
    older_bytes_ -= held(older_.front());
    older_.pop_front();
    return true;
}

void RewindBuffer::clear() {
    has_newest_ = false;
    newest_.clear();
    older_.clear();
    older_bytes_ = 0;
}

}  // namespace host
