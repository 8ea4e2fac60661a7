// Which states' program may be taken at once. A state's "program" section is the program's
// frames as they lay: return addresses and pointers, which a load puts back and runs as they
// are. So a load takes the sections it would put back at once ("run", "machine", "program")
// only when they are vouched for, and replays any other state from its record (input at its
// times, which can do nothing but play the game):
//   - sealed: a "seal" section, HMAC-SHA256 under this user's state key of this build's id
//     and those sections, which any process of this user and this build checks (natively,
//     where the build links nettle);
//   - or written by this process itself, where there was no key to seal with (a SHA-1 of
//     each unsealed one kept as it is written, the newest 65536).
// The key is 32 random bytes from the system in a file of the user's own (places.h:
// state_key_path()), mode 0600, made by the first process that wants it: written to a
// temporary beside it and linked into place without replacing one already there, so two
// processes starting at once take the same key. A key file that is not the user's own, that
// group or others may read, or that is not 32 bytes is not used (said once on stderr).
// Deleting the key only makes every state written before replay.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/states/state_sections.h"

namespace host {

constexpr size_t kStateKeyBytes = 32;
using StateKey = std::array<uint8_t, kStateKeyBytes>;

// Whether this build seals states with a key (false: only this process's own are taken).
bool states_can_be_sealed();

// The key in the file at `path`, made there first when there is none. Nothing, with why,
// when it cannot be made or read or is not fit to be used.
std::optional<StateKey> state_key_at(const std::string& path, std::string& why);

// This user's key (the file at state_key_path(), read once for each path it names); nothing
// where there is none to use, which the first time is said on stderr unless the build has no
// sealing or there is no data folder at all.
std::optional<StateKey> user_state_key();

// The sections of a state that a load takes at once, as they are added to it.
struct VouchedParts {
    std::span<const uint8_t> build_id;  // this build's (PointerRegions::own_build_id())
    StateSection run, machine, program;
};

// Vouches for the parts being written into `out`: adds the "seal" section when this user has
// a key, else keeps the parts' digest as this process's own.
void vouch_for(StateBuilder& out, const VouchedParts& parts);

// Whether a state's parts may be taken at once: sealed by this user's key for this build, or
// written by this process. False with why otherwise.
bool vouched_for(const StateView& state, const VouchedParts& parts, std::string& why);

}  // namespace host
