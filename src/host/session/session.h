// A run's setup and its files, the same in the headless runner and the window: the script
// (and a state to start from) read whole, every file the run writes kept apart from every
// file it reads, the outputs opened beside their places, the recorder, the capture and the
// keeper of the best score set up; and once the run has done, the files closed and put in
// place together, or, for a refused or failed run, left as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/base/output_file.h"
#include "host/capture/capture.h"
#include "host/options/options.h"
#include "host/run/run.h"
#include "host/script/recorder.h"
#include "host/script/script.h"
#include "host/session/best_score.h"
#include "host/states/state_file.h"
#include "pc98/machine.h"

namespace host {

// The first write to a file of the run's that failed (a full disk): the run ends at the
// host's next look, with the file and the reason, said once.
struct WriteFailure {
    std::string path;
    int error = 0;
    bool said = false;
    // A stream whose reader went away (EPIPE) is no failed write where its SIGPIPE ends the
    // run (headless): the run's files are whole.
    bool broken_pipe_ends_run = false;
    void note(const std::string& p, int e);
    void say();
};

class RunSession {
public:
    // What the host takes of the options beyond the script, the recording and the capture.
    struct Takes {
        bool text_files = false;      // the console log and the trace
        bool load_state = false;      // a state to start from
        bool capture_thread = false;  // the capture encodes on a thread of its own
    };
    RunSession(const Options& options, Takes takes) : options_(options), takes_(takes) {}

    // Everything that can be wrong with the run's files, found before the machine starts:
    // false after one line on stderr, and the run ends with ExitStatus::BadInput.
    bool open();

    const Script* script() const { return script_.get(); }
    const pc98::MachineOptions& machine_options() const { return machine_; }
    // The run as set up (script, pilot, time limit, recorder, persistence, outputs, the
    // state to start from, whether it keeps its recording); the host adds its own.
    RunSetup& setup() { return setup_; }
    Recorder* recorder() const { return recorder_.get(); }
    Capture* capture() const { return capture_.get(); }
    std::FILE* console_log() const { return console_log_.get(); }
    std::FILE* trace() const { return trace_.get(); }
    WriteFailure& failure() { return failure_; }

    // Between two advance_to calls and after the run: has a game ended with a score above
    // the one kept? Kept and Failed are said on stderr.
    BestKeeper::Outcome keep_best(Run& run);
    // A recording that could not be written so far is noted in failure().
    bool recording_failed();
    // The recording has reached the most a script holds (Recorder::full), said once: the
    // host ends the run, whose recording ends there.
    bool recording_full();

    // The run has ended with `status`, the host's own files (a capture's) finished, `written`
    // false when one of them failed: the files are closed, and put in place when the run did
    // (not ExitStatus::BadInput), else removed. The run's exit status.
    int finish(int status, bool written);

private:
    struct FileCloser {
        void operator()(std::FILE* f) const;
    };
    using File = std::unique_ptr<std::FILE, FileCloser>;
    bool start_state();
    bool open_outputs();
    bool open_text(const std::string& path, File& out);
    void set_up();

    const Options& options_;
    Takes takes_;
    bool full_said_ = false;
    std::unique_ptr<Script> script_;
    std::optional<StateFile> state_;
    std::optional<pc98::MachineOptions> state_machine_;  // a state's, from its recording
    PlacedOutputs outputs_;
    File console_log_, trace_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<Capture> capture_;
    std::unique_ptr<BestKeeper> best_;
    pc98::MachineOptions machine_;
    RunSetup setup_;
    WriteFailure failure_;
};

}  // namespace host
