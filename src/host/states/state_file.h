// A run kept in a file: a save slot, a state a player downloads, a state a frontend keeps.
//
//   seisenda state                     the magic line
//   format 1
//   behaviour 1                        kBehaviour: what the machine does with the same inputs
//   version 0.1.0                      the build that wrote it (shown, not checked)
//   time 123456789                     the moment, in virtual nanoseconds since power-on
//   pilot 0|1                          the run had the pilot on
//   kept 3c 3b                         keys let go whose release the feed still held back
//   snapshot 9f3c...                   a token of the process and run that wrote it
//   recording 1234                     the byte count of what follows
//   # seisenda recording ...           the run's recording from power-on to the moment
//
// The recording is what makes a state last: any process whose build behaves the same
// replays it at headless speed to the same moment. The token names an in-process snapshot
// that only the process that wrote the file holds (its program stack holds that process's
// addresses): that process loads it at once instead of replaying.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class PlacedOutputs;

// What the machine does with the same inputs at the same times. Raise it whenever the
// machine's outputs change on purpose (the exactness test's hashes are rewritten): a state
// written by a build of another behaviour is refused, since its recording would replay to
// another moment.
constexpr int kBehaviour = 1;
// The most a state file may hold: a day of play's recording is about 50 MiB.
constexpr size_t kMaxStateFileBytes = size_t(256) << 20;

struct StateFile {
    int64_t t_ns = 0;
    bool pilot = false;
    // Keys let go at the moment whose release the input feed held back (a press shorter
    // than InputFeed::kMinPressNs): the recording has their press but not yet their release.
    std::vector<uint8_t> kept;
    std::string token;      // the in-process snapshot's, empty for none
    std::string recording;  // a script, from power-on to t_ns
};

// The file's text.
std::string format_state(const StateFile& s);
// Reads a state: its text, the libretro core's state that holds it, or a state file of
// RetroArch's of that core (host/states/retroarch_state.h); nothing when it is not one, with
// `why` saying what is wrong.
std::optional<StateFile> parse_state(const std::string& bytes, std::string& why);
// Whether `bytes` begin as any of those (and are no script).
bool looks_like_state(std::string_view bytes);

// Writes the file whole or not at all (a temporary beside it, synced, and renamed into place:
// at once, or with the run's other files when `outputs` takes the temporary), so an older
// file of that name stays as it was when the disk is full. False with `why`.
bool write_state_file(const std::string& path, const StateFile& s, std::string& why,
                      PlacedOutputs* outputs = nullptr);
// Reads and checks a state file: a size bound, a regular file, the magic, the format, the
// behaviour. Nothing (with `why`) when it cannot be used.
std::optional<StateFile> read_state_file(const std::string& path, std::string& why);

}  // namespace host
