// The headless runner: the program on a new machine, on virtual time as fast as the host can
// compute it, fed by a script and the pilot, writing snapshots, dumps, the console log and
// the trace.
//
// Exit status (ExitStatus, run/run_end.h): the program's own; Timeout (124) when --max-seconds
// of virtual time pass first or at a script's `quit`; BadInput (2) for a bad script or a file
// that cannot be read or written (with a message naming it); MachineStop (3) when the machine
// stops ("seisenda: machine stopped: ...").
#pragma once

#include <functional>

#include "host/options/options.h"
#include "host/run/run_end.h"

namespace host {

int run_headless(const Options& options, const std::function<void()>& program);

}  // namespace host
