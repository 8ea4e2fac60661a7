// A snapshot of one machine: the whole memory, virtual time and the machine's own fields, and
// every device's fields, in one buffer of a fixed size.
//
// A snapshot is good only in the process that made it (it holds the addresses of the
// process's own routines: the program's interrupt handlers) and only for a machine made with
// the same options and the same routines placed in the same order. What is the host's stays
// out of it: the host's hook and deadline, the trace's sink, the console's byte tap, and the
// DOS drives' kept folder listings (a cache, read afresh as needed).
//
// Layout: a header (magic, layout version, a fingerprint of the options, flags, bytes used),
// then the machine's fields, the memory and each device's fields in attach order, then zeros
// up to kStateBytes. The growing tables (the native routines placed, the DOS searches kept,
// the sound events not yet taken) share the room left after the fixed parts; a save that
// would need more throws std::length_error, so every state has the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "pc98/memory_map.h"

namespace pc98 {

// The size of every state: the memory and room for everything else.
constexpr size_t kStateBytes = kMemorySize + 256 * 1024;

struct MachineState {
    std::vector<uint8_t> bytes;

    // Whether a DOS file was open on the host when the state was taken: such a state is
    // kept (so a host saving at every frame need not stop), but no machine loads it, since an
    // open host file cannot be captured.
    bool open_host_file() const;
};

// Fields into a state, in order. Past kStateBytes it throws std::length_error.
class StateWriter {
public:
    StateWriter(uint8_t* data, size_t capacity) : data_(data), capacity_(capacity) {}

    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void put(const T& v) { bytes(&v, sizeof v); }
    void bytes(const void* src, size_t n) {
        if (n > capacity_ - pos_)
            throw std::length_error("the machine's state needs more than " +
                                    std::to_string(capacity_) + " bytes");
        std::memcpy(data_ + pos_, src, n);
        pos_ += n;
    }
    size_t size() const { return pos_; }

private:
    uint8_t* data_;
    size_t capacity_;
    size_t pos_ = 0;
};

// Fields out of a state, in the order they were put. A read past the end, or a value that
// cannot be (check()), throws std::invalid_argument naming what was read.
//
// Every device reads its fields twice: first with commit() false, only checking them, then,
// once every part of the state has been checked, with commit() true, taking them. So a state
// that does not fit leaves the machine untouched.
class StateReader {
public:
    StateReader(const uint8_t* data, size_t size, bool commit)
        : data_(data), size_(size), commit_(commit) {}

    bool commit() const { return commit_; }

    template <typename T>
    requires std::is_trivially_copyable_v<T> T get() {
        T v;
        bytes(&v, sizeof v);
        return v;
    }
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void get(T& v) { bytes(&v, sizeof v); }
    void bytes(void* dst, size_t n) {
        need(n);
        std::memcpy(dst, data_ + pos_, n);
        pos_ += n;
    }
    // `n` bytes in place (valid as long as the state), without copying them.
    const uint8_t* view(size_t n) {
        need(n);
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    void check(bool ok, const char* what) const {
        if (!ok) throw std::invalid_argument(std::string("machine state: ") + what);
    }

private:
    void need(size_t n) const { check(n <= size_ - pos_, "cut short"); }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool commit_;
};

}  // namespace pc98
