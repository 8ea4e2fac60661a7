/*
 * Sets up a run's files, hands them to the run and settles them when it is over. open() reads the
 * script and the state, checks the paths against each other, opens the outputs and only then
 * settles the machine and fills setup_, which points into the session's own members. While the run
 * goes on, the host asks keep_best(), recording_failed() and recording_full() between its steps.
 * finish() comes last: it closes the streams, and the first error held in failure_ decides whether
 * the outputs are put in place and which status the run returns.
 */
#include "host/session/session.h"

#include <cerrno>
#include <cstring>

#include "host/base/message_text.h"
#include "host/base/output_file.h"
#include "host/base/places.h"
#include "host/run/machine_options.h"
#include "host/run/run_end.h"
#include "host/script/recorder.h"
#include "host/script/script.h"
#include "host/session/run_files.h"

namespace host {

// The first error stays: a later one changes neither path nor reason. An ignored EPIPE leaves
// error at 0, so another failure can still be noted after it. A caller without an errno value
// passes 0, which becomes EIO, because a nonzero error is what marks a failure here.
void WriteFailure::note(const std::string& p, int e) {
    if (error || (e == EPIPE && broken_pipe_ends_run)) return;
    path = p;
    error = e ? e : EIO;
}

void WriteFailure::say() {
    if (said || !error) return;
    said = true;
    std::fprintf(stderr, "seisenda: cannot write %s: %s\n", shown(path, SIZE_MAX).c_str(),
                 std::strerror(error));
}

// Drops the result of the close, so it serves streams given up early; finish() releases them first
// and looks at the result itself.
void RunSession::FileCloser::operator()(std::FILE* f) const { close_output_file(f); }

bool RunSession::open() {
    if (!load_run_script(options_, script_)) return false;
    if (takes_.load_state && !options_.load_state.empty() && !start_state()) return false;
    // No output may overwrite an input or another output: found before anything is written.
    if (!run_files_apart(options_, script_.get())) return false;
    if (!open_outputs()) return false;
    CaptureOptions capture = capture_options(options_);
    capture.own_thread = takes_.capture_thread;
    std::string capture_error;
    capture_ = Capture::open(capture, capture_error);
    // No capture and no message means that there is nothing to capture, and the run goes on
    // without one.
    if (!capture_ && !capture_error.empty()) {
        std::fprintf(stderr, "seisenda: %s\n", capture_error.c_str());
        return false;
    }
    set_up();
    return true;
}

// A state to start from: its machine is the one its recording was made on.
bool RunSession::start_state() {
    std::string why;
    // An empty why from replay_refused lets the state stand. Each step that fails resets state_,
    // so a state still set at the end has passed the reading, the replay check and the choice of
    // its machine.
    state_ = read_state_file(options_.load_state, why);
    if (state_) why = Run::replay_refused(*state_);
    if (!why.empty()) state_.reset();
    if (state_) {
        state_machine_ =
            state_machine_options(effective_machine_options(options_, nullptr), *state_, why);
        if (!state_machine_) state_.reset();
    }
    if (state_) return true;
    std::fprintf(stderr, "seisenda: --load-state: cannot load %s: %s\n",
                 shown(options_.load_state, SIZE_MAX).c_str(), why.c_str());
    return false;
}

// Every file is written to a temporary beside it, put in place once the run has done: a run
// that ends here or with status 2 leaves the files that were there as they were.
bool RunSession::open_outputs() {
    auto cannot_open = [](const std::string& path) {
        // Taken first, since the calls below may change errno.
        const std::string why = open_failure(errno);
        std::fprintf(stderr, "seisenda: cannot write %s: %s\n", shown(path, SIZE_MAX).c_str(),
                     why.c_str());
        return false;
    };
    if (takes_.text_files) {
        if (!options_.console_log.empty() && !open_text(options_.console_log, console_log_))
            return cannot_open(options_.console_log);
        if (!options_.trace.empty() && !open_text(options_.trace, trace_))
            return cannot_open(options_.trace);
    }
    if (!options_.record.empty()) {
        Temporary temporary;
        recorder_ = std::make_unique<Recorder>(options_.record, temporary);
        // Handed over before the check, so outputs_ has the temporary even when the recorder did
        // not open.
        outputs_.add(std::move(temporary), options_.record);
        if (!recorder_->ok()) return cannot_open(options_.record);
    }
    return true;
}

// "-" is standard output; a file is written beside its place (open_output_beside).
bool RunSession::open_text(const std::string& path, File& out) {
    Temporary temporary;
    out.reset(open_output_beside(path, temporary));
    outputs_.add(std::move(temporary), path);
    // A 64 KiB buffer (1 << 16 bytes), set before anything is written, as setvbuf requires;
    // standard output keeps the buffering it has.
    if (out && out.get() != stdout) std::setvbuf(out.get(), nullptr, _IOFBF, 1 << 16);
    return bool(out);
}

void RunSession::set_up() {
    // A state's machine goes before the options, and the script has its say only without a state.
    // The recording's header needs this choice made.
    machine_ =
        state_machine_ ? *state_machine_ : effective_machine_options(options_, script_.get());
    if (recorder_) recorder_->header(machine_);
    // setup_ gets plain pointers to what the session owns, so the session must outlive the run
    // that uses them.
    setup_.script = script_.get();
    setup_.pilot = options_.pilot;
    if (options_.max_ns) setup_.max_ns = *options_.max_ns;
    setup_.recorder = recorder_.get();
    setup_.persistence = options_.persistence;
    setup_.outputs = &outputs_;
    if (state_) setup_.start_from = &*state_;
    if (script_)
        for (const ScriptEvent& e : script_->events)
            if (e.kind != ScriptEvent::Kind::Input && script_verb(e.kind).needs_recording)
                setup_.keep_recording = true;
    // The best score, kept when a game beats it: the run keeps its recording for that.
    if (options_.keep_best) {
        if (const std::string path = best_score_path(); !path.empty()) {
            best_ = std::make_unique<BestKeeper>(path);
            setup_.keep_recording = true;
        } else {
            std::fprintf(stderr, "seisenda: --keep-best: no place for it (HOME is not set)\n");
        }
    }
}

BestKeeper::Outcome RunSession::keep_best(Run& run) {
    if (!best_) return BestKeeper::Outcome::Nothing;
    const BestKeeper::Outcome outcome = best_->look(run);
    if (outcome != BestKeeper::Outcome::Nothing)
        std::fprintf(stderr, "seisenda: %s\n", best_->message().c_str());
    return outcome;
}

bool RunSession::recording_failed() {
    // Asking again is harmless, as note() keeps the first error. The answer covers any failure
    // noted so far, not only the recording's.
    if (recorder_ && recorder_->error()) failure_.note(options_.record, recorder_->error());
    return failure_.error != 0;
}

bool RunSession::recording_full() {
    if (!recorder_ || !recorder_->full()) return false;
    if (!full_said_)
        std::fprintf(stderr,
                     "seisenda: --record: %s has reached %zu MiB, the most a script holds: the "
                     "run ends where the recording does\n",
                     shown(options_.record, SIZE_MAX).c_str(), kMaxScriptBytes >> 20);
    full_said_ = true;
    return true;
}

// The streams are released before closing, so that FileCloser does not close them a second time.
// Closing comes before placing because buffered data may fail to reach the disk only then. With
// status 0 and a trace whose close fails, written and keep turn false, nothing is put in place and
// the result is BadInput.
int RunSession::finish(int status, bool written) {
    // What the last writes and the closes find, said once (the run may have ended on it).
    if (console_log_ && !close_output_file(console_log_.release()))
        failure_.note(options_.console_log, errno);
    if (trace_ && !close_output_file(trace_.release())) failure_.note(options_.trace, errno);
    if (recorder_ && !recorder_->close()) failure_.note(options_.record, recorder_->error());
    if (failure_.error) {
        written = false;
        failure_.say();
    }
    bool keep = written && status != status_code(ExitStatus::BadInput);
    // Asked only while everything else has succeeded; a capture that fails here holds back the
    // other outputs too.
    if (keep && capture_ && !capture_->keep()) {
        std::fprintf(stderr, "seisenda: %s\n", capture_->error().c_str());
        keep = written = false;
    }
    std::string not_placed;
    // Called with keep false as well, to clear the outputs away. An earlier failure has already
    // been said, so one found here is noted only when there was none.
    if (!outputs_.put_all(keep, &not_placed) && !failure_.error) {
        failure_.note(not_placed, errno);
        failure_.say();
        written = false;
    }
    return written ? status : status_code(ExitStatus::BadInput);
}

}  // namespace host
