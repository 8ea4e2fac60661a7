// How a run of the program ends, the same in every host: the exit statuses the host gives
// itself, and the one function that binds, runs and unbinds the program and words a stop.
#pragma once

#include <functional>
#include <memory>

#include "host/core/options.h"

namespace host {

struct Script;

// The process's exit statuses of the host's own. A program's exit(status) passes through
// unchanged, so a run's status is an int; these are the values the host adds.
enum class ExitStatus : int {
    Ok = 0,           // the program returned, --help, --version, the window was closed
    NoDisplay = 1,    // window: there is nothing to open a window on
    BadInput = 2,     // a bad option, script, or a file that cannot be read or written
    MachineStop = 3,  // the machine cannot go on ("seisenda: machine stopped: ..." on stderr)
    Timeout = 124,    // headless: --max-seconds of virtual time passed, or a script's quit
};

constexpr int status_code(ExitStatus s) { return static_cast<int>(s); }

// Thrown from a host's hook to end the run with `status`, unwinding the program.
struct RunEnd {
    int status;
};

// Runs `program` on `m` to its end with no schedule (a Run, core/run.h, that nothing calls
// back from), the program's services bound to `m` while it runs. Returns the program's own status (0 when it simply returns; `farewell` runs first when the
// program ended by itself), a RunEnd's status, or ExitStatus::MachineStop after one line on
// stderr that says why the machine stopped.
int run_program(pc98::Machine& m, const std::function<void()>& program,
                const std::function<void()>& farewell = nullptr);

// The machine options of a run: the command line's, then the script header's for those the
// command line left alone, and the epoch (the host clock when neither gives one).
// Both runners use it, so a window and a headless run start the same machine.
pc98::MachineOptions effective_machine_options(const Options& options, const Script* script);

// Reads the run's script whole, before anything opens (nothing when options.script is empty).
// A script that cannot be read or is wrong is said in one line on stderr and gives false: the
// run then ends with ExitStatus::BadInput.
bool load_run_script(const Options& options, std::unique_ptr<Script>& out);

// Whether every file the run writes (the console log, trace, recording, WAV, video, and the
// script's snaps, dumps and saved states) is a file apart from every file it reads (the
// script, the settings file, the state it starts from, the states the script loads, the
// drives' folders) and from every other one (find_clash). Said in one line on stderr that
// names both files, and false: the run then ends with ExitStatus::BadInput before anything
// is written.
bool run_files_apart(const Options& options, const Script* script);

}  // namespace host
