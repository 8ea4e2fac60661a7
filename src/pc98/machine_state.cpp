// Saving and loading the machine: the header, the machine's own fields and memory, and each
// device's fields. Every load() reads its fields into locals and checks them; it takes them
// only when the reader commits (see StateReader), so a state that does not fit anywhere
// leaves every part as it was.
#include "pc98/machine_state.h"

#include <algorithm>
#include <bit>

#include "pc98/machine.h"

namespace pc98 {

namespace {

constexpr uint64_t kMagic = 0x31'5453'4d38'3943ull;  // "C98MST1", little-endian
// The fields carry no names or tags in a state, only their order and widths, so a change to what
// any save() writes needs a new number here. load_state() refuses every other number, and the
// fingerprint takes it in as well.
constexpr uint32_t kLayoutVersion = 1;
constexpr uint32_t kFlagOpenHostFile = 1;
// Chosen by save_state_but_memory(). It changes two things on loading: which length rule
// read_header() applies, and whether load_fields() expects the memory block between the machine's
// fields and the devices'.
constexpr uint32_t kFlagWithoutMemory = 2;

// Copied to and from the buffer as raw bytes: 8 + 4 + 4 + 8 + 8 = 32 with no padding, which the
// assertion below holds it to. The used count includes these 32 bytes, so a loader subtracts them
// to get the length of the fields alone.
struct Header {
    uint64_t magic;
    uint32_t version;
    uint32_t flags;
    uint64_t fingerprint;
    uint64_t used;  // the bytes the fields take; zeros follow up to kStateBytes
};
static_assert(sizeof(Header) == 32 && std::has_unique_object_representations_v<Header>);

// FNV-1a, over the bytes of the options in a fixed order.
struct Fingerprint {
    uint64_t h = 0xcbf29ce484222325ull;
    // Each byte is mixed in before the multiplication, so the order of the calls matters as much
    // as the values: the same options put in another order give another fingerprint.
    void bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h ^= static_cast<const uint8_t*>(p)[i];
            h *= 0x100000001b3ull;
        }
    }
    // Hashes the value as it lies in memory. A type with padding could give two equal values
    // different hashes, so put only types without any.
    template <typename T>
    void put(const T& v) {
        bytes(&v, sizeof v);
    }
};

// A routine's address as its distance from one routine of the same build: the same in every
// process of the build wherever the process's code was loaded.
[[gnu::noinline, gnu::used]] void code_anchor() { asm volatile(""); }
// The subtraction is unsigned and may wrap, which code_at() undoes. With the anchor at 0x5000 and
// a routine at 0x4000 the offset is 2^64 - 0x1000, and adding it to the anchor gives 0x4000 again.
// A null pointer gives minus the anchor's address, not 0.
template <typename F>
uint64_t code_offset(F* fn) {
    return uint64_t(reinterpret_cast<uintptr_t>(fn) - reinterpret_cast<uintptr_t>(&code_anchor));
}
// The inverse of code_offset(). It tests nothing: an offset that came from another build still
// yields a pointer, so offsets are checked before the result is kept or called.
template <typename F>
F* code_at(uint64_t offset) {
    return reinterpret_cast<F*>(reinterpret_cast<uintptr_t>(&code_anchor) + uintptr_t(offset));
}

// Decides only whether the bytes look like a state at all. The version, the fingerprint and the
// lower bound of the used count are left to load_state(), which has a message of its own for each.
bool read_header(std::span<const uint8_t> s, Header& h) {
    if (s.size() < sizeof h) return false;
    // Copied out, since the span may start at an address not aligned for a Header.
    std::memcpy(&h, s.data(), sizeof h);
    // A whole state is of the one length; one without the memory of what its fields take.
    if (h.flags & kFlagWithoutMemory) return h.magic == kMagic && h.used <= s.size();
    return s.size() == kStateBytes && h.magic == kMagic;
}

}  // namespace

bool MachineState::open_host_file() const {
    Header h;
    // Bytes that hold no readable header also answer false, so false alone does not mean that the
    // state can be loaded.
    return read_header(bytes, h) && (h.flags & kFlagOpenHostFile);
}

// ---------------------------------------------------------------- the machine

