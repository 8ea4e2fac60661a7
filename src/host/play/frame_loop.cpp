#include "host/play/frame_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/run/run_end.h"
#include "pc98/byte_fields.h"
#include "pc98/machine.h"

namespace host {

FrameLoop::FrameLoop(Run& run, Host& host, Options options)
    : run_(run), m_(run.machine()), host_(host), options_(options),
      period_ns_(int64_t(1e9 / (options.hz >= 20 && options.hz <= 500 ? options.hz : 60.0))),
      picture_(options.persistence) {
    frame_end_ = grid_origin_ = shown_end_ = real_end_ = real_now_ = m_.now_ns();
    wall_minus_virtual_ = host_.wall_ns() - m_.now_ns();
    blink_phase_ = pc98::blink_shown(m_.now_ns());
    expect_glow();
    if (picture_.glows()) run_.add_glow(&picture_.glow());
    if (options_.rewind_seconds > 0 && Run::can_snapshot())
        rewind_ = std::make_unique<RewindHistory>(
            int64_t(std::ceil(options_.rewind_seconds * pc98::kNsPerSecond / double(period_ns_))));
    options_.run_ahead = 0;
    set_run_ahead(options.run_ahead);
}

void FrameLoop::set_run_ahead(int frames) {
    frames = Run::can_snapshot() ? std::clamp(frames, 0, kMaxRunAhead) : 0;
    if (frames == options_.run_ahead) return;
    to_real();
    options_.run_ahead = frames;
}

void FrameLoop::expect_glow() {
    if (!picture_.glows()) return;
    for (int64_t e = frame_end_; e <= frame_end_ + pc98::kMonitorFrameNs + period_ns_;
         e = next_grid_after(e))
        picture_.expect(e);
}

FrameLoop::~FrameLoop() { run_.remove_glow(&picture_.glow()); }

bool FrameLoop::step() {
    std::optional<Wait> w = advance();
    try {
        while (w) w = settle(wait_for(*w));
    } catch (const RunEnd& e) {
        run_.stop(e.status);  // from the host's wait
    }
    return run_.running();
}

std::optional<FrameLoop::Wait> FrameLoop::turn(bool woke) {
    if (phase_ != Phase::Advance) {
        if (auto w = settle(woke)) return w;
        if (!run_.running()) return std::nullopt;
    }
    return advance();
}

bool FrameLoop::wait_for(const Wait& w) {
    if (host_.wall_ns() >= w.until_ns) return false;
    return host_.wait(w.until_ns, w.on_input);
}

int FrameLoop::play() {
    while (step()) {
    }
    return run_.status();
}

bool FrameLoop::busy() const {
    if (run_.pilot_on() || run_.feed().next_release_ns() != InputFeed::kNone) return true;
    if (m_.beeper().on() || m_.beeper().bell_sounding()) return true;
    for (uint8_t g = 0; g < pc98::Keyboard::kGroups; ++g)
        if (m_.keyboard().group(g)) return true;
    return false;
}

int64_t FrameLoop::still_until(int64_t t) const {
    int64_t h = t + kStillNs;
    h = std::min(h, m_.next_device_event_ns());  // a device's interrupt handler may draw
    constexpr int64_t half = pc98::kBlinkCycleNs / 2;
    if (pc98::blinking_rows(m_).any()) h = std::min(h, (t / half + 1) * half);
    // time() moves on at the clock's next whole second: a program may wait for that.
    const int64_t clock = m_.wall_ns();
    const int64_t into = ((clock % pc98::kNsPerSecond) + pc98::kNsPerSecond) % pc98::kNsPerSecond;
    h = std::min(h, t + (pc98::kNsPerSecond - into));
    return std::min(h, run_.next_script_ns());
}

pc98::FrameRows FrameLoop::take_changed_rows() {
    const pc98::DisplayChanges changes = m_.memory().display_changes().take();
    pc98::FrameRows rows = pc98::rows_of(changes, m_);
    const bool phase = pc98::blink_shown(m_.now_ns());
    if (phase != blink_phase_) {
        rows |= pc98::blinking_rows(m_);
        blink_phase_ = phase;
    }
    if (picture_.glows()) {
        // The glow moves on with the picture of a monitor frame ago: rows whose graphics
        // changed in the last frames change again as their glow fades (text does not glow).
        const size_t keep = size_t(pc98::kMonitorFrameNs / period_ns_ + 2);
        recent_.push_front(pc98::graphics_rows_of(changes, m_));
        while (recent_.size() > keep) recent_.pop_back();
        for (const pc98::FrameRows& r : recent_) rows |= r;
    }
    return rows;
}

pc98::FrameRows FrameLoop::present(int64_t at_ns) {
    presented_last_ = false;
    const pc98::FrameRows changed_rows = take_changed_rows();
    if (!host_.visible()) {
        // What changed meanwhile is presented once the picture can be seen again.
        unseen_ |= changed_rows;
        return changed_rows;
    }
    pc98::FrameRows rows = changed_rows | unseen_;
    unseen_.reset();
    // The whole picture again after a load is no change of the run's: a still screen
    // sleeps after it as it would have there.
    const bool changed = rows.any() || !std::exchange(reshown_, false);
    if (redraw_ || picture_.frame().empty()) {
        rows.set();
        redraw_ = false;
    }
    if (rows.none()) return changed_rows;
    host_.present(picture_.compose_rows(m_, rows, at_ns), rows);
    presented_last_ = changed;
    ++presents_;
    return changed_rows;
}

bool FrameLoop::run_frames() {
    const int ahead = options_.run_ahead;
    // Input the frames ahead were run without: back to the real frame, the input applied there.
    if (!pending_.empty()) to_real();
    // A frame run ahead before becomes the real one, its sound heard now; else the machine
    // runs the real frame first.
    bool real_due = true;
    sound_.clear();
    if (lead_ > 0) {
        sound_ = std::move(ahead_.front().sound);
        real_now_ = ahead_.front().now_ns;
        real_end_ = ahead_.front().end_ns;
        ahead_.pop_front();
        --lead_;
        real_due = false;
        // Its start is no longer ahead: the way back begins at the next one's.
        if (!points_.empty()) {
            points_.front().glow = pc98::Afterglow();  // its samples let go, for reuse
            spare_points_.push_back(std::move(points_.front()));
            points_.pop_front();
            trail_.drop_oldest();
        }
    }
    for (;;) {
        RewindHistory* history = way_back();
        if (history && run_.running()) history->frame_starts(course_, frame_end_);
        const bool ran_ahead = !real_due;
        if (ran_ahead) mark_ahead();                         // the way back to this frame's start
        if (!run_.advance_to(frame_end_)) return !real_due;  // the run ended
        if (real_due) {
            m_.beeper().take_events(sound_);
            real_now_ = m_.now_ns();
            real_end_ = frame_end_;
            real_due = false;
        } else {
            AheadFrame a{{}, m_.now_ns(), frame_end_, {}};
            m_.beeper().take_events(a.sound);  // heard once the frame is the real one
            ahead_.push_back(std::move(a));
            ++lead_;
        }
        if (lead_ >= ahead || !run_.running()) return true;
        // A frame run unseen: what it changed is kept for the next picture's rows (and with
        // the frame run ahead, to draw again if it is undone).
        const pc98::FrameRows rows = take_changed_rows();
        unseen_ |= rows;
        if (ran_ahead) ahead_.back().rows = rows;
        if (picture_.glows()) (void)picture_.glow().glow_for(frame_end_);
        shown_end_ = frame_end_;
        frame_end_ = next_grid_after(std::max(frame_end_, m_.now_ns()));
        expect_glow();
    }
}

void FrameLoop::to_real() {
    RewindHistory* history = way_back();
    if (lead_ > 0 && back_to_real()) {
        // The frames ahead are undone: the rows they changed are drawn again at the next
        // picture, from the real frame on (the marks of the blocks put back aside), and the
        // history no longer holds them.
        (void)m_.memory().display_changes().take();
        for (const AheadFrame& a : ahead_) unseen_ |= a.rows;
        if (history) history->forget(lead_);
    }
    forget_ahead_points();
    lead_ = 0;
    ahead_.clear();
    for (const InputEvent& e : std::exchange(pending_, {})) {
        if (!run_.running()) break;
        run_.input(e);
        if (history) history->input(e);
    }
}

void FrameLoop::forget_ahead() {
    lead_ = 0;
    ahead_.clear();
    pending_.clear();
    forget_ahead_points();
}

void FrameLoop::forget_ahead_points() {
    for (AheadPoint& p : points_) {
        p.glow = pc98::Afterglow();  // its samples let go, for reuse
        spare_points_.push_back(std::move(p));
    }
    points_.clear();
    trail_.clear();
}

void FrameLoop::mark_ahead() {
    AheadPoint p;
    if (!spare_points_.empty()) {
        p = std::move(spare_points_.back());
        spare_points_.pop_back();
    }
    run_.save_but_memory(p.run);
    trail_.mark(m_.memory());
    p.glow = picture_.glow();
    p.recent = recent_;
    p.blink_phase = blink_phase_;
    p.frame_end = frame_end_;
    p.grid_origin = grid_origin_;
    p.shown_end = shown_end_;
    points_.push_back(std::move(p));
}

bool FrameLoop::back_to_real() {
    // A point taken while a DOS file was open on the host cannot be loaded: nothing is undone.
    if (points_.empty() || points_.front().run.machine.open_host_file()) return false;
    AheadPoint& p = points_.front();
    trail_.back_to_oldest(m_.memory());  // first: the machine's load takes the memory as it lies
    run_.load(p.run);
    std::swap(picture_.glow(), p.glow);
    std::swap(recent_, p.recent);
    blink_phase_ = p.blink_phase;
    frame_end_ = p.frame_end;
    grid_origin_ = p.grid_origin;
    shown_end_ = p.shown_end;
    return true;
}

std::optional<FrameLoop::Wait> FrameLoop::advance() {
    if (rewinding_) return rewind_advance();
    if (!run_frames()) return std::nullopt;
    try {
        ++frames_;
        const bool sounded = !sound_.empty();
        host_.sound(sound_, virtual_of(host_.wall_ns()));
        const pc98::FrameRows rows = present(frame_end_);
        if (lead_ > 0) ahead_.back().rows = rows;  // the last frame run ahead's
        shown_end_ = frame_end_;

        // The wall clock keeps pace with the real frame, not with the frames run ahead.
        const int64_t end = real_end_;
        const int64_t wall = host_.wall_ns();
        if (wall - wall_of(end) > kMaxLagNs) {  // a stall: level again, do not replay it
            dropped_ns_ += wall - wall_of(end);
            ++stalls_;
            wall_minus_virtual_ = wall - end;
        }

        // A still screen: sleep on input up to the frame before the next foreseeable change.
        if (rate_ == 1 && options_.run_ahead == 0 && !input_waiting_ && !presented_last_ &&
            !sounded && !busy()) {
            const int64_t h = still_until(end);
            const int64_t g = h > end ? end + (h - end - 1) / period_ns_ * period_ns_ : end;
            if (g > end) {
                phase_ = Phase::Still;
                still_end_ = g;
                return Wait{wall_of(g), true};
            }
        }
        phase_ = Phase::Frame;
        return Wait{wall_of(end), false};
    } catch (const RunEnd& e) {
        run_.stop(e.status);  // the host ends the run: the program is unwound
        return std::nullopt;
    }
}

std::optional<FrameLoop::Wait> FrameLoop::settle(bool woke) try {
    constexpr int64_t kPausedPollNs = 100'000'000;  // the host's messages may change
    const int64_t end = frame_end_;
    switch (phase_) {
        case Phase::Advance: return std::nullopt;
        case Phase::Still: {
            int64_t g = still_end_;
            if (woke) {
                // Input came: the machine goes on to the moment it came and takes it there, in
                // a frame that ends then. A still screen has no frame under way to finish first,
                // so the frame that shows the input (from there to the next point of the grid)
                // is computed and presented at once.
                g = std::clamp(virtual_of(host_.wall_ns()), end, g);
                input_waiting_ = true;
            }
            if (g > end) {
                frame_end_ = g;  // up to there in one burst; the input is applied there
                expect_glow();
                phase_ = Phase::Advance;
                return std::nullopt;
            }
            phase_ = Phase::Frame;  // input at once: this frame's own wait, as any frame's
            return Wait{wall_of(end), false};
        }
        case Phase::Rewind:
            went_back_ = false;
            host_.poll(*this);
            went_back_ = false;  // the state shown sets the frame's end and the wall
            // A pause holds going back too, at the state shown.
            if (paused_) {
                phase_ = Phase::Paused;
                return Wait{host_.wall_ns() + kPausedPollNs, true};
            }
            phase_ = Phase::Advance;
            return std::nullopt;
        case Phase::Frame:
            input_waiting_ = false;
            went_back_ = false;
            host_.poll(*this);
            if (std::exchange(went_back_, false)) {  // the load set the frame's end and the wall
                phase_ = Phase::Advance;
                return std::nullopt;
            }
            if (paused_) {
                phase_ = Phase::Paused;
                return Wait{host_.wall_ns() + kPausedPollNs, true};
            }
            break;
        case Phase::Paused:
            went_back_ = false;
            host_.poll(*this);
            if (std::exchange(went_back_, false)) {
                phase_ = Phase::Advance;
                return std::nullopt;
            }
            if (paused_) return Wait{host_.wall_ns() + kPausedPollNs, true};
            // On from now: the pause is not made up.
            wall_minus_virtual_ = host_.wall_ns() - (options_.run_ahead > 0 ? real_end_ : end);
            break;
    }
    // Fast: the next frame's end comes sooner on the wall clock.
    if (rate_ > 1) wall_minus_virtual_ -= period_ns_ - period_ns_ / rate_;
    // The next point of the grid, or if the machine overshot that, the first one after it.
    frame_end_ = next_grid_after(std::max(end, m_.now_ns()));
    expect_glow();
    phase_ = Phase::Advance;
    return std::nullopt;
} catch (const RunEnd& e) {
    run_.stop(e.status);  // the host ends the run: the program is unwound
    phase_ = Phase::Advance;
    return std::nullopt;
}

// ---------------------------------------------------------------- going back

void FrameLoop::drop_sound() {
    std::vector<pc98::SoundEvent> undone;
    m_.beeper().take_events(undone);
}

void FrameLoop::went_back(bool silent) {
    // The load marked the whole display changed: it is presented whole at the next frame.
    (void)m_.memory().display_changes().take();
    redraw_ = reshown_ = true;
    unseen_.reset();
    input_waiting_ = false;
    drop_sound();
    std::vector<pc98::SoundEvent> voices;
    const int64_t now = m_.now_ns();
    if (!silent) {
        const pc98::Beeper& b = m_.beeper();
        voices.push_back({now, pc98::SoundEvent::Source::Beeper, b.on(), b.frequency_hz()});
        voices.push_back({now, pc98::SoundEvent::Source::Bell, b.bell_sounding(), b.bell_hz()});
    }
    host_.sound_cut(voices, now);
    wall_minus_virtual_ = host_.wall_ns() - shown_end_;  // on from the wall clock's now
    went_back_ = true;
}

void FrameLoop::save(Snapshot& out) const {
    run_.save(out.run);
    out.glow = picture_.glow();
    out.recent = recent_;
    out.blink_phase = blink_phase_;
    out.frame_end = frame_end_;
    out.grid_origin = grid_origin_;
    out.shown_end = shown_end_;
}

void FrameLoop::load(const Snapshot& in) {
    run_.load(in.run);  // first: it refuses a snapshot that does not fit, untouched
    picture_.glow() = in.glow;
    recent_ = in.recent;
    blink_phase_ = in.blink_phase;
    frame_end_ = in.frame_end;
    grid_origin_ = in.grid_origin;
    shown_end_ = in.shown_end;
    if (RewindHistory* history = way_back()) history->clear();  // states of another course
    forget_ahead();
    went_back(false);
}

namespace {

using pc98::fields::get;
using pc98::fields::put;

constexpr size_t kRowBytes = (pc98::kFrameHeight + 7) / 8;

}  // namespace

void FrameLoop::save_bytes(std::vector<uint8_t>& out) const {
    // Room for the whole reserved at once (and a little to spare for a glow that grows): a
    // buffer kept from save to save (the rewind history's) holds one state, not nearly two.
    const size_t whole = Run::snapshot_bytes() + 3 * sizeof(int64_t) + sizeof(uint8_t) +
                         sizeof(uint32_t) + recent_.size() * kRowBytes +
                         picture_.glow().saved_bytes();
    if (out.capacity() < whole) {
        std::vector<uint8_t>().swap(out);
        out.reserve(whole + whole / 16);
    }
    out.resize(Run::snapshot_bytes());
    run_.save_bytes(out.data());
    put(out, frame_end_);
    put(out, grid_origin_);
    put(out, shown_end_);
    put(out, uint8_t(blink_phase_));
    put(out, uint32_t(recent_.size()));
    for (const pc98::FrameRows& r : recent_) {
        uint8_t bits[kRowBytes] = {};
        for (size_t y = 0; y < r.size(); ++y)
            if (r[y]) bits[y / 8] |= uint8_t(1u << (y % 8));
        out.insert(out.end(), bits, bits + kRowBytes);
    }
    picture_.glow().save(out);
}

bool FrameLoop::load_bytes(std::span<const uint8_t> in) {
    if (!restore_bytes(in)) return false;
    if (RewindHistory* history = way_back()) history->clear();
    forget_ahead();
    went_back(false);
    return true;
}

bool FrameLoop::restore_bytes(std::span<const uint8_t> in) {
    if (in.size() < Run::snapshot_bytes()) return false;
    std::span<const uint8_t> own = in.subspan(Run::snapshot_bytes());
    int64_t frame_end, grid_origin, shown_end;
    uint8_t blink;
    uint32_t n;
    if (!get(own, frame_end) || !get(own, grid_origin) || !get(own, shown_end) ||
        !get(own, blink) || !get(own, n) || n > own.size() / kRowBytes)
        return false;
    std::deque<pc98::FrameRows> recent;
    for (uint32_t i = 0; i < n; ++i) {
        pc98::FrameRows r;
        for (size_t y = 0; y < r.size(); ++y) r[y] = own[y / 8] >> (y % 8) & 1;
        own = own.subspan(kRowBytes);
        recent.push_back(r);
    }
    if (!loaded_glow_.load(own) || !own.empty()) return false;
    try {
        run_.load_bytes(in.data());
    } catch (const std::exception&) {
        return false;
    }
    std::swap(picture_.glow(), loaded_glow_);  // the old one's buffers reused at the next
    recent_ = std::move(recent);
    blink_phase_ = blink != 0;
    frame_end_ = frame_end;
    grid_origin_ = grid_origin;
    shown_end_ = shown_end;
    return true;
}

bool FrameLoop::save_file(const std::string& path, std::string& why) {
    to_real();
    return run_.save_file(path, why);
}

bool FrameLoop::load_file(const std::string& path, std::string& why) {
    to_real();  // a refused file leaves the real frame's run
    if (!run_.load_file(path, why)) return false;
    // The file holds no glow of the loop's: it starts anew at the file's moment, which is
    // shown at once; then the frames end on the grid again.
    const int64_t now = m_.now_ns();
    picture_.glow() = pc98::Afterglow();
    recent_.clear();
    frame_end_ = shown_end_ = now;
    blink_phase_ = pc98::blink_shown(now);
    expect_glow();
    if (RewindHistory* history = way_back()) history->clear();
    forget_ahead();
    went_back(false);
    return true;
}

void FrameLoop::input(const InputEvent& e) {
    if (!run_.running()) return;
    if (lead_ > 0) {  // for the real frame, which the machine has run past
        pending_.push_back(e);
        return;
    }
    run_.input(e);
    if (RewindHistory* history = way_back()) history->input(e);
}

void FrameLoop::let_go_of_keys() {
    // As Run::let_go_of_keys, through input(): the rewind history keeps the keys let go.
    for (unsigned code = 0; code < pc98::Keyboard::kGroups * 8u; ++code)
        if (m_.keyboard().held(uint8_t(code))) input(InputEvent::key_up(uint8_t(code)));
}

void FrameLoop::rerun(const RewindHistory::After& after) {
    if (run_.advance_to(frame_end_)) {
        drop_sound();
        (void)take_changed_rows();
        if (picture_.glows()) (void)picture_.glow().glow_for(frame_end_);
    }
    shown_end_ = frame_end_;
    for (const InputEvent& e : after.input) run_.input(e);
    frame_end_ = after.next_end_ns;
    expect_glow();
}

void FrameLoop::set_rewinding(bool on) {
    if (!rewind_ || on == rewinding_) return;
    // The frames shown are the ones gone back through, those run ahead among them.
    if (on) forget_ahead();
    rewinding_ = on;
    if (on) {
        rewind_wall_ = host_.wall_ns();
        host_.sound_cut({}, m_.now_ns());  // nothing sounds while going back
    } else {
        went_back(false);  // on from here, now, with the moment's voices
    }
}

// One frame back (the start of the frame last run, then of the one before), shown whole,
// a frame's time on the wall clock a step: back at the pace it was played. At the oldest the
// picture stays.
std::optional<FrameLoop::Wait> FrameLoop::rewind_advance() try {
    ++frames_;
    if (!rewind_->empty() && rewind_->back(course_, 1) >= 0) {
        went_back(true);
        present(shown_end_);
    }
    rewind_wall_ = std::max(rewind_wall_ + period_ns_, host_.wall_ns() - period_ns_);
    phase_ = Phase::Rewind;
    return Wait{rewind_wall_, false};
} catch (const RunEnd& e) {
    run_.stop(e.status);
    return std::nullopt;
}

void FrameLoop::linger(int64_t ns, const std::function<bool()>& done) {
    begin_linger(ns);
    try {
        while (auto w = linger_turn(done))
            if (host_.wall_ns() < w->until_ns) host_.wait(w->until_ns, true);
    } catch (const RunEnd&) {
        // The host ended the farewell (its window closed): the program's status stands.
    }
}

void FrameLoop::begin_linger(int64_t ns) {
    redraw_ = true;
    linger_until_ = m_.now_ns() + ns;
    linger_waited_ = false;
}

std::optional<FrameLoop::Wait> FrameLoop::linger_turn(const std::function<bool()>& done) try {
    if (linger_waited_) {
        host_.poll(*this);
        frame_end_ += period_ns_;
    }
    if (done() || m_.now_ns() >= linger_until_) return std::nullopt;
    frame_end_ = std::max(frame_end_, m_.now_ns());
    run_.idle_to(frame_end_);
    ++frames_;
    sound_.clear();
    m_.beeper().take_events(sound_);
    host_.sound(sound_, virtual_of(host_.wall_ns()));
    present(frame_end_);
    if (host_.wall_ns() - wall_of(frame_end_) > kMaxLagNs)
        wall_minus_virtual_ = host_.wall_ns() - frame_end_;
    linger_waited_ = true;
    return Wait{wall_of(frame_end_), true};
} catch (const RunEnd&) {
    // The host ended the farewell (its window closed): the program's status stands.
    linger_waited_ = false;
    return std::nullopt;
}

}  // namespace host
