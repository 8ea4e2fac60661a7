/*
 * Turns named sections into one contiguous buffer and back, with a checksum over all of it.
 * StateBuilder appends each section behind a small header, and finish() fills in the leading
 * header and then the checksum, which covers it. StateView::read checks length, checksum,
 * behaviour and section table in that order before it gives out spans into the caller's buffer, so
 * that buffer must outlive the view. FieldReader then consumes one section's bytes from front to
 * back and throws StateRefused at the first field that does not fit.
 */
#include "host/states/state_sections.h"

#ifdef __EMSCRIPTEN__
#include <boost/crc.hpp>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <limits>

namespace host {

namespace {

// Copied whole to and from the buffer just after the magic, so the order and widths of its fields
// are the format itself.
struct Head {
    uint32_t behaviour;
    uint32_t sections;
    uint64_t length;
};
struct SectionHead {
    char name[kMaxSectionName];
    uint32_t version;
    uint32_t zero;
    uint64_t bytes;
};
// With no compiler padding in either struct, a memcpy of one is exactly its fields.
static_assert(sizeof(Head) == 16 && sizeof(SectionHead) == 24);
// 24 bytes of magic and 16 of Head put the first section header at offset 40, and a state with no
// sections is 48 bytes long.
constexpr size_t kStart = kStateMagic.size() + sizeof(Head);
constexpr size_t kTail = 8;  // the checksum and its padding
static_assert(kStart % 8 == 0);

// Rounds up to a multiple of 8: 0 stays 0, 5 gives 8, 8 stays 8. The sum wraps for n within 7 of
// the largest size_t, so read() bounds a length before passing it here.
size_t padded(size_t n) { return (n + 7) / 8 * 8; }

}  // namespace

uint32_t crc32_of(std::span<const uint8_t> bytes, uint32_t crc) {
#ifdef __EMSCRIPTEN__
    boost::crc_32_type c;
    // Boost's register holds the running value inverted, as zlib's argument does not.
    c.reset(~crc);
    c.process_bytes(bytes.data(), bytes.size());
    return c.checksum();
#else
    // zlib takes at most a uInt's worth at a time.
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    uLong c = crc;
    // Empty input skips the loop and gives crc back unchanged; crc32() called with a null pointer
    // would return 0 instead.
    while (n > 0) {
        const uInt step = uInt(std::min<size_t>(n, std::numeric_limits<uInt>::max()));
        c = crc32(c, p, step);
        p += step;
        n -= step;
    }
    return uint32_t(c);
#endif
}

// The Head's bytes stay zero until finish(), when the count and length are known.
void StateBuilder::clear() {
    out_.assign(kStart, 0);
    std::memcpy(out_.data(), kStateMagic.data(), kStateMagic.size());
    count_ = 0;
    last_ = 0;
}

// Names must differ within one state: a repeat is not checked here, but read() refuses the result.
uint8_t* StateBuilder::add(std::string_view name, uint32_t version, size_t bytes) {
    // A builder never cleared holds no magic yet, so the first add() starts it.
    if (out_.size() < kStart) clear();
    if (name.empty() || name.size() > kMaxSectionName)
        throw std::invalid_argument("a state section's name is 1 to 8 characters");
    SectionHead h{};
    std::memcpy(h.name, name.data(), name.size());
    h.version = version;
    h.bytes = bytes;
    // Kept as an offset, since the resize may move the buffer. Offsets here are multiples of 8: a
    // first section of 5 bytes has its header at 40, its bytes at 64, and the next header at 72.
    last_ = out_.size();
    out_.resize(last_ + sizeof h + padded(bytes), 0);
    std::memcpy(out_.data() + last_, &h, sizeof h);
    ++count_;
    return out_.data() + last_ + sizeof h;
}

void StateBuilder::add(std::string_view name, uint32_t version, std::span<const uint8_t> bytes) {
    uint8_t* room = add(name, version, bytes.size());
    if (!bytes.empty()) std::memcpy(room, bytes.data(), bytes.size());
}

// For a section whose final size is known only after filling it: reserve the most, write, then
// trim. Needs a section added since the last clear(). Trimming 10 bytes to 3 shrinks the padded
// room from 16 to 8 and zeroes the last 5.
void StateBuilder::trim_last(size_t bytes) {
    SectionHead h;
    std::memcpy(&h, out_.data() + last_, sizeof h);
    if (bytes > h.bytes) throw std::invalid_argument("a section trimmed to more than it had");
    h.bytes = bytes;
    std::memcpy(out_.data() + last_, &h, sizeof h);
    out_.resize(last_ + sizeof h + padded(bytes));
    // The padding is zeros whatever the room held past the section's new end.
    std::fill(out_.begin() + ptrdiff_t(last_ + sizeof h + bytes), out_.end(), uint8_t{0});
}

std::span<const uint8_t> StateBuilder::finish() {
    if (out_.size() < kStart) clear();
    // The length counts the checksum not yet appended, and must be in place before the CRC is
    // taken over it.
    const Head h{uint32_t(kBehaviour), count_, uint64_t(out_.size() + kTail)};
    std::memcpy(out_.data() + kStateMagic.size(), &h, sizeof h);
    const uint32_t crc = crc32_of(out_);
    const size_t at = out_.size();
    out_.resize(at + kTail, 0);
    std::memcpy(out_.data() + at, &crc, sizeof crc);
    std::span<const uint8_t> whole(out_);
    out_.resize(at);  // a section added after is added before the checksum
    return {whole.data(), at + kTail};
}

bool StateView::looks_like(std::span<const uint8_t> bytes) {
    return bytes.size() >= kStateMagic.size() &&
           std::memcmp(bytes.data(), kStateMagic.data(), kStateMagic.size()) == 0;
}

std::optional<StateView> StateView::read(std::span<const uint8_t> bytes, std::string& why) {
    if (!looks_like(bytes)) {
        why = "not a seisenda state";
        return std::nullopt;
    }
    // Ensures that the Head and the tail can be read at all; h.length is not yet known to be true.
    if (bytes.size() < kStart + kTail) {
        why = "cut short: " + std::to_string(bytes.size()) + " bytes";
        return std::nullopt;
    }
    Head h;
    std::memcpy(&h, bytes.data() + kStateMagic.size(), sizeof h);
    // Bytes beyond h.length are allowed, fewer are not. Past this test the length fits in size_t,
    // and the tail read below lies inside the buffer.
    if (h.length < kStart + kTail || h.length % 8 != 0 || h.length > bytes.size()) {
        why = h.length > bytes.size() ? "cut short: it should be " + std::to_string(h.length) +
                                            " bytes, it has " + std::to_string(bytes.size())
                                      : "a damaged header (its length)";
        return std::nullopt;
    }
    const size_t length = size_t(h.length);
    uint32_t crc, zero;
    std::memcpy(&crc, bytes.data() + length - kTail, sizeof crc);
    std::memcpy(&zero, bytes.data() + length - 4, sizeof zero);
    if (zero != 0 || crc != crc32_of(bytes.first(length - kTail))) {
        why = "damaged: its checksum does not match its bytes";
        return std::nullopt;
    }
    // The checksum holds: what follows was written so, by a build of this layout.
    if (h.behaviour != uint32_t(kBehaviour)) {
        // Tested after the checksum, so a damaged behaviour field is reported as damage and not as
        // another build's state.
        why = "written by a build that behaves otherwise (behaviour " +
              std::to_string(h.behaviour) + ", this build " + std::to_string(kBehaviour) + ")";
        return std::nullopt;
    }
    StateView v;
    v.length_ = length;
    size_t at = kStart;
    const size_t end = length - kTail;
    for (uint32_t i = 0; i < h.sections; ++i) {
        SectionHead s;
        // `at` never passes `end`, so this subtraction cannot wrap.
        if (end - at < sizeof s) {
            why = "a damaged section table";
            return std::nullopt;
        }
        std::memcpy(&s, bytes.data() + at, sizeof s);
        at += sizeof s;
        // A name of all 8 characters has no terminator; find() then stops at the array's end and
        // gives 8.
        const size_t name_length =
            size_t(std::find(s.name, s.name + kMaxSectionName, '\0') - s.name);
        // The raw size is compared first, so the narrowing to size_t loses nothing and padded()
        // cannot wrap on a huge value.
        if (name_length == 0 || s.zero != 0 || s.bytes > end - at ||
            padded(size_t(s.bytes)) > end - at) {
            why = "a damaged section table";
            return std::nullopt;
        }
        // The name as it lies in the state's bytes, which the view points into.
        const std::string_view name(reinterpret_cast<const char*>(bytes.data() + at - sizeof s),
                                    name_length);
        for (const StateSection& other : v.sections_)
            if (other.name == name) {
                why = "two sections named " + std::string(name);
                return std::nullopt;
            }
        v.sections_.push_back({name, s.version, bytes.subspan(at, size_t(s.bytes))});
        at += padded(size_t(s.bytes));
    }
    // The sections must fill the space up to the checksum exactly; a count that is too low would
    // leave bytes unread here.
    if (at != end) {
        why = "a damaged section table";
        return std::nullopt;
    }
    return v;
}

// The result points into this view's own list, or is null when no section has that name.
const StateSection* StateView::find(std::string_view name) const {
    for (const StateSection& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

bool FieldReader::flag(const char* what) {
    const auto v = get<uint8_t>(what);
    check(v <= 1, what);
    return v == 1;
}

void FieldReader::bytes(void* p, size_t n, const char* what) {
    const std::span<const uint8_t> v = view(n, what);
    if (n) std::memcpy(p, v.data(), n);
}

// The other reads all come through here. The size is tested before the cursor moves, and the span
// returned points into the section without a copy.
std::span<const uint8_t> FieldReader::view(size_t n, const char* what) {
    if (n > in_.size()) refuse(std::string("cut short at ") + what);
    const std::span<const uint8_t> v = in_.first(n);
    in_ = in_.subspan(n);
    return v;
}

// The section's span leaves out its zero padding, so even one byte left is a real mismatch.
void FieldReader::done() const {
    if (!in_.empty()) refuse(std::to_string(in_.size()) + " bytes more than its fields");
}

void FieldReader::check(bool ok, const char* what) const {
    if (!ok) refuse(std::string(what) + " out of range");
}

// Always throws, so code after a failed check never runs on a bad value.
void FieldReader::refuse(const std::string& what) const {
    throw StateRefused("its " + std::string(section_) + " section: " + what);
}

}  // namespace host