std::vector<std::pair<const void*, size_t>> Machine::owned_blocks() const {
    // Lists address and length in bytes of the blocks the machine keeps outside its own object.
    // Lengths follow size(), not capacity, and an empty vector still adds an entry of length 0.
    // The addresses hold only until one of these containers reallocates.
    std::vector<std::pair<const void*, size_t>> out;
    auto add = [&out](const auto& v) { out.emplace_back(v.data(), v.size() * sizeof(*v.data())); };
    out.emplace_back(memory_.raw(), kMemorySize);
    add(timed_);
    add(natives_);
    add(routes_);
    add(native_names_);
    add(native_fns_);
    // The vector holds pointers, so the block added above covers only those; the function objects
    // they point to are blocks of their own.
    for (const auto& f : native_fns_) out.emplace_back(f.get(), sizeof *f);
    add(traced_vectors_);
    add(program_handlers_);
    add(out_handlers_);
    add(out_fns_);
    for (const auto& f : out_fns_) out.emplace_back(f.get(), sizeof *f);
    add(in_handlers_);
    add(in_fns_);
    for (const auto& f : in_fns_) out.emplace_back(f.get(), sizeof *f);
    add(out_index_);
    add(in_index_);
    return out;
}

uint64_t Machine::state_fingerprint() const {
    // The epoch is left out: it only sets the clock's offset at power-on, and the offset is
    // part of the state.
    Fingerprint f;
    f.put(kLayoutVersion);
    f.put(options_.clock);
    f.put(heap_end_seg_);
    f.put(speed_scale_);
    f.put(scaled_costs_);
    f.put(uint32_t(options_.drives.size()));
    for (const DriveMount& d : options_.drives) {
        f.put(d.letter);
        // The length goes in ahead of the text so that neighbouring folders cannot run together:
        // without it, bytes could move from the end of one entry to the start of the next and hash
        // alike.
        f.put(uint32_t(d.folder.size()));
        f.bytes(d.folder.data(), d.folder.size());
    }
    f.put(uint32_t(timed_.size()));
    return f.h;
}

void Machine::save_state(MachineState& out) const {
    // Sizes the buffer to exactly what the span version demands; a buffer used before keeps its
    // storage.
    out.bytes.resize(kStateBytes);
    save_state(std::span<uint8_t>(out.bytes));
}

void Machine::save_state(std::span<uint8_t> out) const {
    if (out.size() != kStateBytes)
        throw std::invalid_argument("machine state: a buffer of another size");
    StateWriter w(out.data(), out.size());
    // Holds the place of the header. The true one needs w.size(), known only after the last field,
    // so it is copied over these 32 bytes at the end.
    w.put(Header{});
    save_fields(w, true);
    const Header h{kMagic, kLayoutVersion, dos_.host_file_open() ? kFlagOpenHostFile : 0,
                   state_fingerprint(), w.size()};
    std::memcpy(out.data(), &h, sizeof h);
    // Clears whatever the buffer held past the fields, so the tail of a state does not depend on
    // what was saved into the buffer before.
    std::fill(out.begin() + ptrdiff_t(w.size()), out.end(), uint8_t{0});
}

void Machine::save_state_but_memory(MachineState& out) const {
    // The buffer keeps its length from save to save: no zeros written past the fields.
    out.bytes.resize(kStateBytes - kMemorySize);
    // Bytes past the used count are left from an earlier save, so two such buffers may differ
    // there and still hold the same state. read_header() allows for the slack by asking only that
    // the used count fit in the buffer.
    StateWriter w(out.bytes.data(), out.bytes.size());
    w.put(Header{});
    save_fields(w, false);
    const uint32_t flags = kFlagWithoutMemory | (dos_.host_file_open() ? kFlagOpenHostFile : 0);
    const Header h{kMagic, kLayoutVersion, flags, state_fingerprint(), w.size()};
    std::memcpy(out.bytes.data(), &h, sizeof h);
}

void Machine::load_state(const MachineState& in) { load_state(std::span<const uint8_t>(in.bytes)); }

void Machine::load_state(std::span<const uint8_t> in) {
    // The checks run from the coarsest to the finest, and all of them come before a single field
    // is read, so a state refused here has touched nothing.
    Header h;
    if (!read_header(in, h))
        throw std::invalid_argument("machine state: not a state of this machine (" +
                                    std::to_string(in.size()) + " bytes)");
    if (h.version != kLayoutVersion)
        throw std::invalid_argument("machine state: layout " + std::to_string(h.version) +
                                    ", this machine reads " + std::to_string(kLayoutVersion));
    if (h.fingerprint != state_fingerprint())
        throw std::invalid_argument(
            "machine state: taken on a machine with other options (clock, memory, speed, "
            "costs or drives)");
    if (h.flags & kFlagOpenHostFile)
        throw std::invalid_argument(
            "machine state: taken while a DOS file was open on the host, which a state cannot "
            "hold; take one when the program has closed its files");
    // The lower bound keeps the subtraction below from wrapping to a huge length. The upper one,
    // with read_header()'s own test of the size, keeps the reader inside the span for both kinds
    // of state.
    if (h.used < sizeof h || h.used > kStateBytes)
        throw std::invalid_argument("machine state: its length is wrong");
    // The first pass reads and checks everything and takes nothing; the second reads the same
    // bytes again and takes them. With a single pass, a bad field in the last device would be
    // found after the earlier devices had already changed.
    for (bool commit : {false, true}) {
        // A new reader for each pass, so that both start at the first byte after the header.
        StateReader r(in.data() + sizeof h, h.used - sizeof h, commit);
        load_fields(r, !(h.flags & kFlagWithoutMemory));
    }
}

