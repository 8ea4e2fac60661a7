// Runs the built program headless with a script and reads back what it left: the exit
// status, the console byte log, the trace and the screen dumps.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace e2e {

namespace fs = std::filesystem;

struct TraceLine {
    std::string text;
    double t = 0;
    std::string ev;
    // A numeric field, if the line has it.
    std::optional<long> number(const std::string& key) const {
        const std::string k = "\"" + key + "\"";
        size_t p = text.find(k);
        if (p == std::string::npos) return std::nullopt;
        p = text.find_first_not_of(" :", p + k.size());
        if (p == std::string::npos) return std::nullopt;
        char* end = nullptr;
        long v = std::strtol(text.c_str() + p, &end, 0);
        if (end == text.c_str() + p) return std::nullopt;
        return v;
    }
};

inline std::string field_text(const std::string& line, const std::string& key) {
    const std::string k = "\"" + key + "\"";
    size_t p = line.find(k);
    if (p == std::string::npos) return {};
    p = line.find_first_not_of(" :", p + k.size());
    if (p == std::string::npos) return {};
    if (line[p] == '"') {
        size_t q = line.find('"', p + 1);
        return line.substr(p + 1, q - p - 1);
    }
    size_t q = line.find_first_of(",}", p);
    return line.substr(p, q - p);
}

inline std::string read_all(const fs::path& p) { return testing_support::read_file(p); }

// A graphics screen dump: colour codes, one byte a pixel.
struct Dump {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    // The leftmost pixel of row y in colour c, or -1.
    int first_in_row(int y, uint8_t c) const {
        for (int x = 0; x < width; ++x)
            if (at(x, y) == c) return x;
        return -1;
    }
};

inline std::optional<Dump> read_dump(const fs::path& p) {
    std::string s = read_all(p);
    std::istringstream in(s);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    if (magic != "P5" || w <= 0 || h <= 0) return std::nullopt;
    in.get();  // the one white-space byte before the pixels
    Dump d{w, h, std::vector<uint8_t>(size_t(w) * h)};
    in.read(reinterpret_cast<char*>(d.pixels.data()), std::streamsize(d.pixels.size()));
    if (!in) return std::nullopt;
    return d;
}

struct HeadlessRun {
    int status = -1;
    std::string console;
    std::vector<TraceLine> trace;
    std::map<std::string, Dump> dumps;  // by file name
    std::string stderr_text;

    std::optional<Dump> dump(const std::string& name) const {
        auto it = dumps.find(name);
        if (it == dumps.end()) return std::nullopt;
        return it->second;
    }
    std::vector<const TraceLine*> events(const std::string& ev) const {
        std::vector<const TraceLine*> out;
        for (const auto& l : trace)
            if (l.ev == ev) out.push_back(&l);
        return out;
    }
    // The times at which vector n was written.
    std::vector<double> vector_changes(long n) const {
        std::vector<double> out;
        for (const auto* l : events("vector"))
            if (l->number("n") == n) out.push_back(l->t);
        return out;
    }
};

// Runs the program headless in a folder of its own, with the script's `dump NAME` events
// writing there.
inline HeadlessRun run_headless(const std::string& name, const std::string& script, long epoch,
                                double max_seconds = 600) {
    HeadlessRun r;
    const fs::path dir = testing_support::make_scratch_folder("seisenda-e2e-" + name + "-");
    { std::ofstream(dir / "script.txt") << script; }
    r.status = testing_support::run_in(
        dir, SEISENDA_BINARY,
        "--headless --script script.txt --epoch " + std::to_string(epoch) +
            " --console-log console.bin --trace trace.jsonl --max-seconds " +
            std::to_string(max_seconds) + " > stdout.txt 2> stderr.txt");
    r.console = read_all(dir / "console.bin");
    r.stderr_text = read_all(dir / "stderr.txt");
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".pgm")
            if (auto d = read_dump(entry.path())) r.dumps[entry.path().filename().string()] = *d;
    std::istringstream lines(read_all(dir / "trace.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        TraceLine t;
        t.text = line;
        t.t = std::strtod(field_text(line, "t").c_str(), nullptr);
        t.ev = field_text(line, "ev");
        r.trace.push_back(std::move(t));
    }
    testing_support::remove_scratch_folder(dir);  // the traces of long runs are large
    return r;
}

}  // namespace e2e
