// A run kept in a file: a save slot, a state a player downloads, a state a frontend keeps.
//
// Its bytes are a state of state_sections.h's layout. Of its sections this knows one, the
// record, which makes a state last: any process whose build behaves the same replays its
// recording at headless speed to the same moment. The others are the run's own (its
// schedule, the machine, the program's module state and stack), which a process of the same
// build takes at once instead (Run::load_state).
//
//   record section, version 1:
//     i64 time                       the moment, in virtual nanoseconds since power-on
//     u8 pilot                       the run had the pilot on
//     u8 kept count, kept key codes  keys let go whose release the feed still held back
//     u64 bytes, text                the run's recording from power-on to the moment
//     u8 version length, version     the build that wrote it (shown, not checked)
//
// Files of the older text layout (format 1: a header of lines, then the recording) are still
// read: they replay.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/states/state_sections.h"

namespace host {

class PlacedOutputs;

// The most a state file may hold: a day of play's recording is about 50 MiB.
constexpr size_t kMaxStateFileBytes = size_t(256) << 20;

struct StateFile {
    int64_t t_ns = 0;
    bool pilot = false;
    // Keys let go at the moment whose release the input feed held back (a press shorter
    // than InputFeed::kMinPressNs): the recording has their press but not yet their release.
    std::vector<uint8_t> kept;
    std::string recording;  // a script, from power-on to t_ns
    // The whole state as read, for its other sections; empty for the older text layout.
    std::vector<uint8_t> bytes;
};

// The record section of `s` into a state being built, and out of one read.
void add_record(StateBuilder& out, const StateFile& s);
std::optional<StateFile> record_of(const StateView& state, std::string& why);

// A state of the older text layout (format 1), as builds before the sections wrote them.
std::string format_state(const StateFile& s);

// Whether the state's recording replays: input alone, none of it after the moment (false
// with `why`). A replay checks it as it begins; a host that wants to know before asks here.
bool replays(const StateFile& s, std::string& why);
// Reads a state's bytes: of either layout, an older libretro core's state that holds a text
// one, or a state file of RetroArch's of the core (host/states/retroarch_state.h) holding any
// of those; nothing when they are not one, with `why` saying what is wrong. The older
// layout's recording is checked to replay as it is read; a state of sections is taken at once
// where it can be, so its recording is checked only by a replay.
std::optional<StateFile> parse_state(std::span<const uint8_t> bytes, std::string& why);
inline std::optional<StateFile> parse_state(const std::string& text, std::string& why) {
    return parse_state(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), why);
}

// Whether `bytes` begin as any of those (and are no script).
bool looks_like_state(std::string_view bytes);

// Writes the file whole or not at all (a temporary beside it, synced, and renamed into place:
// at once, or with the run's other files when `outputs` takes the temporary), so an older
// file of that name stays as it was when the disk is full. False with `why`.
bool write_state_file(const std::string& path, std::span<const uint8_t> bytes, std::string& why,
                      PlacedOutputs* outputs = nullptr);
// Reads and checks a state file: a size bound, a regular file, the layout. Nothing (with
// `why`) when it cannot be used.
std::optional<StateFile> read_state_file(const std::string& path, std::string& why);

}  // namespace host