// The order here is the format: load_fields() and the readers it calls must follow it field by
// field. Flags are widened to uint8_t and plain ints to int32_t, so the width in the state is
// fixed and a flag can be range-checked before it becomes a bool again.
void Machine::save_fields(StateWriter& w, bool with_memory) const {
    w.put(now_ns_);
    w.put(clock_offset_ns_);
    w.put(input_waits_);
    w.put(uint8_t(if_));
    w.put(uint8_t(caller_if_));
    w.put(uint8_t(in_time_events_));
    w.put(int32_t(handler_depth_));
    w.put(rand_next_);
    w.put(next_heap_seg_);
    w.put(next_near_off_);
    w.put(next_bios_off_);
    w.put(next_code_off_);
    // The routines by number: what each is, as far as it can be told apart in this process.
    // A program handler's object is the handler itself; any other's is a part of this machine
    // and is the same part in a machine built alike.
    w.put(uint32_t(natives_.size()));
    // Three values of eight bytes a routine, 24 in all, with nothing between them.
    // SavedNatives::Entry is laid over these bytes, so a field added here must be added there in
    // the same place.
    for (const Native& n : natives_) {
        w.put(code_offset(n.fn));
        // A program handler's object is a routine too; nothing of anything else's.
        w.put(n.fn == &run_program_handler ? code_offset(n.self) : 0);
        w.put(n.cost_ns);
    }
    w.put(uint32_t(program_handlers_.size()));
    for (const auto& [fn, at] : program_handlers_) {
        w.put(code_offset(fn));
        w.put(at.seg);
        w.put(at.off);
    }
    // The memory sits between the program handlers and the devices. Without it the devices' fields
    // follow the handlers directly, which is why the loader must be told which kind of state it
    // reads.
    if (with_memory) w.bytes(memory_.raw(), kMemorySize);

    pic_.save(w);
    pit_.save(w);
    beeper_.save(w);
    keyboard_.save(w);
    console_.save(w);
    lio_.save(w);
    dos_.save(w);
    mouse_.save(w);
}

// The machine's own fields as a state holds them, read and checked before any is taken.
struct Machine::SavedFields {
    int64_t now, clock_offset;
    uint64_t input_waits;
    uint8_t iflag, caller_if, in_time_events;
    int32_t handler_depth;
    uint32_t rand_next;
    uint16_t next_heap_seg;
    uint32_t next_near_off;
    uint16_t next_bios_off, next_code_off;
};

// The routines by number as a state holds them, read in place from the state's bytes.
struct Machine::SavedNatives {
    // Must match what save_fields() puts for a routine, in order and width. The handler is an
    // offset only where fn is the program handler routine, and 0 for the others.
    struct Entry {
        uint64_t fn, handler;
        int64_t cost;
    };
    // Points into the bytes given to load_state() and owns nothing, so it must not be kept after
    // the load.
    const uint8_t* at;
    uint32_t count;
    // The bytes may lie at any alignment, hence a copy and not a cast. Entry 2 is read from bytes
    // 48 to 71. The index is not checked here; callers stay below count.
    Entry operator[](size_t i) const {
        Entry n;
        std::memcpy(&n, at + i * sizeof n, sizeof n);
        return n;
    }
};

void Machine::load_fields(StateReader& r, bool with_memory) {
    // Everything up to the commit test runs in both passes and only reads, apart from the devices,
    // which each make the same test for themselves.
    const SavedFields fields = read_own_fields(r);
    const SavedNatives natives = read_natives(r);
    ProgramHandlers handlers = read_program_handlers(r, natives.count);
    // Asking for the view also moves the reader past the memory, so it is needed in the checking
    // pass too, although the pointer is not used there.
    const uint8_t* memory = with_memory ? r.view(kMemorySize) : nullptr;
    load_devices(r);
    if (!r.commit()) return;

    take_own_fields(fields);
    take_natives(natives, std::move(handlers));
    if (memory) take_memory(memory);
    else memory_taken();
    // Last, once the clock, the devices and the routines are all those of the state.
    reschedule();
}

