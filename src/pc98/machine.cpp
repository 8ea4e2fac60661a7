#include "pc98/machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pc98 {

namespace {

// The trap sequence that marks a native routine in memory: F1h 98h, the routine's number,
// then an IRET so that a disassembly of the stub still reads as a handler.
constexpr uint8_t kTrap0 = 0xF1;
constexpr uint8_t kTrap1 = 0x98;
constexpr uint8_t kIret = 0xCF;
constexpr uint16_t kBiosIretOff = 0x0000;  // the IRET every unused vector points at

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// Restores the interrupt flag and handler depth however a routine leaves.
struct RoutineScope {
    bool& flag;
    bool saved;
    int& depth;
    bool counted;
    RoutineScope(bool& f, int& d, bool count) : flag(f), saved(f), depth(d), counted(count) {
        flag = false;
        if (counted) ++depth;
    }
    ~RoutineScope() {
        flag = saved;
        if (counted) --depth;
    }
};

}  // namespace

Machine::Machine(MachineOptions options)
    : options_(std::move(options)), out_handlers_(1, OutHandler{nullptr, nullptr}),
      in_handlers_(1, InHandler{nullptr, nullptr}), out_index_(0x10000, 0), in_index_(0x10000, 0),
      pit_(options_.clock) {
    // The host refuses other speeds; a machine built with one runs at the nearest it can
    // (and at 1 when it is no speed at all).
    speed_scale_ = options_.speed > 0 ? std::clamp(options_.speed, kMinSpeed, kMaxSpeed) : 1.0;
    const CostTable& c = options_.costs;
    scaled_costs_ = {speed_scaled(c.bios_call_ns),     speed_scaled(c.dos_call_ns),
                     speed_scaled(c.lio_call_ns),      speed_scaled(c.lio_pixel_ns),
                     speed_scaled(c.iret_hook_ns),     speed_scaled(c.irq_entry_ns),
                     speed_scaled(c.port_io_ns),       speed_scaled(c.cli_sti_ns),
                     speed_scaled(c.memory_access_ns), speed_scaled(c.runtime_call_ns),
                     speed_scaled(c.console_byte_ns)};
    uint32_t paras = options_.far_heap_bytes / 16;
    heap_end_seg_ = uint16_t(std::min<uint32_t>(map::kFarHeapEnd, map::kFarHeapSeg + paras));
    clock_offset_ns_ = options_.epoch_seconds * kNsPerSecond;

    install_bios_vectors();
    // Each device is handed the others it uses, so no order among these is required.
    pic_.attach(*this);
    pit_.attach(*this, pic_, beeper_);
    beeper_.attach(*this, pit_);
    keyboard_.attach(*this);
    console_.attach(*this, beeper_, keyboard_);
    crt_bios_.attach(*this, keyboard_, beeper_);
    lio_.attach(*this);
    dos_.attach(*this, keyboard_, console_);
    disk_bios_.attach(*this, dos_);
    mouse_.attach(*this);

    // From here on every change of the vector table is an event of the trace.
    traced_vectors_.resize(256);
    for (int n = 0; n < 256; ++n) {
        FarAddr v = vector(uint8_t(n));
        traced_vectors_[n] = uint32_t(v.seg) << 16 | v.off;
    }
    memory_.set_vector_watch([this](uint32_t a) {
        uint8_t n = uint8_t(a / 4);
        FarAddr v = vector(n);
        uint32_t now = uint32_t(v.seg) << 16 | v.off;
        if (now == traced_vectors_[n]) return;
        traced_vectors_[n] = now;
        trace({.kind = TraceKind::Vector, .n = n, .seg = v.seg, .off = v.off});
    });
    reschedule();
}

void Machine::install_bios_vectors() {
    memory_.write8(map::kBiosRomSeg, kBiosIretOff, kIret);
    for (int n = 0; n < 256; ++n) set_vector(uint8_t(n), {map::kBiosRomSeg, kBiosIretOff});
    // The system's timer handler: it acknowledges the tick and does nothing else.
    set_vector(0x08,
               add_system_native(
                   "system timer", CostClass::None,
                   [](void* pic, Regs&) { static_cast<Pic*>(pic)->end_of_interrupt(); }, &pic_));
}

// ---------------------------------------------------------------- time

