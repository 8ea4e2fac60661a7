/*
 * Runs the program on its own stack up to a virtual time the host sets, and does the timed work
 * due on the way. advance_to sets the target and resumes the stack; the machine's hook calls visit
 * there, which samples glows, releases keys, applies script events and yields once the target is
 * reached. One deadline, the earliest of those pending, decides when the hook is next wanted, so
 * code that changes what is pending sets it again. An end travels as an exception through the
 * program's frames to body, which turns it into an end kind and a status.
 */
#include "host/core/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "binding/services_bind.h"
#include "host/image_files.h"
#include "host/message_text.h"
#include "host/output_file.h"
#include "host/run_policy.h"
#include "host/script.h"

namespace host {

// Services are bound just while the program's stack runs: advance_to and stop each hold one of
// these around resume.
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
    // The tone's frequency is mixed in as the raw bytes of the double, so a change of pitch alone
    // counts as a change.
    mix(sound, sizeof sound);
    mix(reinterpret_cast<const uint8_t*>(&hz), sizeof hz);
    return h;
}

}  // namespace

// Nothing of the program runs yet; the first advance_to starts it. The stack and the hook both
// capture this object's address, so it must not move.
Run::Run(pc98::Machine& m, const RunSetup& setup, std::function<void()> program)
    : m_(m), script_(setup.script), pilot_on_(setup.pilot), max_ns_(setup.max_ns),
      recorder_(setup.recorder), persistence_(setup.persistence), idle_rule_(setup.idle_rule),
      program_(std::move(program)), stack_([this] { body(); }) {
    // A glow is built from samples taken before the moment it is shown, so the snapshot times have
    // to be announced before the run starts.
    if (persistence_ && script_)
        for (const ScriptEvent& e : script_->events)
            if (e.kind == ScriptEvent::Kind::Snap) snap_glow_.expect(e.t_ns);
    if (persistence_) glows_.push_back(&snap_glow_);
    target_ns_ = m_.now_ns();
    m_.set_host_hook([this] { visit(); }, next_deadline());
}

Run::~Run() {
    // From inside its own stack the program cannot be resumed to unwind itself, so that case is
    // left out.
    if (running() && !stack_.inside()) {
        // Unwind what the program has on its stack (its objects' destructors run).
        stop(status_code(ExitStatus::Ok));
    }
    m_.set_host_hook(nullptr, pc98::kNever);
}

// No exception may cross the stack switch, so each one ends here as an end kind and a status.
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
    if (!running()) return false;
    target_ns_ = t_ns;
    m_.set_host_deadline(next_deadline());
    {
        BoundServices binding(m_);
        stack_.resume();
    }
    if (!running()) {
        m_.set_host_hook(nullptr, pc98::kNever);
        // Emptied as it is thrown, so the fault reaches the host once.
        if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
    }
    return running();
}

void Run::stop(int status) {
    if (!running()) return;
    // A program that never started has no frames to unwind: noting the end is enough.
    if (!stack_.started()) {
        end_ = End::Host;
        status_ = status;
        m_.set_host_hook(nullptr, pc98::kNever);
        return;
    }
    // The yield in visit returns on this resume, finds the status and throws RunEnd through the
    // program's frames. The status must not be negative, as -1 means no stop is asked for.
    stop_status_ = status;
    BoundServices binding(m_);
    stack_.resume();
    m_.set_host_hook(nullptr, pc98::kNever);
    // A fault met while unwinding is dropped, not rethrown: the destructor comes through here too.
    fault_ = nullptr;
}

void Run::input(const InputEvent& e) {
    if (running()) feed_.apply(m_, e, recorder_);
}

void Run::add_glow(pc98::Afterglow* glow) {
    glows_.push_back(glow);
    // The new glow may want a sample before the deadline now set.
    if (running()) m_.set_host_deadline(next_deadline());
}

void Run::remove_glow(pc98::Afterglow* glow) { std::erase(glows_, glow); }

int64_t Run::next_script_ns() const {
    return script_ && next_ < script_->events.size() ? script_->events[next_].t_ns : pc98::kNever;
}

void Run::idle_to(int64_t t_ns) {
    if (running() || t_ns <= m_.now_ns()) return;
    // With the hook off and interrupts disabled, time passes without visit or the ended program's
    // handlers running.
    m_.set_host_hook(nullptr, pc98::kNever);
    m_.set_interrupts_enabled(false);  // nothing of the program may run any more
    m_.idle_for(t_ns - m_.now_ns());
}