Machine::SavedFields Machine::read_own_fields(StateReader& r) const {
    SavedFields f;
    r.get(f.now);
    r.get(f.clock_offset);
    r.get(f.input_waits);
    r.get(f.iflag);
    r.get(f.caller_if);
    r.get(f.in_time_events);
    r.get(f.handler_depth);
    r.get(f.rand_next);
    r.get(f.next_heap_seg);
    r.get(f.next_near_off);
    r.get(f.next_bios_off);
    r.get(f.next_code_off);
    // The flags are stored as bytes and become bools in take_own_fields(), so a value such as 2 is
    // refused here and not quietly turned into true.
    r.check(f.now >= 0 && f.iflag <= 1 && f.caller_if <= 1 && f.in_time_events <= 1 &&
                f.handler_depth >= 0,
            "the machine's fields are out of range");
    // Both upper ends are included: a heap mark equal to heap_end_seg_ is a heap used up, and
    // 0x10000 is one past the last near offset, 0xffff, which is why that mark needs 32 bits.
    r.check(f.next_heap_seg >= map::kFarHeapSeg && f.next_heap_seg <= heap_end_seg_ &&
                f.next_near_off <= 0x10000,
            "the allocation marks are out of range");
    return f;
}

// Each routine the machine has must be the same routine at the same cost; the ones past
// them may only be program handlers, which a load places again.
Machine::SavedNatives Machine::read_natives(StateReader& r) const {
    SavedNatives natives;
    natives.count = r.get<uint32_t>();
    // Bounds the table before it is viewed and walked. The loop trusts the count with no further
    // test, so check() must not return when its condition fails.
    r.check(natives.count <= 0x10000, "too many native routines");
    natives.at = r.view(size_t(natives.count) * sizeof(SavedNatives::Entry));
    const uint64_t program_fn = code_offset(&run_program_handler);
    for (size_t i = 0; i < natives.count; ++i) {
        const SavedNatives::Entry n = natives[i];
        // With 5 routines here and 7 in the state, 0 to 4 are compared and 5 and 6 must be program
        // handlers. With 7 here and 5 in the state only the 5 are compared, and take_natives()
        // drops the rest.
        if (i < natives_.size()) {
            const Native& have = natives_[i];
            // The handler is compared only for program handlers. For other routines the state
            // holds 0 there, which says nothing about the object this machine has.
            const bool same = n.fn == code_offset(have.fn) && n.cost == have.cost_ns &&
                              (n.fn != program_fn || n.handler == code_offset(have.self));
            r.check(same, "its native routines are not this machine's");
        } else {
            // The right side is the offset that code_at() would turn into a null pointer in this
            // process, so no routine is placed with a null handler.
            r.check(n.fn == program_fn && n.handler != code_offset<void>(nullptr),
                    "it holds native routines this machine does not have");
        }
    }
    return natives;
}

Machine::ProgramHandlers Machine::read_program_handlers(StateReader& r,
                                                        uint32_t native_count) const {
    const auto handler_count = r.get<uint32_t>();
    // Each handler listed belongs to a routine, so the count cannot pass theirs; this also bounds
    // the loop below.
    r.check(handler_count <= native_count, "more program handlers than routines");
    ProgramHandlers handlers;
    for (uint32_t i = 0; i < handler_count; ++i) {
        const auto fn = r.get<uint64_t>();
        const auto seg = r.get<uint16_t>();
        const auto off = r.get<uint16_t>();
        r.check(fn != code_offset<void()>(nullptr), "a program handler of no routine");
        // The list stays empty in the checking pass, and offsets become pointers only when they
        // are about to be taken.
        if (r.commit()) handlers.emplace_back(code_at<void()>(fn), FarAddr{seg, off});
    }
    return handlers;
}

void Machine::load_devices(StateReader& r) {
    // The same order as in save_fields(). Each device must read exactly the bytes it wrote, even
    // those it does not keep, or the next one starts in the wrong place.
    pic_.load(r);
    pit_.load(r);
    beeper_.load(r);
    keyboard_.load(r);
    console_.load(r);
    lio_.load(r);
    dos_.load(r);
    mouse_.load(r);
}

void Machine::take_own_fields(const SavedFields& f) {
    now_ns_ = f.now;
    clock_offset_ns_ = f.clock_offset;
    input_waits_ = f.input_waits;
    if_ = f.iflag;
    caller_if_ = f.caller_if;
    in_time_events_ = f.in_time_events;
    handler_depth_ = f.handler_depth;
    rand_next_ = f.rand_next;
    next_heap_seg_ = f.next_heap_seg;
    next_near_off_ = f.next_near_off;
    next_bios_off_ = f.next_bios_off;
    next_code_off_ = f.next_code_off;
}

