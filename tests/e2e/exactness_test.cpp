// Exactness: fixed headless runs whose every output (exit status, standard output and error,
// console log, trace, dumps, snaps, recordings) must stay the same, byte for byte. Each run's
// outputs are hashed and compared with the hashes kept in tests/e2e/exactness/RUN.txt, so a
// change of behaviour anywhere (a speed-up that is not exact, a moved interrupt, a pixel) fails
// here even when no other test looks at that output.
//
// When outputs change on purpose, rewrite the kept hashes and commit them with the change:
//     SEISENDA_UPDATE_HASHES=1 ctest --preset default -R Exactness
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/digest.h"
#include "support/png_pixels.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRegenerate =
    "If the change is on purpose, rewrite the kept hashes and commit them with it:\n"
    "    SEISENDA_UPDATE_HASHES=1 ctest --preset default -R Exactness";

using Hash = testing_support::Digest;

std::string hash_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    Hash hash;
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        hash.add(buf.data(), size_t(in.gcount()));
    }
    return hash.text();
}

// A snap by its pixels, so that another zlib's choice of compression does not count.
std::string hash_png_pixels(const fs::path& p) {
    const auto image = testing_support::read_png_rgb(p);
    if (!image) return "unreadable PNG";
    Hash hash;
    const uint32_t size[2] = {image->width, image->height};
    hash.add(size, sizeof size);
    hash.add(image->rgb.data(), image->rgb.size());
    return hash.text();
}

struct Step {
    std::string script;  // written to script.txt when not empty
    std::string args;    // after `seisenda --headless`
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;  // in one folder, one after another; later steps read earlier outputs
    bool writes_wav = false;  // a --wav among them: run where the build writes WAVs
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const std::string kEpoch = " --epoch 1000000000";
const std::string kLogs = " --console-log console.bin --trace trace.jsonl";

// Two games lost with nobody catching the ball (about 13.7 s each), a few moves and typed keys
// on the way, pictures of the title, the play and both game-over screens, then ESC.
const std::string kTwoGames =
    "0.5 tap RETURN\n"
    "0.55 snap title.png\n"
    "1.0 down LEFT\n"
    "1.4 up LEFT\n"
    "1.5 down SPACE\n1.5 down RIGHT\n1.9 up RIGHT\n1.9 up SPACE\n"
    "3.0 dump play1.pgm\n3.0 snap play1.png\n"
    "5.0 type ab\\x0d\n"
    "14.2 dump over1.pgm\n14.2 snap over1.png\n"
    "20.0 tap RETURN\n"
    "22.0 down RIGHT\n22.3 up RIGHT\n"
    "25.0 dump play2.pgm\n"
    "34.3 snap over2.png\n"
    "40.0 tap ESC\n";

// The pilot from power-on, with a dump and a snap every few seconds.
const std::string kPilotPictures =
    "2 dump p2.pgm\n5 snap p5.png\n9 dump p9.pgm\n14 dump p14.pgm\n19 snap p19.png\n24 dump p24.pgm\n";

const Scenario kRuns[] = {
    {"two_games", {{kTwoGames, "--script script.txt" + kEpoch + kLogs + " --record record.txt"}}},
    {"pilot",
     {{kPilotPictures,
       "--pilot --script script.txt --max-seconds 25" + kEpoch + kLogs + " --record record.txt"}}},
    // The pilot's recording played back: the same game without the pilot.
    {"replay",
     {{"", "--pilot --max-seconds 20" + kEpoch + " --record pilot.txt"},
      {"", "--script pilot.txt" + kLogs + " --record record.txt"}}},
    {"trace_events",
     {{"", "--pilot --max-seconds 12" + kEpoch +
               " --trace trace.jsonl --trace-events vector,irq,exit"}}},
    // Ten minutes of the pilot with its sound, the same bytes from every build that writes a
    // WAV (the Windows build's writer is its own, libsndfile's elsewhere).
    {"pilot_sound",
     {{"",
       "--pilot --max-seconds 600" + kEpoch + " --record r.txt --console-log c.bin --wav s.wav"}},
     true},
    {"clock_2_0_speed_3",
     {{"0.5 tap RETURN\n1.0 down LEFT\n1.3 up LEFT\n2.0 dump play.pgm\n3.0 snap play.png\n"
       "9.0 dump over.pgm\n12.0 tap ESC\n",
       "--clock 2.0 --speed 3 --script script.txt --max-seconds 30" + kEpoch + kLogs +
           " --record record.txt"}}},
};

// What a run left, output by output: "status" and every file but the scripts.
std::map<std::string, std::string> outputs_of(const Scenario& run) {
    const fs::path dir =
        testing_support::make_scratch_folder("seisenda-exactness-" + std::string(run.name) + "-");
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < run.steps.size(); ++i) {
        const Step& step = run.steps[i];
        if (!step.script.empty()) std::ofstream(dir / "script.txt") << step.script;
        const int status = testing_support::run_in(
            dir, SEISENDA_BINARY, "--headless " + step.args + " > stdout.txt 2> stderr.txt");
        const std::string suffix = run.steps.size() > 1 ? "." + std::to_string(i + 1) : "";
        out["status" + suffix] = status >= 0 ? std::to_string(status) : "signal";
        for (const char* f : {"stdout.txt", "stderr.txt"}) {
            out[f + suffix] = hash_file(dir / f);
            fs::remove(dir / f);
        }
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "script.txt") continue;
        out[name] = entry.path().extension() == ".png" ? "pixels " + hash_png_pixels(entry.path())
                                                       : hash_file(entry.path());
    }
    testing_support::remove_scratch_folder(dir);
    return out;
}

