// The graphics ROM (LIO) of the stand-in: an entry table at F990h:0006h whose words lead to
// native routines in segment F990h, drawing on the graphics planes held in memory at A800h
// (blue), B000h (red), B800h (green) and E000h (intensity).
//
// Every routine reads its parameter block at DS:BX. A point or the part of a shape that falls
// outside the screen leaves nothing behind, and a pixel read off the screen gives 0.
#pragma once

#include <array>
#include <cstdint>

#include "pc98/regs.h"

namespace pc98 {

class Machine;

class GraphicsRom {
public:
    static constexpr int kWidth = 640;
    static constexpr int kBytesPerLine = kWidth / 8;
    static constexpr uint16_t kEntryTable = 0x0006;  // 4 bytes an entry, 17 entries
    static constexpr int kEntries = 17;              // A0h..AFh, then CEh

    void attach(Machine& m);

    // ---- state the display reads
    int height() const { return height_; }          // 200 or 400 lines
    // 12-bit colour (green bits 8-11, red 4-7, blue 0-3) of each of the 16 colour codes.
    const std::array<uint16_t, 16>& palette() const { return palette_; }
    static const std::array<uint16_t, 16>& default_palette();

    // ---- pixels, in device coordinates
    uint8_t pixel(int x, int y) const;
    void set_pixel(int x, int y, uint8_t colour);  // ignored off the screen
    bool on_screen(int x, int y) const { return x >= 0 && x < kWidth && y >= 0 && y < height_; }
    // The view port the ROM clips to (device corners, inclusive).
    struct View { int x1, y1, x2, y2; };
    const View& view() const { return view_; }

private:
    // The routines, each reading its block at DS:BX; AX is the result.
    void init(Regs& r);        // A0h
    void screen(Regs& r);      // A1h
    void view_port(Regs& r);   // A2h
    void colour(Regs& r);      // A3h
    void palette_entry(Regs& r);  // A4h
    void clear(Regs& r);       // A5h
    void pset(Regs& r);        // A6h
    void line(Regs& r);        // A7h
    void circle(Regs& r);      // A8h
    void paint(Regs& r);       // A9h
    void get(Regs& r);         // ABh
    void put(Regs& r);         // ACh
    void point(Regs& r);       // AFh
    void unused(Regs& r);      // AAh, ADh, AEh, CEh

    uint8_t block8(const Regs& r, int index) const;
    uint16_t block16(const Regs& r, int index) const;
    void charge_pixels(int64_t n);

    Machine* m_ = nullptr;
    int height_ = 400;
    View view_{0, 0, 639, 399};
    std::array<uint16_t, 16> palette_{};
};

}  // namespace pc98
