// The graphics ROM (LIO) of the stand-in: an entry table at F990h:0006h whose words lead to
// native routines in segment F990h, drawing on the graphics planes held in memory at A800h
// (blue), B000h (red), B800h (green) and E000h (intensity).
//
// Every routine reads its parameter block at DS:BX (words little-endian, offsets wrapping
// inside DS as the 8086 would). A point or the part of a shape that falls outside the view
// port or the screen leaves nothing behind, a pixel read off the screen gives 0, and the
// buffer routines never touch memory outside the 64 KiB segment their block names.
//
// Colour codes are what the four planes hold at a pixel: bit 0 blue, 1 red, 2 green,
// 3 intensity. A colour byte in a block is taken by its low four bits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc98/display.h"
#include "pc98/memory.h"
#include "pc98/regs.h"

namespace pc98 {

class Machine;
class StateReader;
class StateWriter;

// The 0x00RRGGBB of a digital colour code 0-7: bit 0 blue, bit 1 red, bit 2 green, each at
// full intensity or off. The text screen's colours and the graphics' eight-colour mode are these.
constexpr uint32_t digital_rgb(uint8_t code) {
    return (code & 2 ? 0xFF0000u : 0) | (code & 4 ? 0x00FF00u : 0) | (code & 1 ? 0x0000FFu : 0);
}

class GraphicsRom {
public:
    static constexpr int kWidth = kFrameWidth;
    static constexpr int kBytesPerLine = kWidth / 8;
    static constexpr uint16_t kEntryTable = 0x0006;  // 4 bytes an entry, 17 entries
    static constexpr int kEntries = 17;              // A0h..AFh, then CEh

    // AX that a routine returns: 0 done, kFailed when it refused its block (a buffer too
    // short for the area, an image header that does not fit its length, an unknown mode).
    static constexpr uint16_t kDone = 0;
    static constexpr uint16_t kFailed = 1;

    // How palette values are read. In the eight-colour mode (the one the ROM starts in) a
    // value 0-7 is itself a digital colour code, so a palette that gives entry i the value i
    // shows the eight digital colours; larger values are 12-bit colours. In the sixteen-colour
    // mode every value is a 12-bit colour, so the dim values 001h-007h can be had as well.
    enum class ColourMode : uint8_t { Eight, Sixteen };

    void attach(Machine& m);

    // ---- state the display reads
    int height() const { return height_; }  // 200 or 400 lines
    ColourMode colour_mode() const { return colour_mode_; }
    // 12-bit colour (green bits 8-11, red 4-7, blue 0-3) of each of the 16 colour codes.
    const std::array<uint16_t, 16>& palette() const { return palette_; }
    static const std::array<uint16_t, 16>& default_palette();
    // 0x00RRGGBB that colour code `code` (low four bits) shows as now.
    uint32_t colour_rgb(uint8_t code) const;

    // ---- pixels, in device coordinates
    uint8_t pixel(int x, int y) const;             // 0 off the screen
    void set_pixel(int x, int y, uint8_t colour);  // ignored off the screen
    bool on_screen(int x, int y) const { return x >= 0 && x < kWidth && y >= 0 && y < height_; }
    // The view port the ROM clips to (device corners, inclusive, x1 <= x2 and y1 <= y2).
    struct View {
        int x1, y1, x2, y2;
    };
    const View& view() const { return view_; }

    // Its fields into and out of a machine state (machine_state.cpp).
    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    // A rectangle of device pixels in 64-bit corners (shapes may reach far past 16 bits).
    struct Rect {
        int64_t x1, y1, x2, y2;
        bool empty() const { return x1 > x2 || y1 > y2; }
    };

    // The routines, each reading its block at DS:BX; AX is the result.
    void init(Regs& r);           // A0h
    void screen(Regs& r);         // A1h
    void view_port(Regs& r);      // A2h
    void colour(Regs& r);         // A3h
    void palette_entry(Regs& r);  // A4h
    void clear(Regs& r);          // A5h
    void pset(Regs& r);           // A6h
    void line(Regs& r);           // A7h
    void circle(Regs& r);         // A8h
    void paint(Regs& r);          // A9h
    void get(Regs& r);            // ABh
    void put(Regs& r);            // ACh
    void point(Regs& r);          // AFh
    void unused(Regs& r);         // AAh, ADh, AEh, CEh

    uint8_t block8(const Regs& r, int index) const {
        return memory_->read8(r.ds, uint16_t(r.bx + index));
    }
    uint16_t block16(const Regs& r, int index) const {
        return memory_->read16(r.ds, uint16_t(r.bx + index));
    }
    int16_t block_s16(const Regs& r, int index) const { return int16_t(block16(r, index)); }
    void charge_pixels(int64_t n);

    // Where drawing may go: the view port within the screen (empty when they do not meet),
    // worked out whenever either changes.
    const Rect& clip() const { return clip_; }
    void set_view(View v);  // after height_
    // Drawing helpers, all clipped to clip(); each returns the pixels it wrote. A routine
    // works the clip out once and hands it to the helpers it calls.
    int64_t plot(int64_t x, int64_t y, uint8_t colour) { return plot(clip(), x, y, colour); }
    int64_t plot(const Rect& clip, int64_t x, int64_t y, uint8_t colour);
    int64_t span(int64_t y, int64_t x1, int64_t x2, uint8_t colour) {
        return span(clip(), y, x1, x2, colour);
    }
    int64_t span(const Rect& clip, int64_t y, int64_t x1, int64_t x2, uint8_t colour);  // x1 <= x2
    void put_pixel(int x, int y, uint8_t colour);  // (x, y) on the screen
    int64_t draw_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t colour);
    int64_t draw_box(Rect box, uint8_t edge, uint8_t inside, bool filled);
    int64_t draw_ellipse(int64_t cx, int64_t cy, int64_t rx, int64_t ry, uint8_t edge, bool filled,
                         uint8_t inside);
    int64_t flood_fill(int64_t x, int64_t y, uint8_t fill, uint8_t border);
    std::vector<uint64_t> open_pixels(const Rect& clip, uint8_t border) const;

    Machine* m_ = nullptr;
    Memory* memory_ = nullptr;  // m_'s, for the block reads every routine makes
    int height_ = 400;
    View view_{0, 0, 639, 399};
    Rect clip_{0, 0, 639, 399};
    ColourMode colour_mode_ = ColourMode::Eight;
    std::array<uint16_t, 16> palette_{};
};

}  // namespace pc98
