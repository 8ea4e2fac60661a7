/*
 * Turns byte ranges and line spans into redraw marks, and tests or combines marks, which only
 * accumulate here.
 */
#include "pc98/display_changes.h"

#include <algorithm>

namespace pc98 {

void DisplayChanges::mark_lines(int first, int last) {
    // mark_line indexes its array unchecked, so this clamp keeps outside lines from touching
    // memory beyond it.
    first = std::max(first, 0);
    last = std::min(last, kGraphicsLines);
    for (int y = first; y < last; ++y) mark_line(y);
}

void DisplayChanges::mark_range(uint32_t a, uint32_t len) {
    if (len == 0) return;
    // 64 bits wide, so a range reaching the top of the 32-bit space cannot wrap to a small end.
    const uint64_t end = uint64_t(a) + len;  // one past the last byte
    if (end <= kFirstAddress) return;
    auto overlap = [&](uint32_t base, uint32_t bytes, uint32_t unit, auto mark) {
        const uint64_t from = std::max<uint64_t>(a, base),
                       to = std::min<uint64_t>(end, base + bytes);
        if (from >= to) return;
        // The last unit comes from the last byte written: two bytes at text offset 159 mark rows
        // 159/160 = 0 and 160/160 = 1.
        for (uint64_t u = (from - base) / unit; u <= (to - 1 - base) / unit; ++u) mark(int(u));
    };
    auto text = [this](int row) { mark_text_row(row); };
    auto graphics = [this](int y) { mark_line(y); };
    overlap(kTextCodes, kTextBytes, kTextColumns * 2, text);
    overlap(kTextAttrs, kTextBytes, kTextColumns * 2, text);
    for (uint32_t base : kPlaneAddress) overlap(base, kPlaneBytes, kLineBytes, graphics);
}

bool DisplayChanges::any() const {
    if (all_ || text_rows_) return true;
    return std::any_of(lines_.begin(), lines_.end(), [](uint64_t w) { return w != 0; });
}

void DisplayChanges::merge(const DisplayChanges& other) {
    // OR keeps a mark set on either side.
    for (size_t i = 0; i < lines_.size(); ++i) lines_[i] |= other.lines_[i];
    text_rows_ |= other.text_rows_;
    all_ = all_ || other.all_;
}

}  // namespace pc98
