// The machine a run starts.
#pragma once

#include "host/options/options.h"
#include "pc98/machine.h"

namespace host {

struct Script;

// The machine options of a run: the command line's, then the script header's for those the
// command line left alone, and the epoch (the host clock when neither gives one).
// Both runners use it, so a window and a headless run start the same machine.
pc98::MachineOptions effective_machine_options(const Options& options, const Script* script);

}  // namespace host
