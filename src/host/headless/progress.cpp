/*
 * Shows a capture's progress on one terminal line, redrawn in place. Speed is measured against a
 * steady clock started at construction, and update limits its own redraws, so it can be called at
 * each step.
 */
#include "host/headless/progress.h"

#include <unistd.h>

#include <chrono>

#include "pc98/machine.h"

namespace host {

namespace {

constexpr int64_t kFirstNs = 1'000'000'000;  // a capture done sooner shows nothing
constexpr int64_t kRedrawNs = 250'000'000;

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* out, int64_t limit_ns)
    : out_(out), limit_ns_(limit_ns), shown_(out && ::isatty(::fileno(out))),
      start_wall_ns_(steady_ns()) {}

std::string ProgressLine::format(int64_t done_ns, int64_t limit_ns, double speed) {
    char buf[96];
    if (limit_ns != pc98::kNever)
        std::snprintf(buf, sizeof buf, "capturing %.1f s of %.1f s, %.1fx real time",
                      double(done_ns) / 1e9, double(limit_ns) / 1e9, speed);
    else
        std::snprintf(buf, sizeof buf, "capturing %.1f s, %.1fx real time", double(done_ns) / 1e9,
                      speed);
    return buf;
}

void ProgressLine::update(int64_t virtual_ns) {
    if (!shown_) return;
    const int64_t now = steady_ns();
    // A skipped call leaves last_wall_ns_ alone: after a redraw at 1.0 s, a call at 1.1 s is
    // dropped and one at 1.25 s draws.
    if (now - start_wall_ns_ < kFirstNs || now - last_wall_ns_ < kRedrawNs) return;
    last_wall_ns_ = now;
    const double wall = double(now - start_wall_ns_);
    // Both are nanoseconds, so 10 s of virtual time in 2 s of wall time gives 5.0x.
    const double speed = wall > 0 ? double(virtual_ns) / wall : 0.0;
    // The escape clears what a longer earlier text would leave behind.
    std::fprintf(out_, "\rseisenda: %s\033[K", format(virtual_ns, limit_ns_, speed).c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressLine::done() {
    // Nothing is drawn off a terminal, so no escape reaches a redirected stream.
    if (!drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace host
