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

constexpr size_t kBlock = 256;
constexpr uint8_t kZeros[kBlock] = {};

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
        while (z + kBlock <= std::min(a, b) && std::memcmp(o + z, n + z, kBlock) == 0) z += kBlock;
        if (z >= b)
            while (z + kBlock <= a && std::memcmp(o + z, kZeros, kBlock) == 0) z += kBlock;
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

bool RewindBuffer::xor_into(std::span<const uint8_t> difference, std::span<uint8_t> into) {
    const uint8_t* p = difference.data();
    const uint8_t* const end = p + difference.size();
    uint64_t a;
    if (!get_number(p, end, a) || a > into.size()) return false;
    uint64_t at = 0;
    while (at < a) {
        uint64_t zeros, literal;
        if (!get_number(p, end, zeros) || !get_number(p, end, literal)) return false;
        if (zeros > a - at || literal > a - at - zeros || uint64_t(end - p) < literal) return false;
        if (zeros == 0 && literal == 0) return false;
        at += zeros;
        uint8_t* s = into.data() + at;
        for (uint64_t k = 0; k < literal; ++k) s[k] ^= p[k];
        p += literal;
        at += literal;
    }
    return p == end;
}

bool RewindBuffer::apply_difference(std::span<const uint8_t> difference,
                                    std::vector<uint8_t>& state) {
    const uint8_t* p = difference.data();
    uint64_t a;
    if (!get_number(p, p + difference.size(), a) || a > (uint64_t(1) << 40)) return false;
    state.resize(size_t(a));  // past the newer's end its bytes count as zeros
    return xor_into(difference, state);
}

size_t RewindBuffer::newest_length() const {
    const uint8_t* p = newest_.data();
    uint64_t a = 0;
    return get_number(p, p + newest_.size(), a) ? size_t(a) : 0;
}

void RewindBuffer::push(std::span<const uint8_t> state) {
    std::vector<uint8_t> copy(state.begin(), state.end());
    take(copy);
}

void RewindBuffer::take(std::vector<uint8_t>& state) {
    std::vector<uint8_t> d;
    if (has_newest_) {
        // The newest's difference from zeros XORed into the new state (made as long as the
        // newest, zeros past its end) gives the two's XOR, which is the newest's difference
        // from the new one; XORed in again, the state is as it was.
        const size_t b = state.size(), a = newest_length();
        if (a > b) state.resize(a);
        if (xor_into(newest_, state)) {
            encode_difference(std::span<const uint8_t>(state).first(a), {}, d);
            xor_into(newest_, state);
            d.shrink_to_fit();
            older_bytes_ += held(d);
            older_.push_back(std::move(d));
        } else {
            // Cannot happen with a newest of its own making; nothing older is trusted then.
            older_.clear();
            older_bytes_ = 0;
        }
        state.resize(b);
    }
    encode_difference(state, {}, d);
    d.shrink_to_fit();
    newest_.swap(d);
    has_newest_ = true;
    while (memory() > budget_ && !older_.empty()) {
        older_bytes_ -= held(older_.front());
        older_.pop_front();
    }
}

bool RewindBuffer::newest(std::vector<uint8_t>& out) const {
    out.clear();
    return has_newest_ && apply_difference(newest_, out);
}

bool RewindBuffer::pop(std::vector<uint8_t>& out) {
    if (!has_newest_) return false;
    newest(out);
    std::vector<uint8_t> work;
    drop_newest(work);
    return true;
}

bool RewindBuffer::drop_newest(std::vector<uint8_t>& work) {
    if (!has_newest_) return false;
    if (older_.empty() || !newest(work) || !apply_difference(older_.back(), work)) {
        clear();  // the last one, or (never with differences of its own) nothing to trust
        work.clear();
        return true;
    }
    encode_difference(work, {}, newest_);
    newest_.shrink_to_fit();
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
    newest_ = {};
    older_.clear();
    older_bytes_ = 0;
}

}  // namespace host