bool Run::nothing_left() const {
    // The script's next event, however far, starts a stretch of its own (visit): the rule
    // watches the stretch before it and ends a wait there that lasts the whole rule.
    return !pilot_on_ && max_ns_ == pc98::kNever && feed_.next_release_ns() == InputFeed::kNone;
}

// The earliest of all that is pending: with a target at 50 ms, a script event at 30 ms and a key
// release at 40 ms, the hook is wanted at 30 ms. The idle rule adds regular steps, since a waiting
// program may have nothing else due.
int64_t Run::next_deadline() const {
    int64_t t = std::min(target_ns_, next_script_ns());
    t = std::min(t, feed_.next_release_ns());
    if (pilot_on_) t = std::min(t, pilot_.due_ns());
    for (const pc98::Afterglow* g : glows_) t = std::min(t, g->next_sample_ns());
    if (idle_rule_ && nothing_left()) t = std::min(t, m_.now_ns() + kWatchStepNs);
    return std::min(t, max_ns_);
}

// The order matters: glows sample the picture before this moment's input is applied, and due
// events are applied before the yield, so the host finds them done when advance_to returns.
void Run::visit() {
    const int64_t now = m_.now_ns();
    for (pc98::Afterglow* g : glows_)
        if (g->next_sample_ns() <= now) g->take_due(m_);
    if (feed_.next_release_ns() <= now) feed_.release_due(m_, recorder_);
    while (script_ && next_ < script_->events.size() && script_->events[next_].t_ns <= now) {
        watching_ = false;  // the stretch before the next event starts here
        // The index moves on before the event is applied, so one that throws is not met again.
        apply(script_->events[next_++]);
    }
    if (pilot_on_) pilot_.act_if_due(m_, feed_, recorder_);
    if (now >= target_ns_) {
        stack_.yield();  // the host's turn, until it asks for more
        if (stop_status_ >= 0) throw RunEnd{std::exchange(stop_status_, -1)};
    }
    // Checked after the yield, so a target that falls on the time limit still gives the host its
    // turn before the run ends.
    if (now >= max_ns_) end_of_time();
    if (idle_rule_ && nothing_left()) watch(now);
    m_.set_host_deadline(next_deadline());
}

void Run::watch(int64_t now) {
    const uint64_t polls = m_.input_polls(), picture = screen_and_sound(m_);
    // Quiet time counts only while the program keeps asking for input and nothing changes. Polls
    // going from 10 to 14 with the same picture let it run on; 10 and again 10 start it afresh, as
    // the program is then busy with something other than input.
    if (!watching_ || polls == last_polls_ || picture != last_picture_) quiet_since_ = now;
    watching_ = true;
    last_polls_ = polls;
    last_picture_ = picture;
    if (now - quiet_since_ >= kHopelessWaitNs)
        throw pc98::MachineStop(
            "the program has waited for input for " +
            std::to_string(kHopelessWaitNs / pc98::kNsPerSecond) +
            " s with the screen unchanged, and none can come (no script event in that time, no "
            "--pilot, no --max-seconds)");
}

void Run::end_of_time() {
    // The recording gets its end before the throw; a script's quit comes this way too and so ends
    // with the same status as the time limit.
    if (recorder_) recorder_->quit(m_.now_ns());
    throw RunEnd{status_code(ExitStatus::Timeout)};
}

void Run::apply(const ScriptEvent& e) {
    switch (e.kind) {
        case ScriptEvent::Kind::Input: feed_.apply(m_, e.input, recorder_); break;
        case ScriptEvent::Kind::Snap:
            // The glow is asked for by the event's own time, under which it was announced, not by
            // the machine's, which may have run past it.
            pc98::compose_frame(m_, snap_frame_,
                                persistence_ ? snap_glow_.glow_for(e.t_ns) : nullptr);
            if (!write_png(e.file, snap_frame_)) cannot_write(e);
            break;
        case ScriptEvent::Kind::Dump:
            if (!write_pgm(e.file, pc98::graphics_codes(m_))) cannot_write(e);
            break;
        case ScriptEvent::Kind::Quit: end_of_time();
    }
}

void Run::cannot_write(const ScriptEvent& e) {
    const std::string why = open_failure(errno);
    std::fprintf(stderr, "seisenda: %s:%d: cannot write %s: %s\n",
                 shown(script_->name, SIZE_MAX).c_str(), e.line, shown(e.file, SIZE_MAX).c_str(),
                 why.c_str());
    // Thrown inside visit, so a picture that cannot be written ends the whole run.
    throw RunEnd{status_code(ExitStatus::BadInput)};
}

}  // namespace host
