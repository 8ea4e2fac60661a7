#include "host/session/best_score.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/base/message_text.h"
#include "host/base/numbers.h"
#include "host/base/output_file.h"
#include "host/base/version.h"
#include "host/run/run.h"
#include "host/script/recorder.h"
#include "host/script/script.h"
#include "pc98/host_files.h"
#include "host/states/state_file.h"

namespace host {

namespace {

constexpr std::string_view kClaim = "# seisenda best score ";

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

namespace {

// The kept file as it is now, read without waiting: a FIFO or a device in its place is
// no kept file (reading one would wait for a writer, or never end).
struct KeptFile {
    bool there = false;
    std::string why_not;  // it cannot be read, or is no regular file
    std::string text;     // at most kMaxScriptBytes + 1
};

KeptFile read_kept(const std::string& path) {
    KeptFile kept;
    const int fd = pc98::host_files::open_file(path);
    if (fd < 0) {
        if (errno != ENOENT) kept.why_not = open_failure(errno);
        return kept;
    }
    kept.there = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        kept.why_not = "it is no regular file";
        ::close(fd);
        return kept;
    }
    char buf[1 << 16];
    for (ssize_t n; kept.text.size() <= kMaxScriptBytes &&
                    ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR));)
        if (n > 0) kept.text.append(buf, size_t(n));
    ::close(fd);
    return kept;
}

// Why a kept file whose claim would stand is no proof of it: it does not read as a
// recording, or does not end with the quit a kept game ends with (a damaged or cut file).
// Empty when it is whole.
std::string damage(const std::string& text) {
    if (text.size() > kMaxScriptBytes) return "it is longer than any recording";
    try {
        const Script s = parse_script(text, "the kept file");
        if (s.events.empty() || s.events[s.events.size() - 1].kind != ScriptEvent::Kind::Quit)
            return "it does not end with its game's quit";
    } catch (const ScriptError& e) {
        return e.what();
    }
    return {};
}

// The lock beside the kept file, held while it is read and written; released as it goes.
class KeptLock {
public:
    KeptLock(const std::string& path, const std::function<void()>& busy) {
        fd_ = pc98::host_files::open_lock_file(placed_path(path) + ".lock");
        if (fd_ < 0) {
            why_ = "cannot open its lock: " + open_failure(errno);
            return;
        }
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + std::chrono::nanoseconds(BestKeeper::kLockWaitNs);
        for (bool said = false;; said = true) {
            if (pc98::host_files::try_lock(fd_)) return;
            if (errno != EWOULDBLOCK && errno != EINTR) {
                why_ = std::string("cannot take its lock: ") + std::strerror(errno);
                return;
            }
            if (!said && busy) busy();
            if (Clock::now() >= until) {
                why_ = "another run held its lock for " +
                       std::to_string(BestKeeper::kLockWaitNs / 1'000'000'000) + " s";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~KeptLock() {
        if (fd_ >= 0) ::close(fd_);  // the lock goes with it
    }
    KeptLock(const KeptLock&) = delete;
    KeptLock& operator=(const KeptLock&) = delete;

    // Why the lock is not held; empty when it is.
    const std::string& why_not() const { return why_; }

private:
    int fd_ = -1;
    std::string why_;
};

}  // namespace

BestKeeper::Outcome BestKeeper::look(Run& run) {
    const std::optional<int64_t> score = watch_.look(run.machine());
    if (!score || *score <= 0) return Outcome::Nothing;
    if (run.recorder() && run.recorder()->full()) {
        message_ = "cannot keep the best score " + std::to_string(*score) + " in " +
                   shown(path_, SIZE_MAX) + ": the run's recording has reached the most a " +
                   "script holds";
        return Outcome::Failed;
    }
    return keep(*score, run.recording(), run.now_ns());
}

BestKeeper::Outcome BestKeeper::keep(int64_t score, const std::string& recording, int64_t end_ns) {
    const std::string shown_path = shown(path_, SIZE_MAX);
    auto failed = [&](const std::string& why) {
        message_ = "cannot keep the best score " + std::to_string(score) + " in " + shown_path +
                   ": " + why;
        return Outcome::Failed;
    };
    if (recording.empty()) return failed("the run keeps no recording");
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) return failed(ec.message());
    // The file as it is now, under the lock: another run may have kept a better game since
    // this one began, or be keeping one right now.
    const KeptLock lock(path_, busy_);
    if (!lock.why_not().empty()) return failed(lock.why_not());
    const KeptFile kept = read_kept(path_);
    if (!kept.why_not.empty()) return failed(kept.why_not);
    const std::optional<BestClaim> claim = kept.there ? find_best_claim(kept.text) : std::nullopt;
    std::string damaged;
    if (claim && score <= claim->score) {
        damaged = damage(kept.text);
        if (damaged.empty()) return Outcome::Nothing;
    }
    if (locked_) locked_();
    std::string why;
    if (!write_whole_file(path_, best_score_text(score, recording, end_ns), why))
        return failed(why);
    message_ = "best score " + std::to_string(score) + " kept in " + shown_path;
    if (!damaged.empty())
        message_ += " in place of a damaged file that claimed " + std::to_string(claim->score) +
                    " (" + damaged + ")";
    return Outcome::Kept;
}

std::string best_kept_notice(const BestClaim& claim) {
    return "Best kept: " + std::to_string(claim.score) + " \u2014 seisenda --verify proves it";
}

std::optional<BestClaim> read_best_claim(const std::string& path) {
    const KeptFile kept = read_kept(path);
    return kept.there ? find_best_claim(kept.text) : std::nullopt;
}

}  // namespace host
