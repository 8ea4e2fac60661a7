/*
 * Replaces the current process with the window program that lies in the same folder as this
 * executable.
 */
#include "host/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/message_text.h"
#include "host/run_policy.h"

namespace host {

int run_window_program(char** argv) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path program = self.parent_path() / SEISENDA_WINDOW_PROGRAM;
    // The new program gets argv unchanged, argv[0] included.
    if (!ec) execv(program.c_str(), argv);  // returns only on failure
    // When the link could not be read, execv was not tried, so errno says nothing and ec holds the
    // reason.
    const std::string why = ec ? ec.message() : std::strerror(errno);
    std::fprintf(stderr, "seisenda: cannot start the window program %s: %s\n",
                 shown(program.string(), SIZE_MAX).c_str(), why.c_str());
    return status_code(ExitStatus::NoDisplay);
}

}  // namespace host
