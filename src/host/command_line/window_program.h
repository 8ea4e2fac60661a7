// The window as a program of its own: seisenda-window, beside this one, is the same program
// with the window linked in. The headless program links no SDL, whose ~50 shared libraries
// would otherwise be most of a headless run's start-up, and starts the window program for a
// run with a window.
#pragma once

namespace host {

// Replaces this process with the window program (found beside the running one) and the same
// arguments. Returns only when it cannot be started: a line on stderr, status NoDisplay.
int run_window_program(char** argv);

}  // namespace host
