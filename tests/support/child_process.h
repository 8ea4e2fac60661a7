// Work done in a process of its own (fork): what a process other than the test's makes, and
// several processes doing the same thing at once. POSIX only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A gate children wait at (ChildProcess's `gate`) until open() lets them all go at once.
class StartingGate {
public:
    StartingGate() {
        if (::pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
    }
    ~StartingGate() {
        open();
        if (ends_[0] >= 0) ::close(ends_[0]);
    }
    StartingGate(const StartingGate&) = delete;
    StartingGate& operator=(const StartingGate&) = delete;
    void open() {
        if (ends_[1] >= 0) ::close(ends_[1]);
        ends_[1] = -1;
    }
    // In a child: waits until the parent opens the gate (the pipe's last writer closes it).
    void wait_in_child() {
        if (ends_[1] >= 0) ::close(ends_[1]);
        char c;
        while (ends_[0] >= 0 && ::read(ends_[0], &c, 1) > 0) {
        }
    }

private:
    int ends_[2];
};

// A child process started by fork, which runs `work` (once `gate` is open, where given) and
// hands back the bytes it returns.
class ChildProcess {
public:
    explicit ChildProcess(std::function<std::string()> work, StartingGate* gate = nullptr) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(out[0]);
            if (gate) gate->wait_in_child();
            std::string bytes;
            int status = 0;
            try {
                bytes = work();
            } catch (const std::exception&) {
                status = 1;
            }
            for (size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(out[1], bytes.data() + at, bytes.size() - at);
                if (n <= 0) ::_exit(2);
                at += size_t(n);
            }
            ::_exit(status);  // none of the test program's own ends
        }
        ::close(out[1]);
        if (pid_ < 0) ::close(out[0]);
        else from_ = out[0];
    }
    ~ChildProcess() { (void)result(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // What the work returned, once it has done; nothing when it failed or could not start.
    std::optional<std::string> result() {
        if (from_ >= 0) {
            char buffer[1 << 16];
            for (ssize_t n; (n = ::read(from_, buffer, sizeof buffer)) > 0;)
                bytes_.append(buffer, size_t(n));
            ::close(from_);
            from_ = -1;
        }
        if (pid_ > 0) {
            int raw = 0;
            ok_ = ::waitpid(pid_, &raw, 0) == pid_ && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
            pid_ = -1;
        }
        if (!ok_) return std::nullopt;
        return bytes_;
    }

private:
    pid_t pid_ = -1;
    int from_ = -1;
    bool ok_ = false;
    std::string bytes_;
};

}  // namespace testing_support
