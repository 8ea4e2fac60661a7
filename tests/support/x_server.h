// An X server of the test's own (Xvfb on a free display number), for the window's tests.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testing_support {

inline constexpr const char* kXvfb = "/usr/bin/Xvfb";

// An Xvfb on a free display number for the test's life, its screen `screen` (WxHxDEPTH).
class XServer {
public:
    explicit XServer(bool shared_memory = true, const std::string& screen = "1600x1000x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            std::vector<const char*> argv = {kXvfb, "-displayfd",   fd.c_str(),  "-screen",
                                             "0",   screen.c_str(), "-nolisten", "tcp"};
            if (!shared_memory) {
                argv.push_back("-extension");
                argv.push_back("MIT-SHM");
            }
            argv.push_back(nullptr);
            execv(kXvfb, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testing_support
