#include "host/command_line/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/core/message_text.h"
#include "host/core/run_policy.h"

namespace host {

int run_window_program(char** argv) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Beside this program in a build folder; once installed, in the game's own folder under
    // the library folder (SEISENDA_PRIVATE_FROM_BIN, relative to the folder of programs).
    std::filesystem::path program = self.parent_path() / SEISENDA_WINDOW_PROGRAM;
    std::error_code missing;
    if (!ec && !std::filesystem::exists(program, missing))
        program = (self.parent_path() / SEISENDA_PRIVATE_FROM_BIN / SEISENDA_WINDOW_PROGRAM)
                      .lexically_normal();
    if (!ec) execv(program.c_str(), argv);  // returns only on failure
    const std::string why = ec ? ec.message() : std::strerror(errno);
    std::fprintf(stderr, "seisenda: cannot start the window program %s: %s\n",
                 shown(program.string(), SIZE_MAX).c_str(), why.c_str());
    return status_code(ExitStatus::NoDisplay);
}

}  // namespace host
