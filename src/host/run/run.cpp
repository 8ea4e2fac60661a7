#include "host/run/run.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <random>
#include <unistd.h>
#include <stdexcept>
#include <utility>

#include "binding/services_bind.h"
#include "host/base/image_files.h"
#include "host/base/message_text.h"
#include "host/base/output_file.h"
#include "host/run/run_end.h"
#include "host/script/script.h"
#include "host/states/state_seal.h"

namespace host {

BoundServices::BoundServices(pc98::Machine& m) { svc::bind(&m); }
BoundServices::~BoundServices() { svc::bind(nullptr); }

namespace {

// What the screen shows and the beeper sounds, as one number that changes when they do.
uint64_t screen_and_sound(const pc98::Machine& m) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    auto mix = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const uint8_t* mem = m.memory().raw();
    constexpr size_t kTextBytes = size_t(pc98::text::kColumns) * pc98::text::kRows * 2;
    mix(mem + pc98::linear(pc98::map::kTextCodeSeg, 0), kTextBytes);
    mix(mem + pc98::linear(pc98::map::kTextAttrSeg, 0), kTextBytes);
    for (uint32_t plane : pc98::kPlaneAddress) mix(mem + plane, pc98::kPlaneBytes);
    const double hz = m.beeper().frequency_hz();
    const uint8_t sound[] = {uint8_t(m.beeper().on()), uint8_t(m.beeper().bell_sounding())};
    mix(sound, sizeof sound);
    mix(reinterpret_cast<const uint8_t*>(&hz), sizeof hz);
    return h;
}

}  // namespace

namespace {

// The program's module state as the process loaded it, taken before the first run: each run
// starts the program from its first values, as a DOS program loaded afresh does, not from
// those a run before it in this process left (a verify of several recordings, a page's new
// game, a core's reset).
const std::vector<uint8_t>& first_program_globals() {
    static const std::vector<uint8_t> first = Run::program_globals();
    return first;
}

}  // namespace

Run::Run(pc98::Machine& m, const RunSetup& setup, std::function<void()> program)
    : m_(m), script_(setup.script), pilot_on_(setup.pilot), max_ns_(setup.max_ns),
      recorder_(setup.recorder), outputs_(setup.outputs), idle_rule_(setup.idle_rule),
      program_(std::move(program)), stack_([this] { body(); }), snap_(setup.persistence) {
    set_program_globals(first_program_globals());
    if (setup.keep_recording) {
        if (recorder_) {
            recorder_->keep_text();
        } else {
            own_recorder_ = std::make_unique<Recorder>();
            recorder_ = own_recorder_.get();
            recorder_->header(m_.options());
        }
    }
    expect_snaps();
    if (snap_.glows()) glows_.push_back(&snap_.glow());
    target_ns_ = m_.now_ns();
    m_.set_host_hook([this] { visit(); }, next_deadline());
    if (setup.keep_recording && can_snapshot()) {
        // Where a replay of a state from another process starts.
        power_on_ = std::make_unique<RunSnapshot>();
        save(*power_on_);
    }
    if (setup.start_from) {
        // The recording goes on as the state's, kept to be checked against it.
        if (recorder_) recorder_->keep_text();
        std::string why;
        if (!take_at_once(*setup.start_from) && !begin_replay(*setup.start_from, why, true))
            throw std::invalid_argument(why);
        m_.set_host_deadline(next_deadline());
    }
}

Run::~Run() {
    if (running() && !stack_.inside()) {
        // Unwind what the program has on its stack (its objects' destructors run).
        stop(status_code(ExitStatus::Ok));
    }
    m_.set_host_hook(nullptr, pc98::kNever);
}

void Run::body() {
    try {
        program_();
        end_ = End::Program;
        status_ = status_code(ExitStatus::Ok);
    } catch (const pc98::ProgramExit& e) {
        end_ = End::Program;
        status_ = e.status;
    } catch (const RunEnd& e) {
        end_ = End::Host;
        status_ = e.status;
    } catch (const pc98::MachineStop& e) {
        std::fprintf(stderr, "seisenda: machine stopped: %s\n", e.what());
        end_ = End::MachineStop;
        status_ = status_code(ExitStatus::MachineStop);
    } catch (...) {
        // A fault of the host's (or a bug): it leaves advance_to on the host's stack.
        fault_ = std::current_exception();
        end_ = End::Host;
        status_ = status_code(ExitStatus::MachineStop);
    }
}

