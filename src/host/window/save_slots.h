// The window's numbered save slots: one state file a slot (core/state_file.h), kept under the
// player's data folder ($XDG_DATA_HOME/seisenda/slotN.state), each written whole (a temporary
// beside it, renamed into place), so a slot is the old state or the new, never half of one.
// Each action says what came of it in a line for the window's notice strip.
#pragma once

#include <functional>
#include <string>

namespace host {

class FrameLoop;

class SaveSlots {
public:
    static constexpr int kFirst = 1, kLast = 9;

    // Slot n's file: save_slot_path(n) unless `path_of` is given (tests).
    explicit SaveSlots(std::function<std::string(int)> path_of = nullptr);

    // The run as it is now into slot `n`.
    std::string save(FrameLoop& loop, int n);
    // The run taken back to slot `n`'s moment. A slot that is empty, damaged or of another
    // build leaves the run as it was, and the notice says so.
    std::string load(FrameLoop& loop, int n);

private:
    std::function<std::string(int)> path_of_;
};

}  // namespace host