// Routines placed after the state was taken are dropped; the program handlers it holds
// past this machine's routines are placed again. Routes are found afresh.
void Machine::take_natives(const SavedNatives& natives, ProgramHandlers handlers) {
    // Names run parallel to the routines by number, so both are cut and extended together.
    if (natives_.size() > natives.count) {
        natives_.resize(natives.count);
        native_names_.resize(natives.count);
    }
    // Runs only where the state holds more routines than the machine has. With 10 here and 12 in
    // the state it adds 10 and 11, so they get the numbers they had when saved.
    for (size_t i = natives_.size(); i < natives.count; ++i) {
        const SavedNatives::Entry n = natives[i];
        natives_.push_back({&run_program_handler, code_at<void>(n.handler), n.cost});
        native_names_.emplace_back("program handler");
    }
    native_count_ = natives.count;
    // Into the block it had where that is large enough: a state loaded twice over (checked
    // first, then taken) leaves the handlers where the first load put them.
    program_handlers_.assign(handlers.begin(), handlers.end());
    std::fill(routes_.begin(), routes_.end(), Route{});
}

// The whole memory, all of it shown afresh, and the vectors the trace watches as they now lie.
void Machine::take_memory(const uint8_t* memory) {
    std::memcpy(memory_.raw(), memory, kMemorySize);
    memory_.mark_all_written();
    memory_.display_changes().mark_all();
    memory_taken();
}

void Machine::memory_taken() {
    // An int counter, since a uint8_t would wrap to 0 after 255 and the loop would not end.
    for (int n = 0; n < 256; ++n) {
        const FarAddr v = vector(uint8_t(n));
        // Segment in the high half, offset in the low: 1234:5678 becomes 0x12345678. The cast
        // comes before the shift so that a segment of 0x8000 or more is not shifted into the sign
        // of an int.
        traced_vectors_[size_t(n)] = uint32_t(v.seg) << 16 | v.off;
    }
}

// ---------------------------------------------------------------- the devices

void Pic::save(StateWriter& w) const {
    w.put(irr_);
    w.put(imr_);
    w.put(isr_);
}

void Pic::load(StateReader& r) {
    // Declarators in one declaration are evaluated from left to right, so the three reads follow
    // the order of save().
    const auto irr = r.get<uint8_t>(), imr = r.get<uint8_t>(), isr = r.get<uint8_t>();
    if (!r.commit()) return;
    imr_ = imr;
    isr_ = isr;
    // The requests go in through their setter, after the mask and the in-service bits, so that
    // whatever it works out from them uses the loaded values.
    set_requests(irr);
}

namespace {

template <typename Latch>
void put_latch(StateWriter& w, const Latch& l) {
    w.put(l.access);
    w.put(uint8_t(l.high_next));
    w.put(l.low);
}

template <typename Latch>
Latch get_latch(StateReader& r) {
    Latch l;
    l.access = r.get<uint8_t>();
    const auto high_next = r.get<uint8_t>();
    l.low = r.get<uint8_t>();
    // An access of 0 is refused along with those above 3. The flag is checked as a byte before it
    // is put into the latch.
    r.check(l.access >= 1 && l.access <= 3 && high_next <= 1, "a timer latch is out of range");
    l.high_next = high_next;
    return l;
}

}  // namespace

void Pit::save(StateWriter& w) const {
    put_latch(w, latch0_);
    w.put(uint8_t(counting_));
    w.put(count0_);
    w.put(period_);
    w.put(pending_period_);
    w.put(base_ns_);
    w.put(next_counts_);
    put_latch(w, latch1_);
    w.put(tone_divisor_);
}

void Pit::load(StateReader& r) {
    const auto latch0 = get_latch<CountLatch>(r);
    const auto counting = r.get<uint8_t>();
    const auto count0 = r.get<uint16_t>();
    const auto period = r.get<uint32_t>();
    const auto pending_period = r.get<uint32_t>();
    const auto base_ns = r.get<int64_t>();
    const auto next_counts = r.get<uint64_t>();
    const auto latch1 = get_latch<CountLatch>(r);
    const auto tone_divisor = r.get<uint16_t>();
    // A period may be 0x10000, one more than 16 bits hold, hence the wider fields. Zero is allowed
    // only while the counter is stopped. The limit on next_counts uses this machine's clock, which
    // the fingerprint has already matched to the state's.
    r.check(counting <= 1 && period <= 0x10000 && pending_period <= 0x10000 &&
                (!counting || period > 0) && base_ns >= 0 &&
                next_counts <= uint64_t(clock_hz_) + 0x10000,
            "the timer's counter 0 is out of range");
    if (!r.commit()) return;
    latch0_ = latch0;
    counting_ = counting;
    count0_ = count0;
    period_ = period;
    pending_period_ = pending_period;
    base_ns_ = base_ns;
    next_counts_ = next_counts;
    latch1_ = latch1;
    tone_divisor_ = tone_divisor;
    update_next_edge();  // the next edge follows from the grid, and goes to the schedule
}

