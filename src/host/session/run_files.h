// A run's files, set up the same in every host: its script read whole, and every file it writes
// kept apart from every file it reads.
#pragma once

#include <memory>

#include "host/options/options.h"
#include "host/run/run_end.h"

namespace host {

struct Script;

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
