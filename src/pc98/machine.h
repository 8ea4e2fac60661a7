// The stand-in PC-9801: memory, vectors, ports, interrupt controller, timer, beeper, keyboard,
// console, graphics ROM, disk BIOS, mouse driver and DOS, on one thread and virtual time.
//
// The program reaches all of this only through src/program/machine/services.h. Every service
// charges its cost from the one cost table (costs.h) and then ends at a service boundary, where
// the machine runs the timed devices' work that virtual time has reached (the timer's edges),
// runs the host's hook (input, frames, pacing) when its deadline has come, and delivers a
// pending IRQ if the interrupt flag and the mask let it through. A handler therefore never
// splits a service.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc98/beeper.h"
#include "pc98/bios.h"
#include "pc98/console.h"
#include "pc98/costs.h"
#include "pc98/disk_bios.h"
#include "pc98/dos.h"
#include "pc98/graphics_rom.h"
#include "pc98/keyboard.h"
#include "pc98/machine_state.h"
#include "pc98/memory.h"
#include "pc98/mouse.h"
#include "pc98/pic.h"
#include "pc98/pit.h"
#include "pc98/regs.h"
#include "pc98/timed_device.h"

namespace pc98 {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kNsPerSecond = 1'000'000'000;

struct DriveMount {
    char letter = 'A';   // A to D
    std::string folder;  // the host folder behind it
};

// The speeds the machine can run at. Below the least, one timer interrupt (its entry and the
// handler's few services) costs about a tick and the program would never run between ticks;
// 0.01 leaves a handler about a seventh of each tick. Above the most, the cheapest services
// cost less than a nanosecond.
constexpr double kMinSpeed = 0.01;
constexpr double kMaxSpeed = 1000;

struct MachineOptions {
    ClockFamily clock = ClockFamily::k2_4576MHz;
    uint32_t far_heap_bytes = uint32_t(map::kFarHeapEnd - map::kFarHeapSeg) * 16;
    double speed = 1.0;              // service costs are divided by this (kMinSpeed..kMaxSpeed)
    int64_t epoch_seconds = 0;       // time() at power-on
    std::vector<DriveMount> drives;  // empty: A: is the current folder
    CostTable costs = kDefaultCosts;
};

// The program called exit(status).
struct ProgramExit {
    int status;
};

// The machine cannot go on (a vector pointing at code it cannot run, a wait no input can
// end). The message says where.
class MachineStop : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TraceKind { Out, Int, Vector, Irq, Exit };

// One event of the trace; each kind sets its own fields and leaves the others 0.
struct TraceEvent {
    int64_t t_ns = 0;
    TraceKind kind = TraceKind::Out;
    uint32_t port = 0;   // out
    uint32_t value = 0;  // out: the byte written
    uint32_t n = 0;      // int, vector, irq: the interrupt's number (irq: the line)
    uint32_t ax = 0;     // int: AX at the call
    uint32_t seg = 0;    // vector: the new vector's segment
    uint32_t off = 0;    //   and offset
    int status = 0;      // exit
};

// What a native routine charges when it is called through a vector.
enum class CostClass { None, Bios, Dos, Lio, Handler };

// A native routine as the machine calls it: a plain function and the object it works on.
using NativeRoutine = void (*)(void* self, Regs& r);
// A routine that carries its own state (probes, watches); called through one more hop.
using NativeFn = std::function<void(Regs&)>;

class Machine {
public:
    explicit Machine(MachineOptions options = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineOptions& options() const { return options_; }
    // The blocks the machine owns outside itself (its memory, its tables), in one order for
    // every machine built alike: what the program's frames may point into while it runs.
    std::vector<std::pair<const void*, size_t>> owned_blocks() const;
    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    const CostTable& costs() const { return options_.costs; }
    // The cost table divided by the speed option, entry by entry, as add_cost() would divide
    // each entry: charge() these.
    const CostTable& scaled_costs() const { return scaled_costs_; }

    // ---- virtual time
    int64_t now_ns() const { return now_ns_; }
    // Charges a cost (scaled by the speed option). Nothing else happens until boundary().
    void add_cost(int64_t ns) { now_ns_ += speed_scaled(ns); }
    // Charges a cost already scaled (an entry of scaled_costs()).
    void charge(int64_t scaled_ns) { now_ns_ += scaled_ns; }
    // `n` single-byte stores from seg:off on (the offset wrapping inside the segment), each
    // charged `scaled_ns` and followed by a service boundary: exactly n separate stores. When
    // no boundary among them could act (no time event due before the last, no interrupt
    // deliverable, no byte of the vector table, no wrap) they are done as one copy.
    void store_bytes(uint16_t seg, uint16_t off, const uint8_t* src, uint16_t n,
                     int64_t scaled_ns) {
        const uint32_t a = linear(seg, off);
        const int64_t last_ns = now_ns_ + int64_t(n) * scaled_ns;
        if (n > 0 && last_ns < next_event_ns_ && !(if_ && pic_.deliverable() >= 0) &&
            a >= Memory::kVectorTableBytes && uint32_t(off) + n <= 0x10000 && a + n <= kMemorySize)
            [[likely]] {
            memory_.store_run(a, src, n);
            now_ns_ = last_ns;
            return;
        }
        store_bytes_one_by_one(seg, off, src, n, scaled_ns);
    }
    // The end of one service call.
    void boundary() {
        if (now_ns_ >= next_event_ns_) run_time_events();
        if (if_ && pic_.deliverable() >= 0) deliver_irqs();
    }
    // Lets virtual time pass inside a service until ready() holds (a DOS wait for a key).
    // Interrupts are taken meanwhile if the caller had them enabled, as DOS waits with STI.
    void wait_until(const std::function<bool()>& ready);
    // How often the program has looked for input: keyboard senses and reads, and the turns
    // of waits for input. Unchanged over a long time: the program is at work, not waiting.
    uint64_t input_polls() const { return keyboard_.looks() + input_waits_; }
    // Moves virtual time on by `ns` with nothing else to do (a delay the host asks for).
    void idle_for(int64_t ns);

    // ---- the host's hook: input, frames and pacing, run at a service boundary once virtual
    // time reaches the deadline. The hook sets its next deadline (kNever for none).
    void set_host_hook(std::function<void()> hook, int64_t first_deadline_ns);
    void set_host_deadline(int64_t ns);

    // ---- timed devices: each tells the machine when its next work falls due
    // Gives `device` a slot, with nothing scheduled yet; its run_due() is called at the first
    // boundary at or past the time last scheduled for the slot.
    int add_timed_device(TimedDevice& device);
    // The slot's next work at virtual time `at_ns` (kNever for none).
    void schedule(int slot, int64_t at_ns) {
        int64_t& at = timed_[size_t(slot)].at_ns;
        const int64_t was = at;
        at = at_ns;
        // The earliest changes only when this slot comes before it or was it.
        if (at_ns <= next_device_ns_) {
            next_device_ns_ = at_ns;
            next_event_ns_ = std::min(at_ns, host_deadline_ns_);
        } else if (was == next_device_ns_) {
            reschedule();
        }
    }
    // The earliest work any timed device has scheduled (kNever for none): a host that
    // sleeps while the screen is still wakes for it, as the work may draw.
    int64_t next_device_event_ns() const { return next_device_ns_; }

    // ---- vectors and native routines
    FarAddr vector(uint8_t n) const;
    void set_vector(uint8_t n, FarAddr a);  // plain writes, as a program's direct copy would do
    // Writes a trap sequence at `at` that runs `fn(self, regs)` when a vector leads there.
    FarAddr place_native(FarAddr at, std::string name, CostClass cost, NativeRoutine fn,
                         void* self);
    FarAddr place_native(FarAddr at, std::string name, CostClass cost, NativeFn fn);
    // The same, at the next free place in the machine's BIOS ROM area.
    FarAddr add_system_native(std::string name, CostClass cost, NativeRoutine fn, void* self);
    FarAddr add_system_native(std::string name, CostClass cost, NativeFn fn);
    // A routine of `self`'s class as a NativeRoutine: native<&Dos::int21>().
    template <auto Method>
    static NativeRoutine native() {
        return [](void* self, Regs& r) { (static_cast<ClassOf<Method>*>(self)->*Method)(r); };
    }
    // The far address of a program's interrupt handler: a stub in the program's code segment
    // (the same address every time for the same handler).
    FarAddr program_handler(void (*handler)());
    // `int n` with the given registers.
    void software_interrupt(uint8_t n, Regs& r) {
        if (trace_) [[unlikely]]
            trace({.kind = TraceKind::Int, .n = n, .ax = r.ax});
        dispatch(n, r, false);
    }
    bool interrupts_enabled() const { return if_; }
    void set_interrupts_enabled(bool on);

    // ---- ports
    void on_port_out(uint16_t port, std::function<void(uint8_t)> fn);
    using PortOut = void (*)(void* self, uint8_t value);  // the plain form, one hop less
    void on_port_out(uint16_t port, PortOut fn, void* self);
    void on_port_in(uint16_t port, std::function<uint8_t()> fn);
    using PortIn = uint8_t (*)(void* self);  // the plain form, one hop less
    void on_port_in(uint16_t port, PortIn fn, void* self);
    uint8_t port_in(uint16_t port);  // no cost, no boundary: the service layer adds those
    void port_out(uint16_t port, uint8_t value);

    // ---- memory the program takes
    FarAddr far_alloc(uint32_t bytes);  // paragraph-aligned; {0, 0} when none is left
    uint16_t data_segment() const { return map::kProgramDataSeg; }
    uint16_t code_segment() const { return map::kProgramCodeSeg; }
    // Bytes in the program's data segment for data the machine must see by address.
    // Returns the offset within the data segment; throws MachineStop when the segment is full.
    uint16_t near_alloc(uint16_t bytes);

    // ---- the C runtime's own pieces
    int rand();  // 0..32767, the C standard's portable example generator
    void srand(unsigned seed);
    // Seconds since 1970 by the machine's clock: the epoch plus virtual time, moved by DOS
    // when the program sets the date or time.
    int64_t time_seconds() const { return (now_ns_ + clock_offset_ns_) / kNsPerSecond; }
    int64_t wall_ns() const { return now_ns_ + clock_offset_ns_; }
    void move_clock(int64_t delta_ns) { clock_offset_ns_ += delta_ns; }
    [[noreturn]] void exit(int status);

    // ---- trace of machine events (JSON lines are the host's business)
    void set_trace(std::function<void(const TraceEvent&)> sink);

    // ---- the parts of the machine
    Pic& pic() { return pic_; }
    Pit& pit() { return pit_; }
    Beeper& beeper() { return beeper_; }
    Keyboard& keyboard() { return keyboard_; }
    Console& console() { return console_; }
    GraphicsRom& lio() { return lio_; }
    Dos& dos() { return dos_; }
    DiskBios& disk_bios() { return disk_bios_; }
    Mouse& mouse() { return mouse_; }
    const Console& console() const { return console_; }
    const GraphicsRom& lio() const { return lio_; }
    const Beeper& beeper() const { return beeper_; }
    const Keyboard& keyboard() const { return keyboard_; }
    const Mouse& mouse() const { return mouse_; }

    // ---- save states (machine_state.h)
    // Everything that decides what the machine does from now on, into `out` (kStateBytes
    // long; its buffer is reused). Throws std::length_error when the growing tables do not fit.
    void save_state(MachineState& out) const;
    // The same into `out`, of state_bytes() (a host's buffer of its own layout).
    void save_state(std::span<uint8_t> out) const;
    // Everything but the memory, for a host that keeps the memory itself (its written blocks,
    // Memory::take_written): load_state takes such a state and leaves the memory as it is, to
    // be put back by the host first. Its length is what its fields take.
    void save_state_but_memory(MachineState& out) const;
    // Takes the machine back to `in`, all or nothing: a state of a machine with other
    // options or other routines, one taken while a DOS file was open on the host, or one that
    // is not a state throws std::invalid_argument and leaves the machine as it was. The whole
    // display is then marked changed; routes are found afresh. Handles the program had open
    // on the host when the state is loaded are dropped, their temporaries removed and the
    // files they would have replaced left as they were. Native routines placed after the
    // state was taken are gone; the program's handlers it holds are placed again.
    void load_state(const MachineState& in);
    // The same from bytes of state_bytes() (a host's buffer of its own layout).
    void load_state(std::span<const uint8_t> in);
    static constexpr size_t state_bytes() { return kStateBytes; }

private:
    // What a program handler's native routine runs: `handler` itself.
    static void run_program_handler(void* handler, Regs&);
    // The options and the parts the machine was built with, as one number a state must match.
    uint64_t state_fingerprint() const;
    void save_fields(StateWriter& w, bool with_memory) const;
    // Reads and checks every field of a state; takes them only when the reader commits.
    void load_fields(StateReader& r, bool with_memory);
    // The parts of load_fields (machine_state.cpp): each read checks what it reads, each take
    // puts what was read in place.
    struct SavedFields;
    struct SavedNatives;
    using ProgramHandlers = std::vector<std::pair<void (*)(), FarAddr>>;
    SavedFields read_own_fields(StateReader& r) const;
    SavedNatives read_natives(StateReader& r) const;
    ProgramHandlers read_program_handlers(StateReader& r, uint32_t native_count) const;
    void load_devices(StateReader& r);
    void take_own_fields(const SavedFields& f);
    void take_natives(const SavedNatives& natives, ProgramHandlers handlers);
    void take_memory(const uint8_t* memory);
    void memory_taken();  // what follows from the memory as it now lies

    // Recomputes when the next time event is due: the earliest slot, then the host's deadline.
    void reschedule();
    // The same after the host's deadline alone changed.
    void reschedule_host() { next_event_ns_ = std::min(next_device_ns_, host_deadline_ns_); }

    template <typename T>
    struct MethodClass;
    template <typename C>
    struct MethodClass<void (C::*)(Regs&)> {
        using type = C;
    };
    template <auto Method>
    using ClassOf = typename MethodClass<decltype(Method)>::type;

    // What the trap's number leads to: kept small, as every interrupt reads one, and a power
    // of two in size so that finding one by its number is a shift.
    struct alignas(32) Native {
        NativeRoutine fn;
        void* self;
        int64_t cost_ns;  // scaled
    };

    // A cost never shrinks to nothing: every service moves virtual time on, so that a loop of
    // services always reaches the next tick and the host's next deadline.
    int64_t speed_scaled(int64_t ns) const {
        if (speed_scale_ == 1.0 || ns <= 0) return ns;
        return std::max<int64_t>(1, int64_t(double(ns) / speed_scale_));
    }
    // The boundary's rare work, kept out of the services that end in a boundary, so that
    // their usual path stays short.
    [[gnu::noinline]] void run_time_events();
    [[gnu::noinline]] void deliver_irqs();
    // store_bytes when a boundary among the stores could act, or there are none.
    [[gnu::noinline]] void store_bytes_one_by_one(uint16_t seg, uint16_t off, const uint8_t* src,
                                                  uint16_t n, int64_t scaled_ns);
    void dispatch(uint8_t n, Regs& r, bool hardware);
    // dispatch() when the vector or the code it leads to is not the route last taken.
    [[gnu::noinline]] void dispatch_afresh(uint8_t n, uint32_t vec, Regs& r, bool hardware);
    void run_native(const Native& native, uint16_t seg, Regs& r, bool hardware);
    int64_t cost_of(CostClass c) const;
    [[noreturn, gnu::cold, gnu::noinline]] void cannot_run(uint8_t n, FarAddr v, uint8_t b0) const;
    void install_bios_vectors();
    // Hands `e`, stamped with the current time, to the trace's sink if there is one.
    void trace(TraceEvent e) {
        if (!trace_) return;
        e.t_ns = now_ns_;
        trace_(e);
    }

    MachineOptions options_;
    double speed_scale_ = 1.0;
    CostTable scaled_costs_;
    Memory memory_;
    int64_t now_ns_ = 0;
    int64_t next_event_ns_ = kNever;
    int64_t host_deadline_ns_ = kNever;
    int64_t clock_offset_ns_ = 0;
    bool in_time_events_ = false;
    uint64_t input_waits_ = 0;
    bool if_ = true;
    int handler_depth_ = 0;
    // The interrupt flag of whoever called the running routine. Not beside if_: a routine's
    // entry reads both just after a service has stored if_ alone, and one load of the two
    // (which the compiler makes of neighbours) would wait for that store to reach the cache.
    bool caller_if_ = true;
    std::function<void()> host_hook_;
    struct TimedSlot {
        TimedDevice* device;
        int64_t at_ns;
    };
    std::vector<TimedSlot> timed_;
    int64_t next_device_ns_ = kNever;  // the earliest at_ns of timed_
    std::function<void(const TraceEvent&)> trace_;

    std::vector<Native> natives_;
    // Where each vector led last time: the vector, the linear address of the code and its
    // first four bytes, and what they made of it. An interrupt whose vector and code are
    // unchanged takes the routine from here, and the loads of the routine do not wait for
    // the vector's to find the code. Entries of natives_ never change, so a copy stays true.
    struct Route {
        enum Kind : uint8_t { kNone, kIret, kNative };
        uint32_t vector = 0;
        uint32_t code = 0;  // linear; its four bytes lie in one piece of memory
        uint32_t stub = 0;
        Kind kind = kNone;
        Native native{};
    };
    std::vector<Route> routes_ = std::vector<Route>(256);
    uint32_t native_count_ = 0;  // natives_.size(), in the one load every dispatch makes of it
    std::vector<std::string> native_names_;              // by number, for the curious
    std::vector<std::unique_ptr<NativeFn>> native_fns_;  // the state of NativeFn routines
    std::vector<uint32_t> traced_vectors_;               // the table as the trace last reported it
    uint16_t next_bios_off_ = 0x0100;
    uint16_t next_code_off_ = 0x0100;
    ProgramHandlers program_handlers_;

    struct OutHandler {
        PortOut fn;
        void* self;
    };
    std::vector<OutHandler> out_handlers_;
    std::vector<std::unique_ptr<std::function<void(uint8_t)>>> out_fns_;
    struct InHandler {
        PortIn fn;
        void* self;
    };
    std::vector<InHandler> in_handlers_;
    std::vector<std::unique_ptr<std::function<uint8_t()>>> in_fns_;
    std::vector<uint16_t> out_index_;  // port -> index into out_handlers_, 0 = none
    std::vector<uint16_t> in_index_;

    uint16_t next_heap_seg_ = map::kFarHeapSeg;
    uint16_t heap_end_seg_ = map::kFarHeapEnd;
    uint32_t next_near_off_ = 0x0100;
    uint32_t rand_next_ = 1;

    Pic pic_;
    Pit pit_;
    Beeper beeper_;
    Keyboard keyboard_;
    Console console_;
    CrtBios crt_bios_;
    GraphicsRom lio_;
    Dos dos_;
    DiskBios disk_bios_;
    Mouse mouse_;
};

}  // namespace pc98