void Machine::set_host_hook(std::function<void()> hook, int64_t first_deadline_ns) {
    host_hook_ = std::move(hook);
    host_deadline_ns_ = host_hook_ ? first_deadline_ns : kNever;
    reschedule_host();
}

void Machine::set_host_deadline(int64_t ns) {
    host_deadline_ns_ = ns;
    reschedule_host();
}

int Machine::add_timed_device(TimedDevice& device) {
    timed_.push_back({&device, kNever});
    return int(timed_.size() - 1);
}

void Machine::reschedule() {
    int64_t next = kNever;
    for (const TimedSlot& s : timed_) next = std::min(next, s.at_ns);
    next_device_ns_ = next;
    next_event_ns_ = std::min(next, host_deadline_ns_);
}

void Machine::run_time_events() {
    if (in_time_events_) return;
    struct Guard {
        bool& b;
        explicit Guard(bool& x) : b(x) { b = true; }
        ~Guard() { b = false; }
    } guard(in_time_events_);
    // By slot, in the order the devices were attached. A device's work may schedule another
    // slot (or its own) anew: each slot is looked at once per turn, against its time now.
    if (now_ns_ >= next_device_ns_)
        for (size_t i = 0; i < timed_.size(); ++i)
            if (now_ns_ >= timed_[i].at_ns) timed_[i].device->run_due(now_ns_);
    if (host_hook_ && now_ns_ >= host_deadline_ns_ && handler_depth_ == 0) {
        host_deadline_ns_ = kNever;
        reschedule_host();
        host_hook_();
    }
}

void Machine::wait_until(const std::function<bool()>& ready) {
    while (!ready()) {
        ++input_waits_;
        if (host_deadline_ns_ == kNever)
            throw MachineStop("the program waits for input, and no input can come");
        now_ns_ = std::max(now_ns_, next_event_ns_);
        run_time_events();
        if (caller_if_) {
            if_ = true;
            deliver_irqs();
            if_ = false;
        }
    }
}

void Machine::idle_for(int64_t ns) {
    int64_t target = now_ns_ + ns;
    while (now_ns_ < target) {
        now_ns_ = std::min(target, std::max(now_ns_, next_event_ns_));
        if (now_ns_ >= next_event_ns_) run_time_events();
        if (if_) deliver_irqs();
    }
}

void Machine::store_bytes_one_by_one(uint16_t seg, uint16_t off, const uint8_t* src, uint16_t n,
                                     int64_t scaled_ns) {
    // No store, so no cost and no boundary, when n is 0.
    for (uint16_t i = 0; i < n; ++i) {
        memory_.write8(seg, uint16_t(off + i), src[i]);
        charge(scaled_ns);
        boundary();
    }
}

// ---------------------------------------------------------------- interrupts

FarAddr Machine::vector(uint8_t n) const {
    return {memory_.read16(0, uint16_t(n * 4 + 2)), memory_.read16(0, uint16_t(n * 4))};
}

void Machine::set_vector(uint8_t n, FarAddr a) {
    memory_.write16(0, uint16_t(n * 4), a.off);
    memory_.write16(0, uint16_t(n * 4 + 2), a.seg);
}

FarAddr Machine::place_native(FarAddr at, std::string name, CostClass cost, NativeRoutine fn,
                              void* self) {
    uint16_t index = uint16_t(natives_.size());
    natives_.push_back({fn, self, speed_scaled(cost_of(cost))});
    native_count_ = uint32_t(natives_.size());
    native_names_.push_back(std::move(name));
    const uint8_t stub[] = {kTrap0, kTrap1, uint8_t(index), uint8_t(index >> 8), kIret};
    for (int i = 0; i < 5; ++i) memory_.write8(at.seg, uint16_t(at.off + i), stub[i]);
    return at;
}

FarAddr Machine::place_native(FarAddr at, std::string name, CostClass cost, NativeFn fn) {
    native_fns_.push_back(std::make_unique<NativeFn>(std::move(fn)));
    return place_native(
        at, std::move(name), cost, [](void* f, Regs& r) { (*static_cast<NativeFn*>(f))(r); },
        native_fns_.back().get());
}

FarAddr Machine::add_system_native(std::string name, CostClass cost, NativeRoutine fn, void* self) {
    FarAddr at{map::kBiosRomSeg, next_bios_off_};
    next_bios_off_ = uint16_t(next_bios_off_ + 8);
    return place_native(at, std::move(name), cost, fn, self);
}

