#include "host/session/best_score.h"

#include <charconv>
#include <filesystem>
#include <fstream>

#include "host/base/message_text.h"
#include "host/base/numbers.h"
#include "host/base/output_file.h"
#include "host/base/version.h"
#include "host/run/run.h"
#include "host/states/state_file.h"

namespace host {

namespace {

constexpr std::string_view kClaim = "# seisenda best score ";
// The claim is among the first lines; a file's head this long holds it.
constexpr size_t kHeadBytes = 4096;

bool read_number(std::string_view text, int64_t& out) {
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

std::optional<BestClaim> find_best_claim(std::string_view text) {
    // The leading comment lines, up to the first line that is none.
    for (size_t at = 0; at < text.size() && text[at] == '#';) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, kClaim.size()) != kClaim) continue;
        // "N, behaviour B, version V"
        line.remove_prefix(kClaim.size());
        const size_t comma = line.find(", behaviour ");
        const size_t version = line.find(", version ");
        if (comma == std::string_view::npos || version == std::string_view::npos || version < comma)
            return std::nullopt;
        BestClaim claim;
        int64_t behaviour = 0;
        const size_t b = comma + std::string_view(", behaviour ").size();
        if (!read_number(line.substr(0, comma), claim.score) ||
            !read_number(line.substr(b, version - b), behaviour) || behaviour < 0 ||
            behaviour > INT32_MAX)
            return std::nullopt;
        claim.behaviour = int(behaviour);
        claim.version = std::string(line.substr(version + std::string_view(", version ").size()));
        return claim;
    }
    return std::nullopt;
}

std::string best_score_text(int64_t score, const std::string& recording, int64_t end_ns) {
    const std::string claim = std::string(kClaim) + std::to_string(score) + ", behaviour " +
                              std::to_string(kBehaviour) + ", version " + version() + "\n";
    const size_t first = recording.find('\n');
    std::string text;
    if (first == std::string::npos || recording[0] != '#') {
        text = claim + recording;
        if (!text.empty() && text.back() != '\n') text += '\n';
    } else {
        text = recording.substr(0, first + 1) + claim + recording.substr(first + 1);
    }
    // A run that ended there has its quit recorded already.
    const size_t last = text.rfind('\n', text.size() - 2);
    if (text.compare(last == std::string::npos ? 0 : last + 1, std::string::npos,
                     format_seconds(end_ns) + " quit\n") == 0)
        return text;
    return text + format_seconds(end_ns) + " quit\n";
}

std::optional<BestClaim> read_best_claim(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    return find_best_claim(head);
}

BestKeeper::Outcome BestKeeper::look(Run& run) {
    const std::optional<int64_t> score = watch_.look(run.machine());
    if (!score) return Outcome::Nothing;
    // The file as it is now: another run may have kept a better game since this one began.
    const std::optional<BestClaim> kept = read_best_claim(path_);
    if (*score <= (kept ? kept->score : 0)) return Outcome::Nothing;
    const std::string shown_path = shown(path_, SIZE_MAX);
    std::string why;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (run.recording().empty()) {
        why = "the run keeps no recording";
    } else if (ec) {
        why = ec.message();
    } else if (write_whole_file(path_, best_score_text(*score, run.recording(), run.now_ns()),
                                why)) {
        message_ = "best score " + std::to_string(*score) + " kept in " + shown_path;
        return Outcome::Kept;
    }
    message_ =
        "cannot keep the best score " + std::to_string(*score) + " in " + shown_path + ": " + why;
    return Outcome::Failed;
}

}  // namespace host
