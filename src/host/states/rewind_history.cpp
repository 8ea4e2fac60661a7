#include "host/states/rewind_history.h"

#include <algorithm>
#include <utility>

namespace host {

void RewindHistory::frame_starts(Course& course, int64_t end_ns) {
    if (!after_.empty()) after_.back().next_end_ns = end_ns;
    // The course was taken back to its newest keyframe and may have been given input there:
    // that keyframe is taken again.
    if (std::exchange(key_stale_, false) && !key_at_.empty() && key_at_.back() == next_) {
        keys_.drop_newest(scratch_);
        key_at_.pop_back();
        if (key_at_.empty()) after_.clear();
    }
    if (key_at_.empty() || next_ - key_at_.back() >= kKeyframeEvery) {
        course.save(scratch_);
        keys_.take(scratch_);
        if (key_at_.empty()) first_ = next_;
        key_at_.push_back(next_);
    }
    after_.emplace_back();
    ++next_;
    // The oldest keyframe goes once the one after it reaches back far enough by itself.
    while (key_at_.size() > 1 && key_at_[1] <= next_ - 1 - frames_) {
        keys_.drop_oldest();
        key_at_.pop_front();
        after_.erase(after_.begin(), after_.begin() + (key_at_.front() - first_));
        first_ = key_at_.front();
    }
}

void RewindHistory::input(const InputEvent& e) {
    if (!after_.empty()) after_.back().input.push_back(e);
}

int64_t RewindHistory::back(Course& course, int64_t n) {
    if (key_at_.empty()) return 0;
    // The course is past the start of frame next_ - 1 (it ran, or was taken back to it).
    const int64_t to = std::max(first_, next_ - n);
    while (key_at_.back() > to) {
        keys_.drop_newest(scratch_);
        key_at_.pop_back();
    }
    // The scratch holds the newest keyframe whole (the course saved it there, or a drop rebuilt
    // it there): it is loaded from there, not rebuilt again.
    if (!course.load(scratch_)) {
        clear();
        return -1;
    }
    for (int64_t i = key_at_.back(); i < to; ++i) course.rerun(after_[size_t(i - first_)]);
    const int64_t went = next_ - to;
    cut_to(to);
    return went;
}

void RewindHistory::forget(int64_t n) {
    if (key_at_.empty()) return;
    if (next_ - n < first_) {
        clear();
        return;
    }
    const int64_t to = next_ - n;
    while (key_at_.back() > to) {
        keys_.drop_newest(scratch_);
        key_at_.pop_back();
    }
    cut_to(to);
}

void RewindHistory::cut_to(int64_t to) {
    after_.resize(size_t(to - first_));
    next_ = to;
    key_stale_ = key_at_.back() == to;
}

size_t RewindHistory::states() const {
    if (key_at_.empty()) return 0;
    return size_t(std::max<int64_t>(next_ - first_, 1));
}

size_t RewindHistory::memory() const {
    size_t bytes = keys_.memory() + scratch_.capacity() + after_.size() * sizeof(After);
    for (const After& a : after_) bytes += a.input.capacity() * sizeof(InputEvent);
    return bytes;
}

void RewindHistory::clear() {
    keys_.clear();
    key_at_.clear();
    after_.clear();
    first_ = next_ = 0;
    key_stale_ = false;
}

}  // namespace host
