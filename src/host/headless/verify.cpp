#include "host/headless/verify.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "host/base/message_text.h"
#include "host/base/numbers.h"
#include "host/run/game_end.h"
#include "host/run/machine_options.h"
#include "host/run/run.h"
#include "host/run/run_end.h"
#include "host/script/script.h"
#include "host/session/best_score.h"
#include "host/states/state_file.h"
#include "pc98/machine.h"

namespace host {

namespace {

// How often the screen is looked at: the game-over line stays up for seconds.
constexpr int64_t kLookNs = 50'000'000;

// The recording's text and script (a state file's recording, for a state file); why not,
// when it cannot be read.
std::optional<std::string> read_recording(const Options& options, std::string& text,
                                          Script& script) {
    try {
        text = read_script_text(options.verify);
        // A state file (the window's, the page's, RetroArch's of the core): its recording.
        if (looks_like_state(text)) {
            std::string why;
            std::optional<StateFile> state = parse_state(text, why);
            if (!state) return why;
            text = std::move(state->recording);
        }
        script = parse_script(text, options.verify);
    } catch (const ScriptError& e) {
        return e.what();
    }
    return std::nullopt;
}

// Where the recording's input ends and its quit stands (kNever for none); why it is no
// recording, when it holds an event a recording does not.
std::string input_span(const Script& script, const std::string& name, int64_t& quit_ns,
                       int64_t& last_input_ns) {
    quit_ns = pc98::kNever;
    last_input_ns = 0;
    for (const ScriptEvent& e : script.events) {
        if (e.kind == ScriptEvent::Kind::Quit) {
            quit_ns = e.t_ns;
            break;
        }
        if (e.kind != ScriptEvent::Kind::Input && !script_verb(e.kind).recorded)
            return name + ":" + std::to_string(e.line) + ": a " + script_verb(e.kind).word +
                   "; a recording holds input and its quit alone";
        last_input_ns = e.t_ns;
    }
    return {};
}

// How far the replay goes: to the quit, or to the tail past the last input where the quit
// comes later (said on standard error), or to --max-seconds where that comes first.
int64_t replay_until(const Options& options, const std::string& name, int64_t quit_ns,
                     int64_t last_input_ns, bool& timed_out) {
    int64_t until = std::min(quit_ns, last_input_ns + kVerifyTailNs);
    if (until < quit_ns && quit_ns != pc98::kNever)
        std::fprintf(stderr,
                     "seisenda: --verify: %s: its quit at %s s is more than %" PRId64
                     " s past its last input; replayed to %s s\n",
                     name.c_str(), format_seconds(quit_ns).c_str(),
                     int64_t(kVerifyTailNs / pc98::kNsPerSecond), format_seconds(until).c_str());
    timed_out = false;
    if (options.max_ns && *options.max_ns < until) {
        until = *options.max_ns;
        timed_out = true;
    }
    return until;
}

struct Replayed {
    Run::End end;
    int64_t ended_ns;
    std::vector<int64_t> scores;  // each game's final score, in turn
};

// The recording replayed on `m` to `until`, each game's final score printed as it ends.
Replayed replay(pc98::Machine& m, const Script& script, const std::function<void()>& program,
                int64_t until) {
    RunSetup setup;
    setup.script = &script;
    GameEndWatch watch;
    Replayed out;
    auto look = [&] {
        if (auto score = watch.look(m)) {
            out.scores.push_back(*score);
            std::printf("game %zu: %" PRId64 "\n", out.scores.size(), *score);
        }
    };
    Run run(m, setup, program);
    while (run.advance_to(std::min(until, run.now_ns() + kLookNs))) {
        look();
        if (run.now_ns() >= until) run.stop(status_code(ExitStatus::Ok));
    }
    look();
    out.end = run.end();
    out.ended_ns = run.now_ns();
    return out;
}

}  // namespace

int run_verify(const Options& options, const std::function<void()>& program) {
    const std::string name = shown(options.verify, SIZE_MAX);
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "seisenda: --verify: %s does not replay: %s\n", name.c_str(),
                     why.c_str());
        return status_code(ExitStatus::BadInput);
    };
    std::string text;
    Script script;
    if (auto why = read_recording(options, text, script)) return refuse(*why);
    const std::optional<BestClaim> claim = find_best_claim(text);
    if (claim && claim->behaviour != kBehaviour)
        return refuse("its best score was kept by a build of another behaviour (" +
                      std::to_string(claim->behaviour) + ", version " + shown(claim->version) +
                      "; this build's is " + std::to_string(kBehaviour) +
                      "), whose games go otherwise");
    if (!script.epoch) return refuse("it names no epoch, so its machine's clock is not known");
    int64_t quit_ns, last_input_ns;
    if (std::string why = input_span(script, name, quit_ns, last_input_ns); !why.empty())
        return refuse(why);

    // The recording's machine, whatever else says.
    pc98::Machine m(recording_machine_options(options, script));
    bool timed_out;
    const int64_t until = replay_until(options, name, quit_ns, last_input_ns, timed_out);
    const Replayed r = replay(m, script, program, until);
    std::fflush(stdout);
    if (timed_out && r.end == Run::End::Host) {
        std::fprintf(stderr, "seisenda: --verify: %s: stopped at --max-seconds, %s s\n",
                     name.c_str(), format_seconds(r.ended_ns).c_str());
        return status_code(ExitStatus::Timeout);
    }
    if (r.end == Run::End::MachineStop)
        return refuse("the machine stopped at " + format_seconds(r.ended_ns) + " s");
    if (r.end == Run::End::Program && r.ended_ns < last_input_ns)
        return refuse("the program ended at " + format_seconds(r.ended_ns) +
                      " s, before the recording's last input at " + format_seconds(last_input_ns) +
                      " s");
    if (claim && (r.scores.empty() || r.scores.back() != claim->score))
        return refuse("it keeps a best score of " + std::to_string(claim->score) +
                      (r.scores.empty()
                           ? std::string(", and no game of it ended")
                           : ", and its last game ended with " + std::to_string(r.scores.back())));
    return status_code(ExitStatus::Ok);
}

}  // namespace host
