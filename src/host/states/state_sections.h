// A state as named, versioned sections in one checked buffer: the one layout of every state
// a host keeps (a state file, a save slot, a frontend's state). What the sections hold is
// their owners' (the run's schedule, the machine, the program, the recording, a frame loop's
// glow, a synthesiser, a core's own fields); this knows only the layout.
//
//   "seisenda state\nformat 2\n"     the magic (an older build names the format it cannot read)
//   u32 behaviour                    kBehaviour of the build that wrote it
//   u32 sections                     how many follow
//   u64 length                       the state's bytes, the checksum included
//   per section: char name[8] (zero padded), u32 version, u32 0, u64 bytes, then its bytes
//                padded with zeros to a multiple of 8
//   u32 CRC-32 of everything before it, u32 0
//
// Whatever follows `length` is not the state's (a frontend's buffer of a fixed size pads it).
// All integers are little-endian, as the machines that run the build are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace host {

// What the machine does with the same inputs at the same times. Raise it whenever the
// machine's outputs change on purpose (the exactness test's hashes are rewritten): a state
// written by a build of another behaviour is refused, since its recording would replay to
// another moment.
constexpr int kBehaviour = 1;

constexpr std::string_view kStateMagic = "seisenda state\nformat 2\n";
constexpr size_t kMaxSectionName = 8;

// Crc-32 (the polynomial of zlib, PNG and Ethernet) of `bytes`, going on from `crc`.
uint32_t crc32_of(std::span<const uint8_t> bytes, uint32_t crc = 0);

// Builds a state section by section. The sections' bytes are written in place: add() gives
// the room, which the caller fills before the next add() or finish().
class StateBuilder {
public:
    void clear();
    // Room for a section of `bytes` bytes (zeros), valid until the next add() or clear().
    uint8_t* add(std::string_view name, uint32_t version, size_t bytes);
    void add(std::string_view name, uint32_t version, std::span<const uint8_t> bytes);
    // Shrinks the last section added to `bytes` (no more than it had).
    void trim_last(size_t bytes);
    // The header and the checksum: the whole state, valid until the next change.
    std::span<const uint8_t> finish();

private:
    std::vector<uint8_t> out_;
    size_t last_ = 0;  // where the last section's header is
    uint32_t count_ = 0;
};

struct StateSection {
    std::string_view name;
    uint32_t version = 0;
    std::span<const uint8_t> bytes;
};

// A state's sections, read and checked (the magic, the behaviour, the length, the checksum,
// every section inside the state); it points into the bytes it was read from.
class StateView {
public:
    // Nothing, with `why`, when the bytes are not such a state or are damaged.
    static std::optional<StateView> read(std::span<const uint8_t> bytes, std::string& why);
    // Whether the bytes begin as a state of this layout (of any behaviour, damaged or not).
    static bool looks_like(std::span<const uint8_t> bytes);

    const StateSection* find(std::string_view name) const;
    const std::vector<StateSection>& sections() const { return sections_; }
    size_t length() const { return length_; }

private:
    std::vector<StateSection> sections_;
    size_t length_ = 0;
};

// A section's fields cannot be taken as they are: the state is refused with `what`.
struct StateRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Plain fields into a section, in order.
class FieldWriter {
public:
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void put(const T& v) { bytes(&v, sizeof v); }
    void flag(bool v) { put(uint8_t(v ? 1 : 0)); }
    void bytes(const void* p, size_t n) {
        const size_t at = out_.size();
        out_.resize(at + n);
        if (n) std::memcpy(out_.data() + at, p, n);
    }
    std::vector<uint8_t>& out() { return out_; }
    const std::vector<uint8_t>& out() const { return out_; }

private:
    std::vector<uint8_t> out_;
};

// The same fields out, each checked: a read past the end, a flag other than 0 or 1, a count
// above its bound throw StateRefused naming the section and the field.
class FieldReader {
public:
    FieldReader(std::span<const uint8_t> in, std::string_view section)
        : in_(in), section_(section) {}

    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void get(T& v, const char* what) { bytes(&v, sizeof v, what); }
    template <typename T>
    requires std::is_trivially_copyable_v<T> T get(const char* what) {
        T v;
        get(v, what);
        return v;
    }
    bool flag(const char* what);
    // A signed or unsigned integer that must lie in [lo, hi].
    template <typename T>
    T within(T lo, T hi, const char* what) {
        const T v = get<T>(what);
        check(v >= lo && v <= hi, what);
        return v;
    }
    void bytes(void* p, size_t n, const char* what);
    std::span<const uint8_t> view(size_t n, const char* what);
    size_t left() const { return in_.size(); }
    // Everything was read: a section with bytes left over is of another layout.
    void done() const;
    void check(bool ok, const char* what) const;
    [[noreturn]] void refuse(const std::string& what) const;

private:
    std::span<const uint8_t> in_;
    std::string_view section_;
};

// A list of fields written once, for both ways: a function template that calls, for each
// field, io.flag(field, what), io.number(field, lo, hi, what) or io.part(field) (an object
// with save(FieldWriter&) and load(FieldReader&)), run with a FieldPut to write them and a
// FieldTake to read them back, each checked against its bounds.
struct FieldPut {
    FieldWriter& w;
    void flag(const bool& v, const char*) { w.flag(v); }
    template <typename T>
    void number(const T& v, T, T, const char*) {
        w.put(v);
    }
    template <typename T>
    void part(const T& p) {
        p.save(w);
    }
};
struct FieldTake {
    FieldReader& r;
    void flag(bool& v, const char* what) { v = r.flag(what); }
    template <typename T>
    void number(T& v, T lo, T hi, const char* what) {
        v = r.within<T>(lo, hi, what);
    }
    template <typename T>
    void part(T& p) {
        p.load(r);
    }
};

}  // namespace host