void Beeper::save(StateWriter& w) const {
    w.put(uint8_t(on_));
    w.put(recorded_hz_);
    w.put(recorded_divisor_);
    w.put(uint8_t(recording_));
    w.put(bell_until_ns_);
    w.put(uint8_t(bell_end_recorded_));
    // The events come last with their number ahead of them, as they are the only part of the
    // beeper's fields that varies in length.
    w.put(uint32_t(events_.size()));
    for (const SoundEvent& e : events_) {
        w.put(e.t_ns);
        w.put(e.source);
        w.put(uint8_t(e.on));
        w.put(e.hz);
    }
}

void Beeper::load(StateReader& r) {
    const auto on = r.get<uint8_t>();
    const auto recorded_hz = r.get<double>();
    const auto recorded_divisor = r.get<uint32_t>();
    const auto recording = r.get<uint8_t>();
    const auto bell_until_ns = r.get<int64_t>();
    const auto bell_end_recorded = r.get<uint8_t>();
    const auto count = r.get<uint32_t>();
    r.check(on <= 1 && recording <= 1 && bell_end_recorded <= 1 && recorded_divisor <= 0x10000,
            "the beeper's fields are out of range");
    // An event takes 8 + 1 + 1 + 8 = 18 bytes, so a larger count could not fit in any state.
    // Refusing it here keeps a damaged count from reaching reserve().
    r.check(count <= kStateBytes / 18, "too many sound events");
    std::vector<SoundEvent> events;
    if (r.commit() && recording_) events.reserve(count);
    // The events are read and checked even where this host does not record, because the next
    // device's fields begin right after them.
    for (uint32_t i = 0; i < count; ++i) {
        SoundEvent e;
        e.t_ns = r.get<int64_t>();
        e.source = r.get<SoundEvent::Source>();
        const auto on_now = r.get<uint8_t>();
        e.hz = r.get<double>();
        r.check(uint8_t(e.source) <= uint8_t(SoundEvent::Source::Bell) && on_now <= 1,
                "a sound event is out of range");
        e.on = on_now;
        if (r.commit() && recording_) events.push_back(e);
    }
    if (!r.commit()) return;
    on_ = on;
    recorded_hz_ = recorded_hz;
    recorded_divisor_ = recorded_divisor;
    // Whether the events are kept is the host's choice (a sound output that asked for them),
    // not the machine's: a load keeps it as the host has it now, and the events the state
    // still held for its own host only where this one takes them.
    (void)recording;
    bell_until_ns_ = bell_until_ns;
    bell_end_recorded_ = bell_end_recorded;
    // Replaces what was recorded before the load. Where this host does not record, the local list
    // is empty and so the events are cleared.
    events_ = std::move(events);
}

void Keyboard::save(StateWriter& w) const {
    w.put(held_);
    w.put(buffer_);
    // Written as 64 bits whatever the width of size_t, and narrowed again in load() only after the
    // range check.
    w.put(uint64_t(head_));
    w.put(uint64_t(count_));
    w.put(looks_);
}

void Keyboard::load(StateReader& r) {
    const auto held = r.get<decltype(held_)>();
    const auto buffer = r.get<decltype(buffer_)>();
    const auto head = r.get<uint64_t>();
    const auto count = r.get<uint64_t>();
    const auto looks = r.get<uint64_t>();
    // The head is an index and must stay below kTypeAhead; the count may equal it, which is a full
    // buffer.
    r.check(head < kTypeAhead && count <= kTypeAhead, "the type-ahead buffer is out of range");
    if (!r.commit()) return;
    held_ = held;
    buffer_ = buffer;
    head_ = size_t(head);
    count_ = size_t(count);
    looks_ = looks;
}

void Console::save(StateWriter& w) const {
    w.put(int32_t(cursor_column_));
    w.put(int32_t(cursor_row_));
    w.put(int32_t(saved_column_));
    w.put(int32_t(saved_row_));
    w.put(uint8_t(wrap_pending_));
    w.put(uint8_t(cursor_visible_));
    w.put(uint8_t(fkey_line_));
    w.put(attribute_);
    w.put(state_);
    w.put(lead_);
    w.put(private_marker_);
    w.put(eq_row_);
    w.put(int32_t(param_count_));
    // Every slot is saved, not just those param_count_ covers, so the console's fields have one
    // fixed length.
    for (int i = 0; i < kMaxParams; ++i) {
        w.put(int32_t(params_[i]));
        w.put(uint8_t(param_given_[i]));
    }
}

