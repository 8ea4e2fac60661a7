// What of the display the machine changed since a host last took the marks: lines of the
// graphics planes, rows of the text screen, and "everything" for a change that alters every
// pixel (palette, line mode, colour mode). A host redraws only what is marked instead of
// comparing screen memory, so marking must stay a bit set on the write paths.
//
// Graphics lines are memory lines (byte offset / 80 in a plane, 0-399) whatever the line mode;
// text rows are 0-24 and cover both the code and the attribute word of their cells. Every
// path that writes display memory marks it: the memory's byte and word stores, the graphics
// ROM's drawing, DOS reads into memory, and the console for its cursor and function-key line.
// A writer through Memory::raw() or a mutable segment_span must call mark_range (or a
// narrower mark) itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc98/display.h"
#include "pc98/memory_map.h"

namespace pc98 {

class DisplayChanges {
public:
    static constexpr int kGraphicsLines = kFrameHeight;
    static constexpr int kTextRows = 25;
    static constexpr int kTextColumns = 80;
    static constexpr uint32_t kLineBytes = kPlaneLineBytes;

    // Where display memory lies (linear addresses): the text screen's code words and
    // attribute words, and the four graphics planes.
    static constexpr uint32_t kTextCodes = linear(map::kTextCodeSeg, 0);
    static constexpr uint32_t kTextAttrs = linear(map::kTextAttrSeg, 0);
    static constexpr uint32_t kTextBytes = kTextRows * kTextColumns * 2;
    static constexpr uint32_t kPlaneBytes = pc98::kPlaneBytes;
    static constexpr uint32_t kFirstAddress = kTextCodes;  // nothing below is display memory

    void mark_line(int y) { lines_[std::size_t(y) >> 6] |= uint64_t{1} << (y & 63); }
    void mark_lines(int first, int last);  // [first, last), clamped to the planes
    void mark_text_row(int row) { text_rows_ |= 1u << row; }
    void mark_all() { all_ = true; }
    // A byte written at linear address `a`: marks its line or row when it is display memory.
    void mark_address(uint32_t a) {
        if (a < kTextAttrs + 0x2000) {
            const uint32_t off = a & 0x1FFF;  // the codes and the attributes alike
            if (a >= kTextCodes && off < kTextBytes) mark_text_row(int(off / (kTextColumns * 2)));
        } else if ((a >= kPlaneAddress[0] && a < kPlaneAddress[2] + 0x8000) ||
                   (a >= kPlaneAddress[3] && a < kPlaneAddress[3] + 0x8000)) {
            const uint32_t off = a & 0x7FFF;  // each plane starts on a 32 KiB boundary
            if (off < kPlaneBytes) mark_line(int(off / kLineBytes));
        }
    }
    // `len` bytes written from linear address `a` on.
    void mark_range(uint32_t a, uint32_t len);

    bool all() const { return all_; }
    bool line(int y) const { return all_ || (lines_[std::size_t(y) >> 6] >> (y & 63) & 1); }
    bool text_row(int row) const { return all_ || (text_rows_ >> row & 1); }
    bool any() const;

    // Adds the marks of `other`.
    void merge(const DisplayChanges& other);
    // The marks so far, which are then cleared: what changed since the last take.
    DisplayChanges take() {
        DisplayChanges t = *this;
        *this = DisplayChanges{};
        return t;
    }

private:
    std::array<uint64_t, (kGraphicsLines + 63) / 64> lines_{};
    uint32_t text_rows_ = 0;
    bool all_ = false;
};

}  // namespace pc98
