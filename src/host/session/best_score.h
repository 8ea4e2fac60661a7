// The best score kept between runs, when the player asks for it (keep_best): the original
// forgets its best score when it ends, so this is the host's addition, off by default.
//
// The kept file is a recording as --record writes it (the machine's options, the epoch and
// every input at its virtual time, from power-on), cut at the end of the game that made the
// score, with a `quit` there, and with one more comment line that says what it proves:
//
//   # seisenda recording
//   # seisenda best score 1230, behaviour 1, version 0.1.0
//   epoch 1700000000
//   ...
//   812.346000000 quit
//
// So anyone can replay it (--verify FILE, or --script FILE to watch it) and see the game end
// with that score. It is written whole or not at all (a temporary, then a rename).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/run/game_end.h"

namespace host {

class Run;

// What a kept file says it proves.
struct BestClaim {
    int64_t score = 0;
    int behaviour = 0;    // kBehaviour of the build that kept it
    std::string version;  // that build's version (shown, not checked)
};

// The claim line of a recording's leading comments; nothing when it has none, or when the
// line is not one this build reads.
std::optional<BestClaim> find_best_claim(std::string_view recording);
// The kept file's text: `recording` (a Recorder's, from power-on to `end_ns`) with the claim
// of `score` after its first line and a `quit` at `end_ns`.
std::string best_score_text(int64_t score, const std::string& recording, int64_t end_ns);

// What a run that keeps the best says at its start of the score kept, which the game's own
// HISCORE does not show: "Best kept: 1230 — seisenda --verify proves it".
std::string best_kept_notice(const BestClaim& claim);
// The claim of the kept file at `path` as it is now, read without waiting (a FIFO in its
// place is no kept file); nothing when there is none.
std::optional<BestClaim> read_best_claim(const std::string& path);

// Watches a run for the end of each game and keeps the run's recording in `path` whenever a
// game ends with a score above the one kept there (none kept: above 0). The run must keep its
// recording (RunSetup::keep_recording).
//
// Runs that share the file take turns: the claim is read and the file written under a lock
// on a file beside it (`path` + ".lock", flock), so a run that kept a better game meanwhile
// is seen and never overwritten by a worse one.
class BestKeeper {
public:
    explicit BestKeeper(std::string path) : path_(std::move(path)) {}

    enum class Outcome { Nothing, Kept, Failed };
    // Looks at the run's screen (between two advance_to calls, or after the run ended). Kept
    // and Failed come with message() for the player.
    Outcome look(Run& run);
    // Keeps `recording` (from power-on to `end_ns`) as the game of `score` when it beats
    // the claim in the file as it is now.
    Outcome keep(int64_t score, const std::string& recording, int64_t end_ns);
    const std::string& message() const { return message_; }
    const std::string& path() const { return path_; }

    // How long a run waits for another that holds the lock (it only writes under it).
    static constexpr int64_t kLockWaitNs = 10'000'000'000;

    // For tests of runs that end games at once: `busy` is called when the lock is found
    // held by another (once a keep), `locked` with the lock held, the kept claim read and
    // the file about to be written.
    void set_hooks(std::function<void()> busy, std::function<void()> locked) {
        busy_ = std::move(busy);
        locked_ = std::move(locked);
    }

private:
    std::string path_;
    GameEndWatch watch_;
    std::string message_;
    std::function<void()> busy_, locked_;
};

}  // namespace host
