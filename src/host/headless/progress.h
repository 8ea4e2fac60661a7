// A progress line on standard error for a long headless capture: the virtual time done, of
// the limit when there is one, and how many times real time the run goes. It is drawn only on
// a terminal, over itself with a carriage return, and cleared at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class ProgressLine {
public:
    // `limit_ns` is the run's end in virtual time, or pc98::kNever when it has none.
    ProgressLine(std::FILE* out, int64_t limit_ns);
    bool shown() const { return shown_; }
    // Virtual time has reached `virtual_ns`; redraws at most a few times a second.
    void update(int64_t virtual_ns);
    // Clears the line.
    void done();

    // "capturing 12.3 s of 60.0 s, 8.4x real time" (without " of ..." for no limit).
    static std::string format(int64_t done_ns, int64_t limit_ns, double speed);

private:
    std::FILE* out_;
    int64_t limit_ns_;
    bool shown_;
    bool drawn_ = false;
    int64_t start_wall_ns_;
    int64_t last_wall_ns_ = 0;
};

}  // namespace host
