// A build without the window (Windows: Debian has no SDL2 for mingw): a run that asks for one
// is told so, and how to run headless instead.
#include <cstdio>

#include "host/command_line/window_program.h"
#include "host/run/run_end.h"

namespace host {

int run_window_program(char**) {
    std::fprintf(stderr,
                 "seisenda: this build has no window; run it with --headless (see --help)\n");
    return status_code(ExitStatus::NoDisplay);
}

}  // namespace host