bool Run::advance_to(int64_t t_ns) {
    while (running()) {
        target_ns_ = t_ns;
        m_.set_host_deadline(next_deadline());
        {
            BoundServices binding(m_);
            stack_.resume();
        }
        if (!running()) {
            m_.set_host_hook(nullptr, pc98::kNever);
            if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
            return false;
        }
        if (!asked_) return true;
        // A script's save or load, on the host's stack; the run goes on to `t_ns` after it.
        const std::unique_ptr<ScriptEvent> e = std::move(asked_);
        std::string why;
        const bool saving = e->kind == ScriptEvent::Kind::Save;
        replay_stopped_ = false;
        if (saving ? save_to(e->file, why, outputs_) : load_from(e->file, why, outputs_)) continue;
        // The host's watch stopped the load's replay (a signal): no fault of the script, and
        // the host's turn now, to end the run as it will.
        if (replay_stopped_) return true;
        std::fprintf(stderr, "seisenda: %s:%d: cannot %s %s: %s\n",
                     shown(script_->name, SIZE_MAX).c_str(), e->line, script_verb(e->kind).word,
                     shown(e->file, SIZE_MAX).c_str(), why.c_str());
        stop(status_code(ExitStatus::BadInput));
    }
    return false;
}

void Run::stop(int status) {
    if (!running()) return;
    if (!stack_.started()) {
        end_ = End::Host;
        status_ = status;
        m_.set_host_hook(nullptr, pc98::kNever);
        return;
    }
    stop_status_ = status;
    BoundServices binding(m_);
    stack_.resume();
    m_.set_host_hook(nullptr, pc98::kNever);
    fault_ = nullptr;
}

// The program's module state, gathered by the linker: natively by program_state.ld (absent
// where no linker script gathers it, and then no snapshot can be taken); in the page as the
// data segment that web/program_state_segment.mjs names, whose ends wasm-ld gives.
extern "C" {
#ifdef __EMSCRIPTEN__
extern uint8_t __start_seisenda_program_state[];
extern uint8_t __stop_seisenda_program_state[];
#else
[[gnu::weak]] extern uint8_t seisenda_program_state_begin[];
[[gnu::weak]] extern uint8_t seisenda_program_state_end[];
#endif
}

namespace {
#ifdef __EMSCRIPTEN__
uint8_t* state_begin() { return __start_seisenda_program_state; }
uint8_t* state_end() { return __stop_seisenda_program_state; }
#else
uint8_t* state_begin() { return seisenda_program_state_begin; }
uint8_t* state_end() { return seisenda_program_state_end; }
#endif

// Memory as it lies, gaps included (the program's section between its variables, its stack
// between its frames): under AddressSanitizer those gaps are poisoned red zones, which a
// plain copy may not read, so the copy goes byte by byte outside the sanitizer's watch.
[[gnu::no_sanitize_address, gnu::noinline]] void copy_raw_bytes(uint8_t* to, const uint8_t* from,
                                                                size_t n) {
    volatile uint8_t* t = to;
    const volatile uint8_t* f = from;
    for (size_t i = 0; i < n; ++i) t[i] = f[i];
}
}  // namespace

std::vector<uint8_t> Run::program_globals() {
    std::vector<uint8_t> out;
    if (!state_begin() || !state_end()) return out;
    out.resize(size_t(state_end() - state_begin()));
    copy_raw_bytes(out.data(), state_begin(), out.size());
    return out;
}

void Run::set_program_globals(const std::vector<uint8_t>& bytes) {
    if (!state_begin() || bytes.size() != size_t(state_end() - state_begin())) return;
    copy_raw_bytes(state_begin(), bytes.data(), bytes.size());
}

bool Run::can_snapshot() {
    return state_begin() != nullptr && state_end() != nullptr && ProgramStack::copies_its_frames();
}

void Run::save(RunSnapshot& out) const {
    if (!can_snapshot()) throw std::logic_error("this build cannot snapshot a run");
    m_.save_state(out.machine);
    save_but_machine(out);
}

void Run::save_but_memory(RunSnapshot& out) const {
    if (!can_snapshot()) throw std::logic_error("this build cannot snapshot a run");
    m_.save_state_but_memory(out.machine);
    save_but_machine(out);
}

void Run::save_but_machine(RunSnapshot& out) const {
    out.globals.resize(size_t(state_end() - state_begin()));
    copy_raw_bytes(out.globals.data(), state_begin(), out.globals.size());
    out.started = stack_.started();
    out.sp = stack_.saved_stack_pointer();
    if (out.started && !stack_.finished()) {
        out.stack.resize(size_t(stack_.base() + stack_.size() - out.sp));
        copy_raw_bytes(out.stack.data(), out.sp, out.stack.size());
        out.away = stack_.away_state();
    } else {
        out.stack.clear();
        out.away.clear();
    }
    out.end = int(end_);
    out.status = status_;
    out.next_script = next_;
    out.feed = feed_;
    out.pilot = pilot_;
    out.snap_glow = snap_.glow();
    out.watching = watching_;
    out.quiet_since = quiet_since_;
    out.last_polls = last_polls_;
    out.last_picture = last_picture_;
    out.recorded_bytes = recorder_ ? recorder_->bytes() : 0;
}

void Run::load(const RunSnapshot& in) { load(in, in.machine.bytes); }

