/*
 * Turns a session's input into script lines and sends them through line() to a file, to a string
 * in memory, or to both. The usual order is header(), then event() for each input, then quit() and
 * close(). bytes_ counts the recording whichever of the two is in use, and the functions that cut
 * back or replace a recording measure it by that count. Once a quit is written, later events are
 * dropped until a cut or put_back() resets that state.
 */
#include "host/script/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/base/numbers.h"
#include "host/base/output_file.h"
#include "host/script/script.h"
#include "pc98/machine.h"

namespace host {

Recorder::Recorder(const std::string& path) { file_ = open_output_file(path, true); }

Recorder::Recorder() : memory_only_(true), keeping_(true) {}

Recorder::Recorder(const std::string& path, Temporary& temporary) {
    file_ = open_output_beside(path, temporary);
}

// The result of close() is lost here, so a caller that must know whether everything was written
// calls close() itself first.
Recorder::~Recorder() { close(); }

void Recorder::line(const std::string& text) {
    bytes_ += text.size() + 1;
    if (keeping_) {
        text_ += text;
        text_ += '\n';
    }
    if (!file_) return;
    if (failed_) return;  // the file is short already: nothing after the gap
    if (std::fputs(text.c_str(), file_) < 0 || std::fputc('\n', file_) < 0) {
        failed_ = true;
        error_ = errno;
    }
}

bool Recorder::rewind_to(size_t bytes) {
    if (bytes >= bytes_) return true;
    bytes_ = bytes;
    full_ = quit_ = false;  // a quit is the recording's last line: it is cut off too
    // The kept text can be shorter than the cut when keeping began after events were written; the
    // minimum stops resize() from padding it with NULs.
    if (keeping_) text_.resize(std::min(text_.size(), bytes));
    if (!file_) return true;
    // Buffered output must reach the file before the cut, or it would land there afterwards. The
    // seek puts the next write at the new end instead of past a gap.
    if (std::fflush(file_) != 0 || ftruncate(fileno(file_), off_t(bytes)) != 0 ||
        std::fseek(file_, long(bytes), SEEK_SET) != 0) {
        failed_ = true;
        return false;
    }
    return true;
}

bool Recorder::put_back(const Kept& kept) {
    if (!keeping_) return false;  // nothing was kept to put back
    // Cutting back clears both flags on the way, so they are restored only after the text is in
    // place.
    const bool written = replace_with(kept.text, kept.header);
    full_ = kept.full;
    quit_ = kept.quit;
    return written;
}

bool Recorder::replace_with(const std::string& text, const std::string& header) {
    const bool cut = rewind_to(0);
    bytes_ = text.size();
    text_ = text;
    header_ = header;
    if (!file_ || failed_) return cut;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        failed_ = true;
        error_ = errno;
    }
    return cut && !failed_;
}

