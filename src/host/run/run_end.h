// How a run ends, the same in every host: the exit statuses the host gives itself, and the
// exception a host's hook throws to end a run.
#pragma once

#include <cstdint>

namespace host {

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

// A program that ends by itself (Run::End::Program) leaves its last screen up this long, or
// until the player presses something, before the host closes.
constexpr int64_t kFarewellNs = 2'000'000'000;

// Thrown from a host's hook to end the run with `status`, unwinding the program.
struct RunEnd {
    int status;
};

}  // namespace host