void Console::load(StateReader& r) {
    const auto column = r.get<int32_t>(), row = r.get<int32_t>();
    const auto saved_column = r.get<int32_t>(), saved_row = r.get<int32_t>();
    const auto wrap_pending = r.get<uint8_t>();
    const auto cursor_visible = r.get<uint8_t>();
    const auto fkey_line = r.get<uint8_t>();
    const auto attribute = r.get<uint8_t>();
    const auto state = r.get<State>();
    const auto lead = r.get<uint8_t>();
    const auto private_marker = r.get<uint8_t>();
    const auto eq_row = r.get<uint8_t>();
    const auto param_count = r.get<int32_t>();
    int params[kMaxParams];
    bool given[kMaxParams];
    bool params_ok = true;
    for (int i = 0; i < kMaxParams; ++i) {
        params[i] = r.get<int32_t>();
        const auto g = r.get<uint8_t>();
        // Gathered into one flag and checked after the loop. Both reads come before it, so a bad
        // value does not change how many bytes are consumed.
        params_ok = params_ok && params[i] >= 0 && params[i] <= kMaxParamValue && g <= 1;
        given[i] = g;
    }
    auto on_screen = [](int c, int rw) {
        return c >= 0 && c < text::kColumns && rw >= 0 && rw < text::kRows;
    };
    r.check(on_screen(column, row) && on_screen(saved_column, saved_row),
            "the console's cursor is off the screen");
    // The count may be one more than the array holds, so code that walks the parameters must not
    // use it as the array's bound without a limit of its own.
    r.check(wrap_pending <= 1 && cursor_visible <= 1 && fkey_line <= 1 &&
                uint8_t(state) <= uint8_t(State::EscapeEqRow) && params_ok && param_count >= 0 &&
                param_count <= kMaxParams + 1,
            "the console's fields are out of range");
    if (!r.commit()) return;
    cursor_column_ = column;
    cursor_row_ = row;
    saved_column_ = saved_column;
    saved_row_ = saved_row;
    wrap_pending_ = wrap_pending;
    cursor_visible_ = cursor_visible;
    fkey_line_ = fkey_line;
    attribute_ = attribute;
    state_ = state;
    lead_ = lead;
    private_marker_ = private_marker;
    eq_row_ = eq_row;
    param_count_ = param_count;
    std::copy(std::begin(params), std::end(params), params_);
    std::copy(std::begin(given), std::end(given), param_given_);
}

void GraphicsRom::save(StateWriter& w) const {
    w.put(int32_t(height_));
    w.put(view_);
    w.put(clip_);
    w.put(colour_mode_);
    w.put(palette_);
}

void GraphicsRom::load(StateReader& r) {
    const auto height = r.get<int32_t>();
    const auto view = r.get<View>();
    const auto clip = r.get<Rect>();
    const auto colour_mode = r.get<ColourMode>();
    const auto palette = r.get<decltype(palette_)>();
    // The height is checked first because the clip is measured against it: a clip with y2 = 300
    // fits a height of 400 but not one of 200.
    r.check((height == 200 || height == 400) && colour_mode <= ColourMode::Sixteen,
            "the graphics ROM's mode is out of range");
    // Drawing writes only inside the clip: it must lie on the screen, or be empty.
    r.check(clip.empty() || (clip.x1 >= 0 && clip.x2 < kWidth && clip.y1 >= 0 && clip.y2 < height),
            "the graphics ROM's clip is off the screen");
    if (!r.commit()) return;
    height_ = height;
    view_ = view;
    clip_ = clip;
    colour_mode_ = colour_mode;
    palette_ = palette;
}

bool Dos::host_file_open() const {
    // Handles on the null device do not count, since save() can describe them completely by their
    // two access flags. The answer sets kFlagOpenHostFile, on which load_state() refuses the
    // state.
    return std::any_of(files_.begin(), files_.end(),
                       [](const auto& f) { return f && !f->null_device; });
}

void Dos::save(StateWriter& w) const {
    // The values 0, 1 and 2 are part of the format: load() tests for them as plain numbers.
    enum : uint8_t { kNone, kNull, kHost };
    w.put(int32_t(last_error_));
    w.put(dta_.seg);
    w.put(dta_.off);
    w.put(next_search_id_);
    // One entry for each handle, open or not, with no count ahead of them; load() relies on there
    // being kHandles of them.
    for (const auto& f : files_) {
        w.put(uint8_t(!f ? kNone : f->null_device ? kNull : kHost));
        w.put(uint8_t(f && f->can_read));
        w.put(uint8_t(f && f->can_write));
    }
    w.put(uint32_t(searches_.size()));
    for (const Search& s : searches_) {
        w.put(s.id);
        w.put(s.head);
        w.put(uint64_t(s.next));
        w.put(uint32_t(s.found.size()));
        w.bytes(s.found.data(), s.found.size() * sizeof s.found[0]);
    }
}