FarAddr Machine::add_system_native(std::string name, CostClass cost, NativeFn fn) {
    FarAddr at{map::kBiosRomSeg, next_bios_off_};
    next_bios_off_ = uint16_t(next_bios_off_ + 8);
    return place_native(at, std::move(name), cost, std::move(fn));
}

FarAddr Machine::program_handler(void (*handler)()) {
    for (auto& [fn, addr] : program_handlers_)
        if (fn == handler) return addr;
    FarAddr at{map::kProgramCodeSeg, next_code_off_};
    next_code_off_ = uint16_t(next_code_off_ + 8);
    place_native(at, "program handler", CostClass::Handler, &run_program_handler,
                 reinterpret_cast<void*>(handler));
    program_handlers_.emplace_back(handler, at);
    return at;
}

void Machine::run_program_handler(void* handler, Regs&) { reinterpret_cast<void (*)()>(handler)(); }

int64_t Machine::cost_of(CostClass c) const {
    switch (c) {
        case CostClass::Bios: return costs().bios_call_ns;
        case CostClass::Dos: return costs().dos_call_ns;
        case CostClass::Lio: return costs().lio_call_ns;
        case CostClass::None:
        case CostClass::Handler: return 0;
    }
    return 0;
}

void Machine::set_interrupts_enabled(bool on) { if_ = on; }

void Machine::dispatch(uint8_t n, Regs& r, bool hardware) {
    const uint8_t* mem = memory_.raw();
    const uint8_t* e = mem + n * 4;  // the vector table sits at linear 0 and never wraps
    const uint32_t vec =
        uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24;
    const Route& route = routes_[n];
    if (vec == route.vector && route.kind != Route::kNone) [[likely]] {
        const uint8_t* p = mem + route.code;
        const uint32_t stub =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        if (stub == route.stub) [[likely]] {
            if (route.kind == Route::kIret) {
                charge(scaled_costs_.iret_hook_ns);
                return;
            }
            run_native(route.native, uint16_t(vec >> 16), r, hardware);
            return;
        }
    }
    dispatch_afresh(n, vec, r, hardware);
}

void Machine::dispatch_afresh(uint8_t n, uint32_t vec, Regs& r, bool hardware) {
    const uint8_t* mem = memory_.raw();
    const FarAddr v{uint16_t(vec >> 16), uint16_t(vec)};
    const uint32_t a = linear(v.seg, v.off);
    // The four bytes a trap takes, in one load when they neither wrap inside the segment
    // nor pass the end of memory (an IRET reads three bytes more than it needs, harmlessly).
    // Only such code is kept as a route.
    const bool in_one_piece = v.off <= 0xFFFC && a <= kMemorySize - 4;
    uint32_t stub;
    if (in_one_piece) {
        const uint8_t* p = mem + a;
        stub = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    } else {
        stub = uint32_t(mem[a]) | uint32_t(mem[linear(v.seg, uint16_t(v.off + 1))]) << 8 |
               uint32_t(mem[linear(v.seg, uint16_t(v.off + 2))]) << 16 |
               uint32_t(mem[linear(v.seg, uint16_t(v.off + 3))]) << 24;
    }
    Route& route = routes_[n];
    const uint8_t b0 = uint8_t(stub);
    if (b0 == kIret) {
        if (in_one_piece) route = {vec, a, stub, Route::kIret, {}};
        charge(scaled_costs_.iret_hook_ns);
        return;
    }
    if ((stub & 0xFFFF) == (uint32_t(kTrap1) << 8 | kTrap0)) {
        const uint16_t index = uint16_t(stub >> 16);
        if (index < native_count_) {
            // A copy: a routine may place natives of its own, which moves the table.
            const Native native = natives_[index];
            if (in_one_piece) route = {vec, a, stub, Route::kNative, native};
            run_native(native, v.seg, r, hardware);
            return;
        }
    }
    cannot_run(n, v, b0);
}