void Run::load(const RunSnapshot& in, std::span<const uint8_t> machine) {
    if (!can_snapshot()) throw std::logic_error("this build cannot snapshot a run");
    if (stack_.inside()) throw std::logic_error("a run cannot be loaded from its own program");
    if (in.globals.size() != size_t(state_end() - state_begin()))
        throw std::invalid_argument("the snapshot is of another program");
    const bool away = in.started && !in.stack.empty();
    if (away && !stack_.away_state_fits(in.away))
        throw std::invalid_argument("the snapshot is of another program stack");
    m_.load_state(machine);  // first: it refuses a state that does not fit, untouched
    copy_raw_bytes(state_begin(), in.globals.data(), in.globals.size());
    if (!in.started) {
        // The program starts again on a stack whose old frames the sanitizer still marks.
        stack_.forget_sanitizer_marks();
        stack_.restart();
    } else if (!in.stack.empty()) {
        uint8_t* top = stack_.base() + stack_.size();
        // The frames put back are not the frames the sanitizer marked: it forgets its marks.
        stack_.forget_sanitizer_marks();
        copy_raw_bytes(top - in.stack.size(), in.stack.data(), in.stack.size());
        stack_.set_away_state(in.away);
        stack_.resume_at(in.sp);
    }
    end_ = End(in.end);
    status_ = in.status;
    fault_ = nullptr;
    stop_status_ = -1;
    next_ = in.next_script;
    feed_ = in.feed;
    pilot_ = in.pilot;
    snap_.glow() = in.snap_glow;
    watching_ = in.watching;
    quiet_since_ = in.quiet_since;
    last_polls_ = in.last_polls;
    last_picture_ = in.last_picture;
    next_look_ns_ = 0;  // the idle rule looks at the next stop
    if (recorder_) recorder_->rewind_to(in.recorded_bytes);
    if (running()) m_.set_host_hook([this] { visit(); }, next_deadline());
    else m_.set_host_hook(nullptr, pc98::kNever);
}

namespace {

constexpr uint32_t kSnapshotMagic = 0x53534e32;  // "SSN2"
constexpr uint32_t kRunVersion = 1, kProgramVersion = 1;

// The regions of a run that its program's frames point into, by their ids in a state.
enum Region : uint16_t {
    kStack = 1,
    kRunObject,
    kStackRecord,
    kMachine,
    kRecorder,
    kGlows,
    kScript,
    kGlowObjects = 8,     // to 15, the glows a host added (Run::add_glow)
    kMachineBlocks = 16,  // and on, one each (Machine::owned_blocks)
};

size_t globals_bytes() { return Run::can_snapshot() ? size_t(state_end() - state_begin()) : 0; }

// The schedule's fields of a snapshot, in the one order every state of a run holds them,
// each with what it may be.
template <typename Io, typename S>
void schedule_fields(Io& io, S& s) {
    io.flag(s.started, "started");
    io.number(s.end, int(Run::End::Running), int(Run::End::MachineStop), "end");
    io.number(s.status, 0, 255, "status");
    io.number(s.next_script, size_t(0), size_t(UINT32_MAX), "next script event");
    io.part(s.feed);
    io.part(s.pilot);
    io.flag(s.watching, "idle watch");
    io.number(s.quiet_since, int64_t(0), INT64_MAX, "quiet time");
    io.number(s.last_polls, uint64_t(0), UINT64_MAX, "input polls");
    io.number(s.last_picture, uint64_t(0), UINT64_MAX, "picture digest");
    io.number(s.recorded_bytes, size_t(0), kMaxStateFileBytes, "recorded bytes");
}

// The fixed fields of a snapshot's bytes: the schedule's, then where the stack's bytes end.
void put_head(FieldWriter& w, const RunSnapshot& s) {
    w.put(kSnapshotMagic);
    FieldPut put{w};
    schedule_fields(put, s);
    w.put(uint64_t(s.stack.size()));
    w.put(uint64_t(s.away.size()));
}
size_t head_bytes() {
    static const size_t n = [] {
        FieldWriter w;
        put_head(w, RunSnapshot());
        return w.out().size();
    }();
    return n;
}

}  // namespace

size_t Run::snapshot_bytes() {
    return head_bytes() + pc98::kStateBytes + globals_bytes() + kMaxSnapshotStackBytes +
           ProgramStack::kMaxAwayBytes;
}

