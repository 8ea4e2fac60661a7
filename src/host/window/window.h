// Playing in a window: the SDL2 display, sound, keyboard and mouse, paced in real time.
#pragma once

#include <functional>

#include "host/options/options.h"

namespace host {

// Runs `program` on a new machine in a window; returns the process's exit status
// (ExitStatus, run/run_end.h):
//   the program's own status once it ends (its last screen stays up for about two seconds,
//   or until a key or a click); Ok (0) when the window is closed; MachineStop (3) when the
//   machine stops (the message goes to stderr); NoDisplay (1) when there is no display to open
//   a window on (one line on stderr that points to --headless); BadInput (2) when the
//   --record file cannot be written, or a --wav or --capture file cannot be opened (before
//   the window opens) or written (the game plays on; the files keep what reached them).
// No audio device: it plays on silently after one warning line. SEISENDA_WINDOW_STATS in the
// environment writes a line of timing figures to stderr at the end.
int run_window(const Options& options, const std::function<void()>& program);

}  // namespace host