void Machine::run_native(const Native& native, uint16_t seg, Regs& r, bool hardware) {
    // Taken out before the call: a routine may place natives of its own, or take another
    // route through this vector, while it runs.
    const NativeRoutine fn = native.fn;
    void* const self = native.self;
    charge(native.cost_ns);
    bool saved_caller_if = caller_if_;
    caller_if_ = if_;
    RoutineScope scope(if_, handler_depth_, hardware);
    r.cs = seg;
    try {
        fn(self, r);
    } catch (...) {
        caller_if_ = saved_caller_if;
        throw;
    }
    caller_if_ = saved_caller_if;
}

void Machine::cannot_run(uint8_t n, FarAddr v, uint8_t b0) const {
    throw MachineStop("int " + hex(n, 2) + "h: vector " + hex(v.seg, 4) + ":" + hex(v.off, 4) +
                      " leads to code this machine cannot run (byte " + hex(b0, 2) + "h)");
}

void Machine::deliver_irqs() {
    while (if_) {
        int line = pic_.deliverable();
        if (line < 0) return;
        pic_.acknowledge(line);
        trace({.kind = TraceKind::Irq, .n = uint32_t(line)});
        charge(scaled_costs_.irq_entry_ns);
        Regs r;
        dispatch(uint8_t(0x08 + line), r, true);
        // A handler that outlasts its interrupt's period finds the next one pending and
        // would keep this loop going for ever: the host still gets its turn between such
        // handlers, and its deadline can end the run.
        if (handler_depth_ == 0 && now_ns_ >= host_deadline_ns_ && pic_.deliverable() >= 0)
            run_time_events();
    }
}

// ---------------------------------------------------------------- ports

void Machine::on_port_out(uint16_t port, std::function<void(uint8_t)> fn) {
    out_fns_.push_back(std::make_unique<std::function<void(uint8_t)>>(std::move(fn)));
    on_port_out(
        port, [](void* f, uint8_t v) { (*static_cast<std::function<void(uint8_t)>*>(f))(v); },
        out_fns_.back().get());
}

void Machine::on_port_out(uint16_t port, PortOut fn, void* self) {
    out_handlers_.push_back({fn, self});
    out_index_[port] = uint16_t(out_handlers_.size() - 1);
}

void Machine::on_port_in(uint16_t port, std::function<uint8_t()> fn) {
    in_fns_.push_back(std::make_unique<std::function<uint8_t()>>(std::move(fn)));
    on_port_in(
        port, [](void* f) { return (*static_cast<std::function<uint8_t()>*>(f))(); },
        in_fns_.back().get());
}

void Machine::on_port_in(uint16_t port, PortIn fn, void* self) {
    in_handlers_.push_back({fn, self});
    in_index_[port] = uint16_t(in_handlers_.size() - 1);
}

uint8_t Machine::port_in(uint16_t port) {
    uint16_t i = in_index_[port];
    return i ? in_handlers_[i].fn(in_handlers_[i].self) : 0xFF;  // an empty bus reads all ones
}

void Machine::port_out(uint16_t port, uint8_t value) {
    if (trace_) [[unlikely]]
        trace({.kind = TraceKind::Out, .port = port, .value = value});
    if (uint16_t i = out_index_[port]) out_handlers_[i].fn(out_handlers_[i].self, value);
}

// ---------------------------------------------------------------- memory the program takes

FarAddr Machine::far_alloc(uint32_t bytes) {
    uint32_t paras = (bytes + 15) / 16;
    if (paras == 0) paras = 1;
    if (uint32_t(next_heap_seg_) + paras > heap_end_seg_) return {0, 0};
    FarAddr a{next_heap_seg_, 0};
    next_heap_seg_ = uint16_t(next_heap_seg_ + paras);
    return a;
}

uint16_t Machine::near_alloc(uint16_t bytes) {
    uint32_t off = next_near_off_;
    if (off + bytes > 0x10000) throw MachineStop("the program's data segment is full");
    next_near_off_ = (off + bytes + 1) & ~1u;
    return uint16_t(off);
}

// ---------------------------------------------------------------- runtime

int Machine::rand() {
    rand_next_ = rand_next_ * 1103515245u + 12345u;
    return int((rand_next_ / 65536u) % 32768u);
}

void Machine::srand(unsigned seed) { rand_next_ = seed; }

void Machine::exit(int status) {
    trace({.kind = TraceKind::Exit, .status = status});
    throw ProgramExit{status};
}

void Machine::set_trace(std::function<void(const TraceEvent&)> sink) { trace_ = std::move(sink); }

}  // namespace pc98