void Run::save_bytes(uint8_t* out) const {
    // Its buffers kept from call to call: a host that saves every frame (rewind) does not
    // allocate and fault in a megabyte each time.
    // The machine is written in place, the rest through a snapshot without it.
    static thread_local RunSnapshot s;
    static thread_local FieldWriter head;
    if (!can_snapshot()) throw std::logic_error("this build cannot snapshot a run");
    save_but_machine(s);
    if (s.stack.size() > kMaxSnapshotStackBytes || s.away.size() > ProgramStack::kMaxAwayBytes)
        throw std::length_error("the program's stack is deeper than a snapshot holds");
    head.out().clear();
    put_head(head, s);
    std::memset(out, 0, head_bytes());
    std::memcpy(out, head.out().data(), head.out().size());
    uint8_t* p = out + head_bytes();
    m_.save_state(std::span<uint8_t>(p, pc98::kStateBytes));
    p += pc98::kStateBytes;
    std::memcpy(p, s.globals.data(), s.globals.size());
    p += s.globals.size();
    if (!s.stack.empty()) std::memcpy(p, s.stack.data(), s.stack.size());
    std::memset(p + s.stack.size(), 0, kMaxSnapshotStackBytes - s.stack.size());
    p += kMaxSnapshotStackBytes;
    if (!s.away.empty()) std::memcpy(p, s.away.data(), s.away.size());
    std::memset(p + s.away.size(), 0, ProgramStack::kMaxAwayBytes - s.away.size());
}

void Run::load_bytes(const uint8_t* in) {
    // Its buffers kept from call to call, and the machine read where it lies in the bytes: a
    // host that goes back often (run-ahead) does not allocate and copy a megabyte each time.
    static thread_local RunSnapshot s;
    uint64_t stack_bytes = 0, away_bytes = 0;
    try {
        FieldReader r({in, head_bytes()}, "snapshot");
        r.check(r.get<uint32_t>("magic") == kSnapshotMagic, "magic");
        FieldTake take{r};
        schedule_fields(take, s);
        stack_bytes =
            r.within<uint64_t>(0, std::min(kMaxSnapshotStackBytes, stack_.size()), "stack bytes");
        away_bytes = r.within<uint64_t>(0, ProgramStack::kMaxAwayBytes, "away bytes");
    } catch (const StateRefused& e) {
        throw std::invalid_argument(std::string("not a snapshot of this run: ") + e.what());
    }
    const uint8_t* p = in + head_bytes();
    const std::span<const uint8_t> machine(p, pc98::kStateBytes);
    p += pc98::kStateBytes;
    s.globals.assign(p, p + globals_bytes());
    p += globals_bytes();
    s.stack.assign(p, p + stack_bytes);
    p += kMaxSnapshotStackBytes;
    s.away.assign(p, p + away_bytes);
    // The body's registers lie at the bottom of what it keeps on its stack.
    s.sp = stack_.base() + stack_.size() - stack_bytes;
    s.snap_glow = snap_.glow();
    load(s, machine);
}

const std::string& Run::recording() const {
    static const std::string none;
    return recorder_ ? recorder_->text() : none;
}

PointerRegions Run::regions() const {
    PointerRegions r;
    r.name(kStack, stack_.base(), stack_.size());
    r.name(kRunObject, this, sizeof *this);
    r.name(kStackRecord, stack_.record(), ProgramStack::record_bytes());
    r.name(kMachine, &m_, sizeof m_);
    if (recorder_) r.name(kRecorder, recorder_, sizeof *recorder_);
    r.name(kGlows, glows_.data(), glows_.size() * sizeof glows_[0]);
    for (size_t i = 0; i < glows_.size() && kGlowObjects + i < kMachineBlocks; ++i)
        r.name(uint16_t(kGlowObjects + i), glows_[i], sizeof *glows_[i]);
    if (script_) r.name(kScript, script_, sizeof *script_);
    const auto blocks = m_.owned_blocks();
    for (size_t i = 0; i < blocks.size() && kMachineBlocks + i < PointerRegions::kNamed; ++i)
        r.name(uint16_t(kMachineBlocks + i), blocks[i].first, blocks[i].second);
    return r;
}

bool Run::save_state(StateBuilder& out, std::string& why, bool with_record) const {
    if (!recorder_ || recording().empty()) {
        why = "this run keeps no recording to save";
        return false;
    }
    if (recorder_->full()) {
        why = "its recording has reached the most a script holds";
        return false;
    }
    StateFile record;
    record.t_ns = m_.now_ns();
    record.pilot = pilot_on_;
    record.kept = feed_.kept_keys();
    record.recording = recording();
    if (can_snapshot() && PointerRegions::available()) {
        // The sections a process of this build takes at once; a state without them replays.
        static thread_local RunSnapshot s;
        save(s);
        FieldWriter run, program;
        FieldPut put{run};
        schedule_fields(put, s);
        const PointerRegions regions = this->regions();
        const std::vector<uint8_t>& build = PointerRegions::own_build_id();
        program.put(uint8_t(build.size()));
        program.bytes(build.data(), build.size());
        program.flag(s.started);
        program.put(uint64_t(s.stack.size()));
        std::string not_carried;
        if (s.machine.open_host_file() || !s.away.empty() ||
            !regions.encode(s.globals, program, not_carried) ||
            !regions.encode(s.stack, program, not_carried)) {
            // Replayed instead: nothing of it is kept but the record.
        } else {
            out.add("run", kRunVersion, run.out());
            // The machine's state ends in zeros past what its fields use.
            size_t used = s.machine.bytes.size();
            while (used > 0 && s.machine.bytes[used - 1] == 0) --used;
            const auto machine = std::span<const uint8_t>(s.machine.bytes).first(used);
            out.add("machine", 1, machine);
            out.add("program", kProgramVersion, program.out());
            vouch_for(out, {build,
                            {"run", kRunVersion, run.out()},
                            {"machine", 1, machine},
                            {"program", kProgramVersion, program.out()}});
        }
    }
    if (with_record) add_record(out, record);
    return true;
}

