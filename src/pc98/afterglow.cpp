#include "pc98/afterglow.h"

#include "pc98/machine.h"

namespace pc98 {

void Afterglow::expect(int64_t t_ns) {
    if (t_ns <= last_expected_) return;
    last_expected_ = t_ns;
    expected_.push_back(t_ns);
}

void Afterglow::take_due(const Machine& m) {
    while (!expected_.empty() && expected_.front() - kMonitorFrameNs <= m.now_ns()) {
        Planes p;
        if (!spare_.empty()) {
            p = std::move(spare_.back());
            spare_.pop_back();
        }
        copy_planes(m, p);
        taken_.emplace_back(expected_.front(), std::move(p));
        expected_.pop_front();
    }
}

const Planes* Afterglow::glow_for(int64_t t_ns) {
    while (!taken_.empty() && taken_.front().first < t_ns) {
        spare_.push_back(std::move(taken_.front().second));
        taken_.pop_front();
    }
    return !taken_.empty() && taken_.front().first == t_ns ? &taken_.front().second : nullptr;
}

}  // namespace pc98
