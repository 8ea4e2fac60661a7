// Input from the outside world (a window, a script, the pilot) as the machine takes it.
// Every event goes through apply_input, so that a recording sees each one at the virtual
// time at which the machine applied it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pc98 {
class Machine;
struct MachineOptions;
}

namespace host {

struct InputEvent {
    enum class Kind { KeyDown, KeyUp, Type, MouseMove, MouseButton };
    Kind kind = Kind::KeyDown;
    uint8_t key = 0;       // KeyDown, KeyUp: PC-9801 key code
    std::string text;      // Type: bytes for the type-ahead buffer
    int x = 0, y = 0;      // MouseMove: 640 x 400 space
    bool right = false;    // MouseButton: which
    bool down = false;     // MouseButton: pressed or released
};

// Writes a session's input as a script that replays it: a header with the epoch and the
// machine options, then every event at the virtual time the machine applied it (to the
// nanosecond, so that the replay applies it at the same service boundary).
class Recorder {
public:
    // Opens `path` for writing; ok() tells whether that worked.
    explicit Recorder(const std::string& path);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool ok() const { return file_ != nullptr && !failed_; }
    // The machine the session runs on; epoch_seconds is its clock at power-on.
    void header(const pc98::MachineOptions& machine);
    void event(int64_t t_ns, const InputEvent& e);
    // The session ended at t_ns while the program still ran: a `quit` there ends the replay.
    void quit(int64_t t_ns);
    // Flushes and closes; false when anything could not be written.
    bool close();

private:
    void line(const std::string& text);

    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// Applies the event to the machine now; records it when a recorder is given.
void apply_input(pc98::Machine& m, const InputEvent& e, Recorder* recorder);

// The script line of an event at t_ns (without the line end).
std::string script_line(int64_t t_ns, const InputEvent& e);

}  // namespace host