bool Run::save_to(const std::string& path, std::string& why, PlacedOutputs* outputs) {
    StateBuilder state;
    state.clear();
    if (!save_state(state, why)) return false;
    return write_state_file(path, state.finish(), why, outputs);
}

bool Run::load_from(const std::string& path, std::string& why, const PlacedOutputs* outputs) {
    // A state this run's script saved is not in place yet while the run goes on.
    const std::string saved = outputs ? outputs->pending(path) : std::string();
    std::optional<StateFile> state = read_state_file(saved.empty() ? path : saved, why);
    if (!state) return false;
    return load_state(*state, why);
}

bool Run::recorded_on_this_machine(const std::string& recording) const {
    Recorder alike;
    alike.header(m_.options());
    alike.keep_text();
    return alike.can_continue_as(recording);
}

bool Run::load_at_once(const StateView& state, const StateFile& file, std::string& why) {
    const StateSection* run = state.find("run");
    const StateSection* machine = state.find("machine");
    const StateSection* program = state.find("program");
    if (!run || !machine || !program) {
        why = "it holds no program to take at once";
        return false;
    }
    if (!can_snapshot() || !PointerRegions::available()) {
        why = "this build takes no program at once";
        return false;
    }
    if (run->version != kRunVersion || program->version != kProgramVersion ||
        machine->version != 1 || machine->bytes.size() > pc98::kStateBytes) {
        why = "its sections are of another layout";
        return false;
    }
    if (!vouched_for(state, {PointerRegions::own_build_id(), *run, *machine, *program}, why))
        return false;
    // Without its record (a frontend's state past its room) it goes on with the recording
    // this run has, cut back to the state's moment, where this run has that much. The record
    // is the file's, read from these bytes already.
    const StateFile* record = state.find("record") ? &file : nullptr;
    RunSnapshot s;
    try {
        FieldReader fields(run->bytes, "run");
        FieldTake take{fields};
        schedule_fields(take, s);
        fields.done();
    } catch (const StateRefused& e) {
        why = e.what();
        return false;
    }
    s.machine.bytes.assign(pc98::kStateBytes, 0);
    std::memcpy(s.machine.bytes.data(), machine->bytes.data(), machine->bytes.size());
    s.snap_glow = snap_.glow();
    // The recording is the state's; the script goes on from where it is, its times from the
    // state's moment.
    if (record && !(recorder_ ? recorder_->can_continue_as(record->recording)
                              : recorded_on_this_machine(record->recording))) {
        why = "it is of a machine with other options (clock or speed)";
        return false;
    }
    if (!record && (!recorder_ || recorder_->bytes() < s.recorded_bytes)) {
        why = "it holds no record of its run";
        return false;
    }
    // The machine first: the blocks it makes as it goes (the program's handlers among them),
    // which the program's pointers may point into, are there as the state has them, where
    // the program's pointers are put back and where the load below keeps them. Until the
    // load, the run as it was is kept to go back to.
    RunSnapshot before;
    save(before);
    try {
        m_.load_state(s.machine);  // it refuses a state that does not fit, untouched
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    try {
        FieldReader in(program->bytes, "program");
        const auto build = in.view(in.get<uint8_t>("build id length"), "build id");
        const std::vector<uint8_t>& own = PointerRegions::own_build_id();
        in.check(std::equal(build.begin(), build.end(), own.begin(), own.end()), "build id");
        s.started = in.flag("started");
        const auto stack_bytes = in.within<uint64_t>(0, kMaxSnapshotStackBytes, "stack bytes");
        in.check(stack_bytes <= stack_.size() && (s.started || stack_bytes == 0), "stack bytes");
        const PointerRegions regions = this->regions();
        s.globals.resize(globals_bytes());
        regions.decode(in, s.globals);
        s.stack.resize(size_t(stack_bytes));
        regions.decode(in, s.stack);
        in.done();
        s.sp = stack_.base() + stack_.size() - stack_bytes;
    } catch (const StateRefused& e) {
        load(before);
        why = e.what();
        return false;
    }
    if (record && recorder_) s.recorded_bytes = recorder_->bytes();  // the state's, below
    const size_t next = next_;
    const int64_t offset = script_offset_ns_ - m_.now_ns();
    try {
        load(s);
    } catch (const std::exception& e) {
        load(before);
        why = e.what();
        return false;
    }
    if (record && recorder_) recorder_->continue_as(record->recording);
    next_ = next;
    script_offset_ns_ = offset + m_.now_ns();
    expect_snaps();
    m_.set_host_deadline(next_deadline());
    return true;
}

bool Run::load_state(const StateFile& state, std::string& why) {
    loaded_at_once_ = false;
    if (stack_.inside()) {
        why = "a run cannot be loaded from inside its program";
        return false;
    }
    if (take_at_once(state)) return true;
    return replay(state, why);
}

bool Run::take_at_once(const StateFile& state) {
    loaded_at_once_ = false;
    if (state.bytes.empty()) return false;
    std::string not_at_once;
    const std::optional<StateView> view = StateView::read(state.bytes, not_at_once);
    loaded_at_once_ = view && load_at_once(*view, state, not_at_once);
    return loaded_at_once_;
}

std::string Run::replay_refused(const StateFile& state) {
    if (state.t_ns <= kMaxReplayNs) return {};
    const int64_t seconds =
        state.t_ns / pc98::kNsPerSecond + (state.t_ns % pc98::kNsPerSecond != 0);
    return "its moment, " + std::to_string(seconds) +
           " s from power-on, is further than a replay goes (" +
           std::to_string(kMaxReplayNs / pc98::kNsPerSecond) + " s, a week)";
}

bool Run::begin_replay(const StateFile& state, std::string& why, bool keep_limit) {
    why = replay_refused(state);
    if (!why.empty()) return false;
    auto recording = std::make_unique<Script>();
    try {
        *recording = parse_script(state.recording, "the state's recording");
    } catch (const ScriptError& e) {
        why = e.what();
        return false;
    }
    const pc98::MachineOptions& mo = m_.options();
    if ((recording->clock && *recording->clock != mo.clock) ||
        (recording->speed && *recording->speed != mo.speed)) {
        why = "it is of a machine with other options (clock or speed)";
        return false;
    }
    for (size_t i = 0; i < recording->events.size(); ++i)
        if (recording->events[i].kind != ScriptEvent::Kind::Input ||
            recording->events.time(i) > state.t_ns) {
            why = "its recording holds more than the input up to its moment";
            return false;
        }
    // The machine is at power-on here: a recording of another epoch (a slot of another
    // window, each of which sets its clock when it starts) replays with the clock it had, and
    // the run records on under that epoch.
    if (recording->epoch) {
        const int64_t offset_ns = m_.wall_ns() - m_.now_ns();
        const int64_t epoch_ns = *recording->epoch * pc98::kNsPerSecond;
        if (epoch_ns != offset_ns) {
            if (recorder_ && !recorder_->set_epoch(*recording->epoch)) {
                why = "its epoch differs from this run's, whose recording cannot be rewritten";
                return false;
            }
            m_.move_clock(epoch_ns - offset_ns);
        }
    }
    after_replay_ = {script_, next_, script_offset_ns_, pilot_on_, max_ns_, idle_rule_};
    idle_rule_ = false;  // the replayed run went on from its moment: no wait of it was hopeless
    replayed_ = std::move(recording);
    script_ = replayed_.get();
    next_ = 0;
    script_offset_ns_ = 0;
    if (!keep_limit) max_ns_ = pc98::kNever;
    replay_end_ns_ = state.t_ns;
    replay_kept_ = state.kept;
    // The pilot watches if it played the recorded game or plays on after it, so that it is
    // in step where the replay ends; its presses are the recording's.
    pilot_on_ = state.pilot || pilot_on_;
    pilot_.set_watching_only(true);
    return true;
}

void Run::end_replay() {
    const int64_t moment = replay_end_ns_;
    replay_end_ns_ = pc98::kNever;
    pilot_.set_watching_only(false);
    // The releases the feed held back at the moment: let go again here, they are held back
    // to the same times (their presses were replayed at theirs).
    for (uint8_t k : replay_kept_) feed_.apply(m_, InputEvent::key_up(k), recorder_);
    replay_kept_.clear();
    script_ = after_replay_.script;
    next_ = after_replay_.next;
    script_offset_ns_ = after_replay_.offset_ns + moment;
    pilot_on_ = after_replay_.pilot;
    max_ns_ = after_replay_.max_ns;
    idle_rule_ = after_replay_.idle_rule;
    watching_ = false;
    replayed_.reset();
    expect_snaps();
}

void Run::expect_snaps() {
    // The snaps still to come glow from their samples, at their times from now on.
    snap_.glow() = pc98::Afterglow();
    if (script_)
        for (size_t i = next_; i < script_->events.size(); ++i)
            if (script_->events[i].kind == ScriptEvent::Kind::Snap) snap_.expect(script_time(i));
}

bool Run::replay(const StateFile& state, std::string& why) {
    if (!power_on_) {
        why = "this run cannot go back to its start";
        return false;
    }
    why = replay_refused(state);
    if (!why.empty()) return false;
    // The run as it is, to come back to if the replay cannot reach the moment, and its
    // recording, which going back to power-on cuts back to its header.
    RunSnapshot before;
    save(before);
    const Recorder::Kept recorded = recorder_ ? recorder_->kept() : Recorder::Kept{};
    auto come_back = [&] {
        load(before);
        if (recorder_) recorder_->put_back(recorded);
    };
    const size_t next = next_;
    const int64_t old_offset = script_offset_ns_;
    const int64_t offset = script_offset_ns_ - m_.now_ns();
    load(*power_on_);
    if (!begin_replay(state, why, false)) {
        come_back();
        return false;
    }
    // The script goes on, after the moment, from where it is now.
    after_replay_.next = next;
    after_replay_.offset_ns = offset;
    bool reached = false;
    // The replay is unheard: the sound it makes, kept where the host records the beeper's,
    // is let go at each step.
    std::vector<pc98::SoundEvent> unheard;
    try {
        // In steps, the host's watch looking between them.
        while (advance_to(std::min(state.t_ns, m_.now_ns() + kReplayStepNs))) {
            m_.beeper().take_events(unheard);
            unheard.clear();
            if (replay_end_ns_ == pc98::kNever) {
                reached = true;
                break;
            }
            if (replay_watch_ && !replay_watch_(m_.now_ns(), state.t_ns)) {
                why = "the load was stopped";
                replay_stopped_ = true;
                break;
            }
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!reached) {
        if (why.empty()) why = "its recording does not reach its moment (the run ended first)";
        replay_end_ns_ = pc98::kNever;
        replayed_.reset();
        pilot_.set_watching_only(false);
        script_ = after_replay_.script;
        pilot_on_ = after_replay_.pilot;
        max_ns_ = after_replay_.max_ns;
        idle_rule_ = after_replay_.idle_rule;
        come_back();
        next_ = next;
        script_offset_ns_ = old_offset;
        return false;
    }
    return true;
}

void Run::input(const InputEvent& e) {
    if (running()) feed_.apply(m_, e, recorder_);
}

void Run::let_go_of_keys() {
    for (unsigned code = 0; code < pc98::Keyboard::kGroups * 8u; ++code)
        if (m_.keyboard().held(uint8_t(code))) input(InputEvent::key_up(uint8_t(code)));
}

void Run::add_glow(pc98::Afterglow* glow) {
    glows_.push_back(glow);
    if (running()) m_.set_host_deadline(next_deadline());
}

void Run::remove_glow(pc98::Afterglow* glow) { std::erase(glows_, glow); }

int64_t Run::script_time(size_t i) const { return script_->events.time(i) + script_offset_ns_; }

int64_t Run::next_script_ns() const {
    return script_ && next_ < script_->events.size() ? script_time(next_) : pc98::kNever;
}

void Run::idle_to(int64_t t_ns) {
    if (running() || t_ns <= m_.now_ns()) return;
    m_.set_host_hook(nullptr, pc98::kNever);
    m_.set_interrupts_enabled(false);  // nothing of the program may run any more
    m_.idle_for(t_ns - m_.now_ns());
}

bool Run::nothing_left() const {
    // A script event still to come, however far, is input that can come: a recording of a
    // player who waited long on a still screen replays to its end.
    return !pilot_on_ && max_ns_ == pc98::kNever && feed_.next_release_ns() == InputFeed::kNone &&
           !(script_ && next_ < script_->events.size());
}

int64_t Run::next_deadline() const {
    int64_t t = std::min(target_ns_, next_script_ns());
    t = std::min(t, feed_.next_release_ns());
    if (pilot_on_) t = std::min(t, pilot_.due_ns());
    for (const pc98::Afterglow* g : glows_) t = std::min(t, g->next_sample_ns());
    t = std::min(t, replay_end_ns_);
    if (idle_rule_ && nothing_left())
        t = std::min(t, watching_ ? next_look_ns_ : m_.now_ns() + kWatchStepNs);
    return std::min(t, max_ns_);
}

// The hook runs on the program's stack, whose frames a state copies as they lie at the host's
// turn, slots the program has not written since included. So the schedule's work (the
// recorder's text, the pilot's look at the screen, a script's events: this process's heap
// addresses) is done in frames below a gap the hook leaves, and what it left there is cleared
// before the program goes on: no word of it can turn up in a frame the program makes later.
void Run::visit() {
    const int64_t now = m_.now_ns();
    schedule_below(now);
    clear_below(static_cast<uint8_t*>(__builtin_frame_address(0)));
    if (now >= target_ns_) {
        stack_.yield();  // the host's turn, until it asks for more
        if (stop_status_ >= 0) throw RunEnd{std::exchange(stop_status_, -1)};
    }
    after_turn(now);
}

void Run::schedule_below(int64_t now) {
    volatile uint8_t gap[kScheduleGap];
    gap[0] = 0;
    schedule(now);
    (void)gap[0];  // the gap lives through the call
}

// Only where a state carries the program's frames (under AddressSanitizer they point into
// its own stacks, and it marks the dead frames' bytes as its own).
#if defined(__SANITIZE_ADDRESS__)
#define SEISENDA_RUN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEISENDA_RUN_ASAN 1
#endif
#endif
void Run::clear_below(uint8_t* frame) const {
#ifdef SEISENDA_RUN_ASAN
    constexpr bool carried = false;
#else
    static const bool carried = can_snapshot() && PointerRegions::available();
#endif
    if (!carried || !stack_.inside()) return;
    // Down to kScheduleClear below the hook (in a pilot's game nothing was written more than
    // 3.4 KB below it): what lies deeper no frame of the program reaches, and a word left
    // there would at worst make a save replay.
    uint8_t* const top = stack_.base() + stack_.size();
    uint8_t* const hi = frame - kScheduleGap / 2;
    uint8_t* const floor = top - std::min(stack_.size(), kMaxSnapshotStackBytes);
    uint8_t* const lo = hi - floor > ptrdiff_t(kScheduleClear) ? hi - kScheduleClear : floor;
    if (hi > lo) std::memset(lo, 0, size_t(hi - lo));
}

void Run::schedule(int64_t now) {
    for (pc98::Afterglow* g : glows_)
        if (g->next_sample_ns() <= now) g->take_due(m_);
    if (feed_.next_release_ns() <= now) feed_.release_due(m_, recorder_);
    while (script_ && next_ < script_->events.size() && script_time(next_) <= now) {
        watching_ = false;  // the stretch before the next event starts here
        const int64_t t = script_time(next_);
        apply(script_->events[next_++], t);
    }
    if (pilot_on_) pilot_.act_if_due(m_, feed_, recorder_);
    if (now >= replay_end_ns_) {
        // A state's moment: the run goes on as set up, with the script's events of now.
        end_replay();
        while (script_ && next_ < script_->events.size() && script_time(next_) <= now) {
            const int64_t t = script_time(next_);
            apply(script_->events[next_++], t);
        }
    }
}

void Run::after_turn(int64_t now) {
    if (now >= max_ns_) end_of_time();
    if (idle_rule_ && nothing_left() && (!watching_ || now >= next_look_ns_)) watch(now);
    m_.set_host_deadline(next_deadline());
}

// A look at the screen once every kWatchStepNs of virtual time, not at every stop of the
// schedule: hashing the screen costs more than most of what a stop does.
void Run::watch(int64_t now) {
    const uint64_t polls = m_.input_polls(), picture = screen_and_sound(m_);
    if (!watching_ || polls == last_polls_ || picture != last_picture_) quiet_since_ = now;
    watching_ = true;
    next_look_ns_ = now + kWatchStepNs;
    last_polls_ = polls;
    last_picture_ = picture;
    if (now - quiet_since_ >= kHopelessWaitNs)
        throw pc98::MachineStop(
            "the program has waited for input for " +
            std::to_string(kHopelessWaitNs / pc98::kNsPerSecond) +
            " s with the screen unchanged, and none can come (no script event left, no "
            "--pilot, no --max-seconds)");
}

void Run::end_of_time() {
    if (recorder_) recorder_->quit(m_.now_ns());
    throw RunEnd{status_code(ExitStatus::Timeout)};
}

void Run::apply(const ScriptEvent& e, int64_t t_ns) {
    switch (e.kind) {
        case ScriptEvent::Kind::Input: feed_.apply(m_, e.input, recorder_); break;
        case ScriptEvent::Kind::Snap:
            if (!write_png(e.file, snap_.compose(m_, t_ns), outputs_)) cannot_write(e);
            break;
        case ScriptEvent::Kind::Dump:
            if (!write_pgm(e.file, pc98::graphics_codes(m_), outputs_)) cannot_write(e);
            break;
        case ScriptEvent::Kind::Quit: end_of_time();
        case ScriptEvent::Kind::Save:
        case ScriptEvent::Kind::Load: ask_host(e); break;
    }
}

void Run::ask_host(const ScriptEvent& e) {
    asked_ = std::make_unique<ScriptEvent>(e);
    stack_.yield();
    if (stop_status_ >= 0) throw RunEnd{std::exchange(stop_status_, -1)};
}

void Run::cannot_write(const ScriptEvent& e) {
    const std::string why = open_failure(errno);
    std::fprintf(stderr, "seisenda: %s:%d: cannot write %s: %s\n",
                 shown(script_->name, SIZE_MAX).c_str(), e.line, shown(e.file, SIZE_MAX).c_str(),
                 why.c_str());
    throw RunEnd{status_code(ExitStatus::BadInput)};
}

}  // namespace host
