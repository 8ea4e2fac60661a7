/*
 * Maps a slot number to a path through path_of_ and has the frame loop write or read that file.
 * Nothing is kept between calls, so each one looks at the disk afresh. A failure comes back as
 * text to show, not as an exception or a code.
 */
#include "host/window/save_slots.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/base/places.h"
#include "host/play/frame_loop.h"

namespace host {

SaveSlots::SaveSlots(std::function<std::string(int)> path_of) : path_of_(std::move(path_of)) {
    // Tests the member, since the parameter has been moved from; a null function becomes the
    // default here, so save and load can call path_of_ unchecked.
    if (!path_of_) path_of_ = save_slot_path;
}

std::string SaveSlots::save(FrameLoop& loop, int n) {
    const std::string slot = "slot " + std::to_string(n);
    const std::string path = path_of_(n);
    if (path.empty()) {
        std::fprintf(stderr, "seisenda: cannot save to %s: HOME is not set\n", slot.c_str());
        return "Cannot save to " + slot + ": HOME is not set";
    }
    std::error_code ec;
    // With ec this reports a failure instead of throwing; the outcome that counts is save_file's
    // below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string why;
    if (!loop.save_file(path, why)) {
        std::fprintf(stderr, "seisenda: cannot save to %s (%s): %s\n", slot.c_str(), path.c_str(),
                     why.c_str());
        return "Cannot save to " + slot + ": " + why;
    }
    std::fprintf(stderr, "seisenda: state saved to %s (%s)\n", slot.c_str(), path.c_str());
    return "State saved to " + slot;
}

std::string SaveSlots::load(FrameLoop& loop, int n) {
    const std::string slot = "slot " + std::to_string(n);
    const std::string path = path_of_(n);
    std::error_code ec;
    // exists() with ec gives false on an error too, so a path that cannot be examined reads as
    // empty, as does an empty path.
    if (path.empty() || !std::filesystem::exists(path, ec))
        return "Slot " + std::to_string(n) + " is empty";
    std::string why;
    if (!loop.load_file(path, why)) {
        std::fprintf(stderr, "seisenda: cannot load %s (%s): %s\n", slot.c_str(), path.c_str(),
                     why.c_str());
        return "Slot " + std::to_string(n) + " cannot be loaded: " + why;
    }
    return "Slot " + std::to_string(n) + " loaded";
}

}  // namespace host
