// The tests' way to run the built program: a command line for std::system that runs a
// program in a folder with its arguments (quoted as the shell takes them, redirections
// included), sh's on POSIX systems and cmd's on Windows, and std::system's result read as
// the program's exit status.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>

namespace testing_support {

inline std::string command_in(const std::filesystem::path& dir, std::string program,
                              const std::string& arguments) {
#ifdef _WIN32
    std::replace(program.begin(), program.end(), '/', '\\');
    return "cd /d \"" + dir.string() + "\" && \"" + program + "\" " + arguments;
#else
    return "cd '" + dir.string() + "' && '" + program + "' " + arguments;
#endif
}

// The exit status, -1 when the program did not exit (a signal ended it).
inline int exit_status(int raw) {
#ifdef _WIN32
    return raw;
#else
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

}  // namespace testing_support