void Dos::load(StateReader& r) {
    const auto last_error = r.get<int32_t>();
    const auto dta_seg = r.get<uint16_t>(), dta_off = r.get<uint16_t>();
    const auto next_search_id = r.get<uint16_t>();
    struct Handle {
        uint8_t kind, can_read, can_write;
    };
    std::array<Handle, kHandles> handles;
    for (Handle& h : handles) {
        // The parts of a braced list are evaluated from left to right, which the reads need;
        // arguments of a function call would have no fixed order.
        h = {r.get<uint8_t>(), r.get<uint8_t>(), r.get<uint8_t>()};
        r.check(h.kind <= 2 && h.can_read <= 1 && h.can_write <= 1, "a DOS handle is out of range");
        // Stands apart from the range check for the sake of its message, and refuses a host file
        // even where the header's flag does not tell of one.
        r.check(h.kind != 2, "a DOS file was open on the host, which a state cannot hold");
    }
    const auto count = r.get<uint32_t>();
    r.check(count <= kKeptSearches, "too many DOS searches");
    std::vector<Search> searches;
    for (uint32_t i = 0; i < count; ++i) {
        Search s;
        s.id = r.get<uint16_t>();
        s.head = r.get<decltype(s.head)>();
        const auto next = r.get<uint64_t>();
        const auto found = r.get<uint32_t>();
        // The bound on found comes before the multiplication and the view. The next entry may
        // equal found, a position just past the last entry.
        r.check(found <= kStateBytes / sizeof s.found[0] && next <= found,
                "a DOS search is out of range");
        // Viewed in both passes, since this is what moves the reader on to the next search. Only
        // the taking pass copies the entries.
        const uint8_t* entries = r.view(found * sizeof s.found[0]);
        if (!r.commit()) continue;
        s.next = size_t(next);
        s.found.resize(found);
        std::memcpy(s.found.data(), entries, found * sizeof s.found[0]);
        searches.push_back(std::move(s));
    }
    if (!r.commit()) return;
    last_error_ = last_error;
    dta_ = {dta_seg, dta_off};
    next_search_id_ = next_search_id;
    for (size_t i = 0; i < files_.size(); ++i) {
        // A file this machine has open at the moment of loading is given up, whatever the state
        // holds for that handle; only null devices are opened again.
        if (files_[i]) discard(*files_[i]);
        files_[i].reset();
        if (handles[i].kind == 1) {
            auto f = std::make_unique<OpenFile>();
            f->null_device = true;
            f->can_read = handles[i].can_read;
            f->can_write = handles[i].can_write;
            files_[i] = std::move(f);
        }
    }
    searches_ = std::move(searches);
}

void Mouse::save(StateWriter& w) const {
    // The order of this list gives the indexes load() uses: hide_level_ is 0, the limits are 7 to
    // 10, the ratios 11 and 12, form_ 13. The list, the array of 14 there and its table of
    // pointers must change together.
    for (int v : {hide_level_, x_, y_, host_x_, host_y_, rest_x_, rest_y_, x_min_, x_max_, y_min_,
                  y_max_, ratio_h_, ratio_v_, form_})
        w.put(int32_t(v));
    w.put(uint8_t(host_seen_));
    w.put(uint8_t(left_));
    w.put(uint8_t(right_));
}

void Mouse::load(StateReader& r) {
    int32_t v[14];
    for (int32_t& x : v) x = r.get<int32_t>();
    const auto host_seen = r.get<uint8_t>(), left = r.get<uint8_t>(), right = r.get<uint8_t>();
    r.check(host_seen <= 1 && left <= 1 && right <= 1, "the mouse's buttons are out of range");
    // The driver divides by the ratios and clamps the cursor between the limits.
    r.check(v[0] <= 0 && v[11] >= 1 && v[12] >= 1 && v[7] <= v[8] && v[9] <= v[10],
            "the mouse's ratio or limits are out of range");
    if (!r.commit()) return;
    // In the same order as the list in save(), so that value i goes back to the field it came
    // from.
    int* fields[] = {&hide_level_, &x_,     &y_,     &host_x_, &host_y_,  &rest_x_,  &rest_y_,
                     &x_min_,      &x_max_, &y_min_, &y_max_,  &ratio_h_, &ratio_v_, &form_};
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = v[i];
    host_seen_ = host_seen;
    left_ = left;
    right_ = right;
}

}  // namespace pc98