fs::path kept_path(const Scenario& run) {
    return fs::path(SEISENDA_SOURCE_DIR) / "tests" / "e2e" / "exactness" /
           (std::string(run.name) + ".txt");
}

// The kept file: "OUTPUT HASH..." a line; '#' starts a comment line.
std::map<std::string, std::string> read_kept(const fs::path& p) {
    std::map<std::string, std::string> kept;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        kept[line.substr(0, space)] = line.substr(space + 1);
    }
    return kept;
}

void write_kept(const fs::path& p, const Scenario& run,
                const std::map<std::string, std::string>& outputs) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p);
    f << "# Hashes (FNV-1a 64, then the byte count) of every output of the exactness run '"
      << run.name
      << "'.\n# Rewritten by: SEISENDA_UPDATE_HASHES=1 ctest --preset default -R Exactness\n";
    for (const auto& [name, hash] : outputs) f << name << ' ' << hash << '\n';
}

class Exactness : public testing::TestWithParam<Scenario> {};

TEST_P(Exactness, EveryOutputIsTheOneKept) {
    const Scenario& run = GetParam();
    if (run.writes_wav && !SEISENDA_WRITES_WAV) GTEST_SKIP() << "this build writes no WAV";
    const auto outputs = outputs_of(run);
    const fs::path kept_file = kept_path(run);
    const char* update = std::getenv("SEISENDA_UPDATE_HASHES");
    if (update && *update && std::string(update) != "0") {
        write_kept(kept_file, run, outputs);
        GTEST_SKIP() << "rewrote " << kept_file;
    }
    const auto kept = read_kept(kept_file);
    ASSERT_FALSE(kept.empty()) << "no kept hashes in " << kept_file << ".\n" << kRegenerate;
    std::ostringstream changes;
    for (const auto& [name, hash] : outputs) {
        auto it = kept.find(name);
        if (it == kept.end()) changes << "  new output " << name << ": " << hash << '\n';
        else if (it->second != hash)
            changes << "  " << name << ": now " << hash << ", kept " << it->second << '\n';
    }
    for (const auto& [name, hash] : kept)
        if (!outputs.count(name))
            changes << "  missing output " << name << " (kept " << hash << ")\n";
    EXPECT_TRUE(changes.str().empty()) << "The outputs of the run '" << run.name
                                       << "' are not the ones kept in " << kept_file << ":\n"
                                       << changes.str() << kRegenerate;
}

INSTANTIATE_TEST_SUITE_P(Runs, Exactness, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
