/*
 * Runs a program on the machine without a window, paced by virtual time. run_headless checks the
 * script, opens the outputs, builds the machine and attaches the console tap, the trace writer and
 * the Driver before it starts the program. At a host deadline Driver::run does whatever is due and
 * sets the next deadline, so script, key releases, pilot, capture and time limit share one
 * timeline. The Driver ends a run by throwing out of the hook. Afterwards the taps are detached,
 * buffers flushed and files closed, and a failed write replaces the run's exit status.
 */
#include "host/headless.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/afterglow.h"
#include "host/capture/capture.h"
#include "host/frame.h"
#include "host/image_files.h"
#include "host/input.h"
#include "host/message_text.h"
#include "host/output_file.h"
#include "host/pilot.h"
#include "host/progress.h"
#include "host/run_policy.h"
#include "host/script.h"
#include "host/trace_lines.h"
#include "pc98/machine.h"

namespace host {

namespace {

struct FileCloser {
    // Drops the result of closing, which suits the early returns; the normal end goes through
    // close_output to learn of a failed write.
    void operator()(std::FILE* f) const { close_output_file(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// "-" is standard output.
File open_output(const std::string& path) {
    File f(open_output_file(path, true));
    // Files get a 64 KiB buffer, while standard output keeps the buffering it has.
    if (f && f.get() != stdout) std::setvbuf(f.get(), nullptr, _IOFBF, 1 << 16);
    return f;
}

// Closes an output file and says whether everything reached it.
bool close_output(File& f) { return close_output_file(f.release()); }

// The trace file's writer: the chosen kinds of event, formatted straight into a buffer of
// its own that goes to the file when it is full and at the end.
class TraceWriter {
public:
    TraceWriter(std::FILE* f, TraceEventSet kinds) : f_(f), kinds_(kinds), buf_(1 << 16) {}
    void write(const pc98::TraceEvent& e) {
        if (!(kinds_ & trace_event_bit(e.kind))) return;
        // Keeps room for one longest line before formatting, as format_trace_line does not check:
        // with 65536 bytes, the buffer is flushed once more than 65408 are used.
        if (used_ + kMaxTraceLine > buf_.size()) flush();
        used_ += format_trace_line(e, buf_.data() + used_);
    }
    // There is no destructor that calls this, so the owner must flush before the file is closed or
    // the last lines are lost.
    void flush() {
        std::fwrite(buf_.data(), 1, used_, f_);
        used_ = 0;
    }

private:
    std::FILE* f_;
    TraceEventSet kinds_;
    std::vector<char> buf_;
    size_t used_ = 0;
};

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
    // The frequency is mixed in as the bytes of the double, so any change of pitch changes the
    // hash.
    const double hz = m.beeper().frequency_hz();
    const uint8_t sound[] = {uint8_t(m.beeper().on()), uint8_t(m.beeper().bell_sounding())};
    mix(sound, sizeof sound);
    mix(reinterpret_cast<const uint8_t*>(&hz), sizeof hz);
    return h;
}

// What the host hook does at each deadline: the script's events that are due, the pilot,
// the time limit; and when none of them is left to end the run, a watch for a program that
// waits on the keyboard for input that cannot come.
class Driver {
public:
    // The script, recorder, capture and progress line may be null when the run has none. The
    // driver owns none of them, nor the machine, so they must outlive it.
    Driver(pc98::Machine& m, const Script* script, bool pilot, int64_t max_ns, Recorder* recorder,
           Capture* capture, ProgressLine* progress)
        : m_(m), script_(script), pilot_on_(pilot), max_ns_(max_ns), recorder_(recorder),
          capture_(capture), progress_(progress) {}

    // The program has looked for input and the screen and sound have stayed the same this
    // long, with no input left to come: the run ends with a machine stop.
    static constexpr int64_t kHopelessWaitNs = 60 * pc98::kNsPerSecond;
    // While nothing is left to end the run, the hook comes back at least this often to compare
    // polls and picture.
    static constexpr int64_t kWatchStepNs = pc98::kNsPerSecond;

    // Composed pictures (snaps, the capture's frames) glow as the monitor's phosphor does.
    void set_persistence(bool on) {
        // Call before the first next_deadline, because the glow's sample times become deadlines of
        // their own. Snap times are all known ahead and announced here; the capture's frames are
        // announced one at a time, the later ones by keep.
        persistence_ = on;
        if (!on) return;
        if (script_)
            for (const auto& e : script_->events)
                if (e.kind == ScriptEvent::Kind::Snap) snap_glow_.expect(e.t_ns);
        if (capture_) capture_glow_.expect(capture_->next_frame_ns());
    }

    bool needed() const { return next_deadline() != pc98::kNever; }
    // The earliest of all pending times, with the limit capping the result: a script event at 5 s,
    // a capture deadline at 2 s and a limit of 3 s give 2 s. The watch step counts from the
    // current time, so the answer can move with each call.
    int64_t next_deadline() const {
        int64_t t = pc98::kNever;
        if (script_ && next_ < script_->events.size()) t = script_->events[next_].t_ns;
        t = std::min(t, feed_.next_release_ns());
        if (pilot_on_) t = std::min(t, pilot_.due_ns());
        if (capture_) t = std::min(t, capture_->next_deadline_ns());
        if (persistence_)
            t = std::min({t, snap_glow_.next_sample_ns(), capture_glow_.next_sample_ns()});
        if (nothing_left()) t = std::min(t, m_.now_ns() + kWatchStepNs);
        return std::min(t, max_ns_);
    }

    void run() {
        const int64_t now = m_.now_ns();
        // The glow is sampled before this moment's input is applied and before a snap or frame due
        // now is composed from it.
        if (persistence_) {
            if (snap_glow_.next_sample_ns() <= now) snap_glow_.take_due(m_);
            if (capture_glow_.next_sample_ns() <= now) capture_glow_.take_due(m_);
        }
        if (feed_.next_release_ns() <= now) feed_.release_due(m_, recorder_);
        // Takes in one pass every event whose time has come, so several at the same time run in
        // script order.
        while (script_ && next_ < script_->events.size() && script_->events[next_].t_ns <= now)
            apply(script_->events[next_++]);
        if (pilot_on_) pilot_.act_if_due(m_, feed_, recorder_);
        if (capture_ && now >= capture_->next_deadline_ns()) keep(now);
        // The limit is tested after the script, pilot and capture, so an event due exactly at the
        // limit still happens.
        if (now >= max_ns_) end_of_time();
        if (nothing_left()) watch(now);
        // Computed last, because the steps above use up events, hold back releases and move the
        // capture on.
        m_.set_host_deadline(next_deadline());
    }

    // The run has ended: the rest of the sound and the frames up to now, and the files
    // finished. False (with a message) when a file could not be written.
    bool finish_capture() {
        if (!capture_) return true;
        if (progress_) progress_->done();
        // The remaining sound and a frame that is due are gathered first, since finish closes the
        // capture with what it has been given.
        take_sound();
        if (capture_->frame_due(m_.now_ns())) compose_capture_frame();
        if (capture_->finish(m_.now_ns(), frame_)) return true;
        std::fprintf(stderr, "seisenda: %s\n", capture_->error().c_str());
        return false;
    }

private:
    void take_sound() {
        sound_.clear();
        m_.beeper().take_events(sound_);
        capture_->sound(sound_);
    }

    // The capture's sound and frames up to now.
    void keep(int64_t now) {
        take_sound();
        if (capture_->frame_due(now)) compose_capture_frame();
        if (!capture_->advance(now, frame_))
            throw RunEnd{status_code(ExitStatus::BadInput)};  // finish_capture says why
        if (persistence_) {
            // advance has moved the capture on, so the new frame's time is announced now; take_due
            // follows at once, as its first sample may already be due.
            capture_glow_.expect(capture_->next_frame_ns());
            capture_glow_.take_due(m_);
        }
        if (progress_) progress_->update(now);
    }

    // No script event, key release, pilot or time limit is left that could end the run.
    bool nothing_left() const {
        // The capture is not among the conditions, so a run with a capture but nothing to end it
        // is still watched.
        return !pilot_on_ && max_ns_ == pc98::kNever &&
               feed_.next_release_ns() == InputFeed::kNone &&
               !(script_ && next_ < script_->events.size());
    }

    void watch(int64_t now) {
        const uint64_t polls = m_.input_polls(), picture = screen_and_sound(m_);
        // The quiet time restarts on the first look, when the program has not polled since the
        // last one, or when picture or sound changed. A program that computes silently without
        // asking for input is thus not stopped. With the last restart at 12 s, the stop comes at
        // 72 s.
        if (!watching_ || polls == last_polls_ || picture != last_picture_) quiet_since_ = now;
        watching_ = true;
        last_polls_ = polls;
        last_picture_ = picture;
        if (now - quiet_since_ >= kHopelessWaitNs)
            throw pc98::MachineStop(
                "the program has waited for input for " +
                std::to_string(kHopelessWaitNs / pc98::kNsPerSecond) +
                " s with the screen unchanged, and none can come (no script events left, no --pilot, "
                "no --max-seconds)");
    }

    void compose_capture_frame() {
        // glow_for is asked for the same time that was given to expect; a null glow composes the
        // plain picture.
        compose_frame(m_, frame_,
                      persistence_ ? capture_glow_.glow_for(capture_->next_frame_ns()) : nullptr);
    }

    void end_of_time() {
        // The recorder must hear of the quit before the throw, which leaves the hook at once.
        if (recorder_) recorder_->quit(m_.now_ns());
        throw RunEnd{status_code(ExitStatus::Timeout)};
    }

    void apply(const ScriptEvent& e) {
        switch (e.kind) {
            case ScriptEvent::Kind::Input: feed_.apply(m_, e.input, recorder_); break;
            case ScriptEvent::Kind::Snap:
                compose_frame(m_, frame_, persistence_ ? snap_glow_.glow_for(e.t_ns) : nullptr);
                if (!write_png(e.file, frame_)) cannot_write(e);
                break;
            case ScriptEvent::Kind::Dump:
                if (!write_pgm(e.file, graphics_codes(m_))) cannot_write(e);
                break;
            // A scripted quit ends the run just as the time limit does, with the Timeout status.
            // end_of_time throws, so the case needs no break.
            case ScriptEvent::Kind::Quit: end_of_time();
        }
    }

    [[noreturn]] void cannot_write(const ScriptEvent& e) {
        // errno is read first, before the calls that build and print the message can change it.
        const std::string why = open_failure(errno);
        std::fprintf(stderr, "seisenda: %s:%d: cannot write %s: %s\n",
                     shown(script_->name, SIZE_MAX).c_str(), e.line,
                     shown(e.file, SIZE_MAX).c_str(), why.c_str());
        throw RunEnd{status_code(ExitStatus::BadInput)};
    }

    pc98::Machine& m_;
    const Script* script_;
    // Index of the first script event not yet applied.
    size_t next_ = 0;
    bool pilot_on_;
    InputFeed feed_;
    Pilot pilot_;
    int64_t max_ns_;
    Recorder* recorder_;
    Capture* capture_;
    ProgressLine* progress_;
    std::vector<pc98::SoundEvent> sound_;
    // Scratch picture shared by snaps and capture frames; composing either one overwrites it.
    Frame frame_;
    bool watching_ = false;
    // Virtual time of the last restart of the quiet period, meaningful once watching_ is set.
    int64_t quiet_since_ = 0;
    uint64_t last_polls_ = 0, last_picture_ = 0;
    bool persistence_ = false;
    // Kept apart because snaps and capture frames fall at different times, and each glow is told
    // of its own.
    Afterglow snap_glow_, capture_glow_;
};

}  // namespace

int run_headless(const Options& options, const std::function<void()>& program) {
    // Everything that can be wrong with the input is found before the machine starts.
    std::unique_ptr<Script> script;
    if (!load_run_script(options, script)) return status_code(ExitStatus::BadInput);
    // No output may overwrite the script it comes from.
    if (script && options.script != "-") {
        // Compares the files themselves and not the spelling of the paths, so "./run" or a link to
        // the script is caught. An output that does not exist yet gives an error code and counts
        // as different. The check has to come before the outputs are opened, as opening one for
        // writing could already empty the script.
        auto is_script = [&](const std::string& path) {
            std::error_code ec;
            return path != "-" && std::filesystem::equivalent(path, options.script, ec);
        };
        const std::pair<const char*, const std::string*> outputs[] = {
            {"--console-log", &options.console_log},
            {"--trace", &options.trace},
            {"--record", &options.record}};
        for (const auto& [option, path] : outputs)
            if (!path->empty() && is_script(*path)) {
                std::fprintf(stderr, "seisenda: %s: %s is the script itself\n", option,
                             shown(*path, SIZE_MAX).c_str());
                return status_code(ExitStatus::BadInput);
            }
        for (const ScriptEvent& e : script->events)
            if ((e.kind == ScriptEvent::Kind::Snap || e.kind == ScriptEvent::Kind::Dump) &&
                is_script(e.file)) {
                std::fprintf(stderr, "seisenda: %s:%d: %s is the script itself\n",
                             shown(script->name, SIZE_MAX).c_str(), e.line,
                             shown(e.file, SIZE_MAX).c_str());
                return status_code(ExitStatus::BadInput);
            }
    }
    File console_log, trace;
    std::unique_ptr<Recorder> recorder;
    auto cannot_open = [](const std::string& path) {
        const std::string why = open_failure(errno);
        std::fprintf(stderr, "seisenda: cannot write %s: %s\n", shown(path, SIZE_MAX).c_str(),
                     why.c_str());
        return status_code(ExitStatus::BadInput);
    };
    if (!options.console_log.empty() && !(console_log = open_output(options.console_log)))
        return cannot_open(options.console_log);
    if (!options.trace.empty() && !(trace = open_output(options.trace)))
        return cannot_open(options.trace);
    if (!options.record.empty()) {
        recorder = std::make_unique<Recorder>(options.record);
        if (!recorder->ok()) return cannot_open(options.record);
    }

    std::string capture_error;
    std::unique_ptr<Capture> capture = Capture::open(capture_options(options), capture_error);
    // A null capture means either that none was asked for or that opening failed; the error text
    // tells them apart.
    if (!capture && !capture_error.empty()) {
        std::fprintf(stderr, "seisenda: %s\n", capture_error.c_str());
        return status_code(ExitStatus::BadInput);
    }

    pc98::MachineOptions machine_options = effective_machine_options(options, script.get());
    // Written before the program starts, so the header precedes any recorded input.
    if (recorder) recorder->header(machine_options);
    int64_t max_ns = pc98::kNever;
    // Seconds become whole nanoseconds, rounded to the nearest: 2.5 gives 2500000000. Without the
    // option the limit stays kNever.
    if (options.max_seconds) max_ns = int64_t(std::llround(*options.max_seconds * 1e9));

    auto m = std::make_unique<pc98::Machine>(machine_options);
    if (console_log) {
        std::FILE* f = console_log.get();
        m->console().set_byte_tap([f](uint8_t b) { std::putc(b, f); });
    }
    std::unique_ptr<TraceWriter> trace_writer;
    if (trace) {
        trace_writer = std::make_unique<TraceWriter>(trace.get(), options.trace_events);
        m->set_trace([w = trace_writer.get()](const pc98::TraceEvent& e) { w->write(e); });
    }
    std::unique_ptr<ProgressLine> progress;
    if (capture) {
        // Switched on before the program runs, so the capture has the sound from the first moment.
        m->beeper().set_recording(true);
        progress = std::make_unique<ProgressLine>(stderr, max_ns);
    }
    Driver driver(*m, script.get(), options.pilot, max_ns, recorder.get(), capture.get(),
                  progress.get());
    // Has to come before next_deadline is asked below, or the first glow samples would be missing
    // from it.
    driver.set_persistence(options.persistence);
    if (driver.needed()) m->set_host_hook([&driver] { driver.run(); }, driver.next_deadline());

    const int status = run_program(*m, program);
    // Both callbacks hold pointers into files that are closed below, so they are detached first,
    // and the trace's tail is flushed while its file is still open.
    m->console().set_byte_tap(nullptr);
    m->set_trace(nullptr);
    if (trace_writer) trace_writer->flush();

    // The capture is finished whatever status the run ended with.
    bool written = driver.finish_capture();
    auto check = [&](bool ok, const std::string& path) {
        if (ok) return;
        std::fprintf(stderr, "seisenda: cannot write %s\n", path.c_str());
        written = false;
    };
    // An output that was not asked for arrives as null, which close_output_file has to count as
    // success.
    check(close_output(console_log), options.console_log);
    check(close_output(trace), options.trace);
    if (recorder) check(recorder->close(), options.record);
    // A file that could not be written outranks the run's own status, so a caller does not take
    // incomplete output for a good run.
    return written ? status : status_code(ExitStatus::BadInput);
}

}  // namespace host
