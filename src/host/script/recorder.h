// The recorder: a session's input written as a script that replays it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "host/script/input_event.h"

namespace pc98 {
struct MachineOptions;
}  // namespace pc98

namespace host {

class Temporary;

// Writes a session's input as a script that replays it: a header with the epoch and the
// machine options, then every event at the virtual time the machine applied it (to the
// nanosecond, so that the replay applies it at the same service boundary).
class Recorder {
public:
    // Opens `path` for writing ("-": standard output); ok() tells whether that worked.
    explicit Recorder(const std::string& path);
    // Keeps the recording in memory only (text()), for a run that may be saved.
    Recorder();
    // Writes a temporary for `path` (open_output_beside), given in `temporary`.
    Recorder(const std::string& path, Temporary& temporary);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool ok() const { return file_ != nullptr && !failed_; }
    // The errno of the first write that failed; 0 while none has.
    int error() const { return error_; }
    // The machine the session runs on; epoch_seconds is its clock at power-on.
    void header(const pc98::MachineOptions& machine);
    void event(int64_t t_ns, const InputEvent& e);
    // The session ended at t_ns while the program still ran: a `quit` there ends the replay.
    void quit(int64_t t_ns);
    // A recording holds at most kMaxScriptBytes, what a script reader takes back: the event
    // that would pass it is not written, and a `quit` at its time ends the recording there
    // (nothing after it is recorded), so that it replays exactly to that moment. The host
    // ends the run when its --record is full; a recording kept in memory alone stops there
    // (the run can no longer be saved or keep a best score).
    bool full() const { return full_; }
    // Flushes and closes; false when anything could not be written.
    bool close();

    // The recording so far, as a script, when it is kept in memory (keep_text, called before
    // the first event: the header written before it is kept too, so that the text replays
    // on the same machine and its length is bytes()).
    void keep_text();
    const std::string& text() const { return text_; }
    size_t bytes() const { return bytes_; }
    // The recording goes back to what it was at bytes() == `bytes`: a run taken back to an
    // earlier moment records on from there. A file is cut back too (false where it cannot
    // be: a pipe, a terminal).
    bool rewind_to(size_t bytes);
    // What the recording is now, and that put back whole (a load that failed after the run
    // was taken back to its start, whose recording was cut back with it). False where a
    // file cannot be cut back.
    struct Kept {
        std::string text, header;
        bool full = false, quit = false;
    };
    Kept kept() const { return {text_, header_, full_, quit_}; }
    bool put_back(const Kept& kept);
    // The recording becomes `recording` (a run taken at once to the moment of another
    // process's state): false, nothing changed, unless it begins with this recording's
    // header (the same machine, its clock at power-on aside: each window sets its own) and
    // this one is kept from its start.
    bool continue_as(const std::string& recording);
    bool can_continue_as(const std::string& recording) const;
    // The header says `epoch_seconds` for the clock at power-on (a run taken back to power-on
    // to replay a state of another epoch); false, nothing changed, unless the recording is
    // its header alone.
    bool set_epoch(int64_t epoch_seconds);

private:
    void line(const std::string& text);
    // The recording's header where it is this one's but for its epoch line (then with the
    // recording's), or nothing.
    std::optional<std::string> header_of(const std::string& recording) const;
    // The recording becomes `text` whole, `header` its header.
    bool replace_with(const std::string& text, const std::string& header);
    void event_line(int64_t t_ns, const std::string& text);

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool full_ = false;
    bool quit_ = false;  // a quit is written: nothing more is
    bool memory_only_ = false;
    bool keeping_ = false;
    std::string text_;
    std::string header_;  // the header's lines, for a text kept from after them
    size_t bytes_ = 0;    // written so far, to the file or the memory
    int error_ = 0;
};

}  // namespace host