namespace {

constexpr std::string_view kEpochLine = "epoch ";

// An epoch line's number: digits, a minus sign before them allowed.
bool is_epoch_line(std::string_view line) {
    if (!line.starts_with(kEpochLine)) return false;
    std::string_view n = line.substr(kEpochLine.size());
    if (n.starts_with('-')) n.remove_prefix(1);
    return !n.empty() &&
           std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Walks both headers in step, and only a pair of epoch lines may differ. The two offsets advance
// separately because "epoch 9" and "epoch 10" differ in length; the prefix returned ends at the
// recording's own offset.
std::optional<std::string> Recorder::header_of(const std::string& recording) const {
    if (header_.empty()) return std::nullopt;
    size_t mine = 0, theirs = 0;
    while (mine < header_.size()) {
        const size_t my_end = header_.find('\n', mine);
        const size_t their_end = recording.find('\n', theirs);
        if (my_end == std::string::npos || their_end == std::string::npos) return std::nullopt;
        const std::string_view a(header_.data() + mine, my_end - mine);
        const std::string_view b(recording.data() + theirs, their_end - theirs);
        if (a != b && !(is_epoch_line(a) && is_epoch_line(b))) return std::nullopt;
        mine = my_end + 1;
        theirs = their_end + 1;
    }
    return recording.substr(0, theirs);
}

bool Recorder::set_epoch(int64_t epoch_seconds) {
    if (!keeping_ || bytes_ != header_.size() || text_ != header_) return false;
    const size_t at = header_.find(std::string("\n") + std::string(kEpochLine));
    if (at == std::string::npos) return false;
    // `at` is the newline before the epoch line, so at + 1 keeps it, and substr(end) brings back
    // the line's own newline.
    const size_t end = header_.find('\n', at + 1);
    std::string header = header_.substr(0, at + 1) + std::string(kEpochLine) +
                         std::to_string(epoch_seconds) + header_.substr(end);
    if (header == header_) return true;
    return replace_with(header, header);
}

bool Recorder::can_continue_as(const std::string& recording) const {
    return keeping_ && header_of(recording);
}

bool Recorder::continue_as(const std::string& recording) {
    if (!keeping_) return false;
    const std::optional<std::string> header = header_of(recording);
    if (!header) return false;
    // Another epoch: the whole recording is the state's, from its header on.
    if (*header != header_) return replace_with(recording, *header);
    // The same run further on (a state of this session): only cut back.
    if (text_.size() >= recording.size() && text_.compare(0, recording.size(), recording) == 0)
        return rewind_to(recording.size());
    // The two headers are identical by now, so header_.size() is also where the events begin in
    // `recording`.
    if (!rewind_to(header_.size())) return false;
    const std::string_view rest = std::string_view(recording).substr(header_.size());
    bytes_ += rest.size();
    text_ += rest;
    if (file_ && !failed_ && std::fwrite(rest.data(), 1, rest.size(), file_) != rest.size()) {
        failed_ = true;
        error_ = errno;
    }
    return true;
}

void Recorder::header(const pc98::MachineOptions& machine) {
    const size_t from = bytes_;
    header_.clear();
    for (const std::string& l :
         {std::string("# seisenda recording"), "epoch " + std::to_string(machine.epoch_seconds),
          std::string("clock ") + format_clock(machine.clock),
          "speed " + format_speed(machine.speed)}) {
        line(l);
        header_ += l + '\n';
    }
    // With header_ empty, header_of() finds nothing, so continue_as() refuses such a recording.
    if (from != 0) header_.clear();  // not the start of the recording
}

void Recorder::keep_text() {
    if (keeping_) return;
    keeping_ = true;
    if (bytes_ == header_.size()) text_ = header_;
}

namespace {

// Room kept at the end of a full recording for its quit: the longest time and " quit".
constexpr size_t kQuitRoom = 32;

}  // namespace

void Recorder::event_line(int64_t t_ns, const std::string& text) {
    if (quit_) return;
    // The 1 is the newline: a 20-byte event needs 20 + 1 + 32 = 53 bytes left. The closing quit
    // goes straight to line(), past this check, into the reserved room.
    if (bytes_ + text.size() + 1 + kQuitRoom > kMaxScriptBytes) {
        full_ = true;
        quit(t_ns);
        return;
    }
    line(text);
}

void Recorder::event(int64_t t_ns, const InputEvent& e) { event_line(t_ns, script_line(t_ns, e)); }

void Recorder::quit(int64_t t_ns) {
    if (quit_) return;
    quit_ = true;
    line(format_seconds(t_ns) + " quit");
}

bool Recorder::close() {
    if (memory_only_) return true;
    if (!file_) return false;
    // The close stands first in the condition so that the file is closed even when an earlier
    // write failed.
    bool good = close_output_file(file_) && !failed_;
    if (!good && !error_) error_ = errno;
    file_ = nullptr;
    failed_ = !good;
    return good;
}

}  // namespace host
