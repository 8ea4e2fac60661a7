// Scripts and command lines from arbitrary bytes. A script the parser accepts writes every
// event back (as a recording writes it) to a line that reads as the same event; a script it
// refuses is refused with a message that names the script and one of its lines. A command
// line ends in a run's options, a status of 0 (help, version) or 2 (a message), nothing else.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/options/options.h"
#include "host/script/script.h"

namespace {

bool same(const host::ScriptEvent& a, const host::ScriptEvent& b) {
    return a.t_ns == b.t_ns && a.kind == b.kind && a.file == b.file &&
           a.input.kind == b.input.kind && a.input.key == b.input.key &&
           a.input.text == b.input.text && a.input.x == b.input.x && a.input.y == b.input.y &&
           a.input.right == b.input.right && a.input.down == b.input.down;
}

void check_script(const std::string& text) {
    try {
        host::Script s = host::parse_script(text, "fuzz.txt");
        for (const host::ScriptEvent& e : s.events) {
            const std::string line = host::script_line(e);
            host::Script back = host::parse_script(line + "\n", "back");
            if (back.events.size() != 1 || !same(back.events[0], e)) std::abort();
        }
    } catch (const host::ScriptError& error) {
        // "fuzz.txt:N: what", N a line of the text.
        const std::string what = error.what();
        const std::string head = "fuzz.txt:";
        if (what.compare(0, head.size(), head) != 0) std::abort();
        size_t at = head.size(), end = at;
        while (end < what.size() && what[end] >= '0' && what[end] <= '9') ++end;
        if (end == at || end - at > 9 || what.compare(end, 2, ": ") != 0 || what.size() == end + 2)
            std::abort();
        long line = std::strtol(what.c_str() + at, nullptr, 10);
        long lines = 1;
        for (char c : text) lines += c == '\n';
        if (line < 1 || line > lines) std::abort();
    }
}

// Standard output and error go nowhere while one of these lives: the parser's messages for
// every refused command line would be most of the run's time and a log of hundreds of
// megabytes. A sanitizer's report still reaches the real standard error.
class Muted {
public:
    Muted() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(fds().null, 1);
        ::dup2(fds().null, 2);
    }
    ~Muted() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(fds().out, 1);
        ::dup2(fds().err, 2);
    }
    Muted(const Muted&) = delete;
    Muted& operator=(const Muted&) = delete;

private:
    struct Fds {
        int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        int err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        Fds() {
            if (out < 0 || err < 0 || null < 0) std::abort();
            __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(err)));
        }
    };
    static const Fds& fds() {
        static const Fds f;
        return f;
    }
};

void check_command_line(const std::string& text) {
    // Words at NUL bytes, after --headless; no settings file, no help on the way.
    std::vector<std::string> words{"seisenda", "--headless", "--no-config"};
    size_t at = 0;
    while (at <= text.size() && words.size() < 24) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        std::string w = text.substr(at, end - at);
        if (w.find("config") == std::string::npos) words.push_back(w);
        at = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    host::Options options;
    std::optional<int> status;
    {
        Muted muted;
        status = host::parse_command_line(int(argv.size()), argv.data(), options);
    }
    if (status && *status != 0 && *status != 2) std::abort();
    if (!status && options.speed &&
        !(*options.speed >= pc98::kMinSpeed && *options.speed <= pc98::kMaxSpeed))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The first byte picks the parser, so that one corpus serves both.
    if (!text.empty() && text[0] == '\x01') check_command_line(text.substr(1));
    else check_script(text);
    return 0;
}
