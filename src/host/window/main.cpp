// seisenda-window: the same command line as seisenda, with the window linked in. seisenda
// starts it for a run with a window; started by hand with --headless (or --verify) it runs
// headless too.
#include "game/game.h"
#include "host/headless/headless.h"
#include "host/headless/verify.h"
#include "host/options/options.h"
#include "host/window/window.h"

int main(int argc, char** argv) {
    host::Options options;
    if (auto status = host::parse_command_line(argc, argv, options)) return *status;
    auto program = [] { prog::main(); };
    if (!options.verify.empty()) return host::run_verify(options, program);
    if (options.headless) return host::run_headless(options, program);
    return host::run_window(options, program);
}
