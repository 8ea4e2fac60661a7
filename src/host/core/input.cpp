/*
 * Carries outside input to the machine and, when asked, into a replayable script. InputFeed sits
 * in front of apply_input and holds back key releases that come too soon; its owner must call
 * release_due as virtual time advances, or those keys stay down. Recorder turns each applied event
 * into a line through script_line and keeps a byte count that rewind_to uses to cut the recording
 * back.
 */
#include "host/core/input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cinttypes>

#include "host/core/numbers.h"
#include "host/core/output_file.h"
#include "host/core/script.h"
#include "pc98/key_names.h"
#include "pc98/machine.h"

namespace host {

// A key code without a name is written as hex, such as 0x0A, so that no key event is dropped from
// the script.
std::string script_line(int64_t t_ns, const InputEvent& e) {
    std::string s = format_seconds(t_ns) + " ";
    auto key = [](uint8_t code) -> std::string {
        if (const char* name = pc98::key_name(code)) return name;
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X", code);
        return buf;
    };
    switch (e.kind) {
        case InputEvent::Kind::KeyDown: return s + "down " + key(e.key);
        case InputEvent::Kind::KeyUp: return s + "up " + key(e.key);
        case InputEvent::Kind::Type: return s + "type " + escape_typed(e.text);
        case InputEvent::Kind::MouseMove:
            return s + "mouse " + std::to_string(e.x) + " " + std::to_string(e.y);
        case InputEvent::Kind::MouseButton:
            return s + "button " + (e.right ? "right " : "left ") + (e.down ? "down" : "up");
    }
    return s;
}

void apply_input(pc98::Machine& m, const InputEvent& e, Recorder* recorder) {
    switch (e.kind) {
        case InputEvent::Kind::KeyDown: m.keyboard().key_down(e.key); break;
        case InputEvent::Kind::KeyUp: m.keyboard().key_up(e.key); break;
        case InputEvent::Kind::Type:
            for (char c : e.text) m.keyboard().type(uint8_t(c));
            break;
        case InputEvent::Kind::MouseMove: m.mouse().move_to(e.x, e.y); break;
        case InputEvent::Kind::MouseButton: m.mouse().set_button(e.right, e.down); break;
    }
    if (recorder) recorder->event(m.now_ns(), e);
}

// A feed with nothing kept thus reports the machine's own "never", and the two can be compared
// without a special case.
static_assert(InputFeed::kNone == pc98::kNever);

void InputFeed::apply(pc98::Machine& m, const InputEvent& e, Recorder* recorder) {
    const size_t k = e.key;
    if (e.kind == InputEvent::Kind::KeyDown) {
        // A new press while an early release is kept: the key simply stays down from here.
        keep(k, false);
        down_[k] = true;
        down_since_[k] = m.now_ns();
    } else if (e.kind == InputEvent::Kind::KeyUp && down_[k]) {
        // Down at 100 ms and up at 101 ms: the release is neither applied nor recorded now, and
        // falls due at 140 ms. A KeyUp for a key not marked down skips this test and goes straight
        // through.
        if (m.now_ns() - down_since_[k] < kMinPressNs) {
            keep(k, true);
            return;
        }
        down_[k] = false;
    }
    apply_input(m, e, recorder);
}

// Each pass takes the lowest set bit and then clears it; bit 3 of word 1 is key 67.
std::vector<uint8_t> InputFeed::kept_keys() const {
    std::vector<uint8_t> out;
    for (size_t w = 0; w < release_kept_.size(); ++w)
        for (uint64_t bits = release_kept_[w]; bits; bits &= bits - 1)
            out.push_back(uint8_t(w * 64 + size_t(std::countr_zero(bits))));
    return out;
}

void InputFeed::release_due(pc98::Machine& m, Recorder* recorder) {
    if (m.now_ns() < next_release_ns_) return;  // none is due yet
    for (size_t w = 0; w < release_kept_.size(); ++w)
        for (uint64_t bits = release_kept_[w]; bits; bits &= bits - 1) {
            const size_t k = w * 64 + size_t(std::countr_zero(bits));
            if (m.now_ns() - down_since_[k] < kMinPressNs) continue;
            // The loop walks its own copy of the word, so clearing the bit here does not disturb
            // it.
            keep(k, false);
            down_[k] = false;
            InputEvent e;
            e.kind = InputEvent::Kind::KeyUp;
            e.key = uint8_t(k);
            // Recorded at the time it is applied, not when the source let go, so a replay sees the
            // lengthened press.
            apply_input(m, e, recorder);
        }
}

int64_t InputFeed::earliest_kept_release() const {
    int64_t next = kNone;
    for (size_t w = 0; w < release_kept_.size(); ++w)
        for (uint64_t bits = release_kept_[w]; bits; bits &= bits - 1)
            next =
                std::min(next, down_since_[w * 64 + size_t(std::countr_zero(bits))] + kMinPressNs);
    return next;
}

Recorder::Recorder(const std::string& path) { file_ = open_output_file(path, true); }

Recorder::Recorder() : memory_only_(true), keeping_(true) {}

Recorder::Recorder(const std::string& path, std::string& temporary) {
    file_ = open_output_beside(path, temporary);
}

Recorder::~Recorder() { close(); }

void Recorder::line(const std::string& text) {
    // Counted even when the file has failed, the extra one being the line end.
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

// Only ever goes back; a position at or past the end changes nothing. The flush comes before the
// cut, or buffered text could land in the file afterwards, and the seek moves the next write to
// the new end.
bool Recorder::rewind_to(size_t bytes) {
    if (bytes >= bytes_) return true;
    bytes_ = bytes;
    if (keeping_) text_.resize(std::min(text_.size(), bytes));
    if (!file_) return true;
    if (std::fflush(file_) != 0 || ftruncate(fileno(file_), off_t(bytes)) != 0 ||
        std::fseek(file_, long(bytes), SEEK_SET) != 0) {
        failed_ = true;
        return false;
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
    // keep_text compares this length with bytes_, which only makes sense for a header that starts
    // at byte 0.
    if (from != 0) header_.clear();  // not the start of the recording
}

void Recorder::keep_text() {
    if (keeping_) return;
    keeping_ = true;
    // Equal sizes mean that nothing but the header has been written. If events came first, the
    // text starts empty and stays shorter than bytes().
    if (bytes_ == header_.size()) text_ = header_;
}

void Recorder::event(int64_t t_ns, const InputEvent& e) { line(script_line(t_ns, e)); }

void Recorder::quit(int64_t t_ns) { line(format_seconds(t_ns) + " quit"); }

bool Recorder::close() {
    if (memory_only_) return true;
    if (!file_) return false;
    // The file is closed first, so that an earlier failure does not leave it open.
    bool good = close_output_file(file_) && !failed_;
    if (!good && !error_) error_ = errno;
    // A second close, such as the destructor's after an explicit one, finds no file and touches
    // nothing.
    file_ = nullptr;
    failed_ = !good;
    return good;
}

}  // namespace host
