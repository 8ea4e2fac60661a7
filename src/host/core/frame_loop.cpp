#include "host/core/frame_loop.h"

#include <algorithm>

#include "host/core/run_policy.h"
#include "pc98/machine.h"

namespace host {

FrameLoop::FrameLoop(Run& run, Host& host, Options options)
    : run_(run), m_(run.machine()), host_(host), options_(options),
      period_ns_(int64_t(1e9 / (options.hz >= 20 && options.hz <= 500 ? options.hz : 60.0))) {
    frame_end_ = grid_origin_ = m_.now_ns();
    wall_minus_virtual_ = host_.wall_ns() - m_.now_ns();
    blink_phase_ = pc98::blink_shown(m_.now_ns());
    expect_glow();
    if (options_.persistence) run_.add_glow(&glow_);
}

void FrameLoop::expect_glow() {
    if (!options_.persistence) return;
    for (int64_t e = frame_end_; e <= frame_end_ + pc98::kMonitorFrameNs + period_ns_;
         e = next_grid_after(e))
        glow_.expect(e);
}

FrameLoop::~FrameLoop() { run_.remove_glow(&glow_); }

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

void FrameLoop::present() {
    const pc98::DisplayChanges changes = m_.memory().display_changes().take();
    pc98::FrameRows rows = pc98::rows_of(changes, m_);
    const bool phase = pc98::blink_shown(m_.now_ns());
    if (phase != blink_phase_) {
        rows |= pc98::blinking_rows(m_);
        blink_phase_ = phase;
    }
    presented_last_ = false;
    if (!host_.visible()) {
        unseen_ |= rows;
        return;
    }
    rows |= unseen_;
    unseen_.reset();
    if (options_.persistence) {
        // The glow moves on with the picture of a monitor frame ago: rows whose graphics
        // changed in the last frames change again as their glow fades (text does not glow).
        const size_t keep = size_t(pc98::kMonitorFrameNs / period_ns_ + 2);
        recent_.push_front(pc98::graphics_rows_of(changes, m_));
        while (recent_.size() > keep) recent_.pop_back();
        for (const pc98::FrameRows& r : recent_) rows |= r;
    }
    if (redraw_ || frame_.empty()) {
        rows.set();
        redraw_ = false;
    }
    if (rows.none()) return;
    pc98::compose_rows(m_, frame_, rows,
                       options_.persistence ? glow_.glow_for(frame_end_) : nullptr);
    host_.present(frame_, rows);
    presented_last_ = true;
    ++presents_;
}

std::optional<FrameLoop::Wait> FrameLoop::advance() {
    if (!run_.advance_to(frame_end_)) return std::nullopt;
    try {
        ++frames_;
        sound_.clear();
        m_.beeper().take_events(sound_);
        const bool sounded = !sound_.empty();
        host_.sound(sound_, virtual_of(host_.wall_ns()));
        present();

        const int64_t end = frame_end_;
        const int64_t wall = host_.wall_ns();
        if (wall - wall_of(end) > kMaxLagNs) {  // a stall: level again, do not replay it
            dropped_ns_ += wall - wall_of(end);
            ++stalls_;
            wall_minus_virtual_ = wall - end;
        }

        // A still screen: sleep on input up to the frame before the next foreseeable change.
        if (rate_ == 1 && !input_waiting_ && !presented_last_ && !sounded && !busy()) {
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
        case Phase::Frame:
            input_waiting_ = false;
            host_.poll(*this);
            if (paused_) {
                phase_ = Phase::Paused;
                return Wait{host_.wall_ns() + kPausedPollNs, true};
            }
            break;
        case Phase::Paused:
            host_.poll(*this);
            if (paused_) return Wait{host_.wall_ns() + kPausedPollNs, true};
            wall_minus_virtual_ = host_.wall_ns() - end;  // on from now: the pause is not made up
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
    present();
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
