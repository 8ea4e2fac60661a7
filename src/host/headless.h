// The headless runner: the program on a new machine, on virtual time as fast as the host can
// compute it, fed by a script and the pilot, writing snapshots, dumps, the console log and
// the trace.
//
// Exit status: the program's own; 124 when --max-seconds of virtual time pass first or at a
// script's `quit`; 2 for a bad script or a file that cannot be read or written (with a message
// naming it); 3 when the machine stops ("seisenda: machine stopped: ...").
#pragma once

#include <functional>

#include "host/options.h"

namespace host {

struct Script;

constexpr int kExitTimeout = 124;
constexpr int kExitBadInput = 2;
constexpr int kExitMachineStop = 3;

int run_headless(const Options& options, const std::function<void()>& program);

// The machine options of a run: the command line's, then the script header's for those the
// command line left alone, and the epoch (the host clock when neither gives one).
pc98::MachineOptions effective_machine_options(const Options& options,
                                               const Script* script);

}  // namespace host
