#include "pc98/graphics_rom.h"

#include <algorithm>

#include "pc98/machine.h"

namespace pc98 {

namespace {

constexpr uint32_t kPlaneBase[4] = {linear(map::kPlaneB, 0), linear(map::kPlaneR, 0),
                                    linear(map::kPlaneG, 0), linear(map::kPlaneE, 0)};
constexpr uint32_t kPlaneBytes = 32000;  // 640 x 400 at one bit a pixel
constexpr uint16_t kRoutineBase = 0x0100;

}  // namespace

const std::array<uint16_t, 16>& GraphicsRom::default_palette() {
    // Codes 0-7 are the eight digital colours at full intensity; 8-15 the ROM's darker set.
    static const std::array<uint16_t, 16> p = {0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F,
                                               0xFF0, 0xFFF, 0x777, 0x00A, 0x0A0, 0x0AA,
                                               0xA00, 0xA0A, 0xAA0, 0xAAA};
    return p;
}

void GraphicsRom::attach(Machine& m) {
    m_ = &m;
    palette_ = default_palette();
    using Routine = void (GraphicsRom::*)(Regs&);
    static constexpr Routine routines[kEntries] = {
        &GraphicsRom::init,   &GraphicsRom::screen, &GraphicsRom::view_port,
        &GraphicsRom::colour, &GraphicsRom::palette_entry, &GraphicsRom::clear,
        &GraphicsRom::pset,   &GraphicsRom::line,   &GraphicsRom::circle,
        &GraphicsRom::paint,  &GraphicsRom::unused, &GraphicsRom::get,
        &GraphicsRom::put,    &GraphicsRom::unused, &GraphicsRom::unused,
        &GraphicsRom::point,  &GraphicsRom::unused};
    static const char* names[kEntries] = {"LIO init", "LIO screen", "LIO view", "LIO colour",
                                          "LIO palette", "LIO clear", "LIO pset", "LIO line",
                                          "LIO circle", "LIO paint", "LIO AAh", "LIO get",
                                          "LIO put", "LIO ADh", "LIO AEh", "LIO point",
                                          "LIO CEh"};
    for (int i = 0; i < kEntries; ++i) {
        uint16_t off = uint16_t(kRoutineBase + 8 * i);
        Routine fn = routines[i];
        m.place_native({map::kLioRomSeg, off}, names[i], CostClass::Lio,
                       [this, fn](Regs& r) { (this->*fn)(r); });
        uint16_t entry = uint16_t(kEntryTable + 4 * i);
        m.memory().write16(map::kLioRomSeg, entry, off);
        m.memory().write16(map::kLioRomSeg, uint16_t(entry + 2), 0);
    }
}

uint8_t GraphicsRom::block8(const Regs& r, int index) const {
    return m_->memory().read8(r.ds, uint16_t(r.bx + index));
}

uint16_t GraphicsRom::block16(const Regs& r, int index) const {
    return m_->memory().read16(r.ds, uint16_t(r.bx + index));
}

void GraphicsRom::charge_pixels(int64_t n) { m_->add_cost(n * m_->costs().lio_pixel_ns); }

uint8_t GraphicsRom::pixel(int x, int y) const {
    if (!on_screen(x, y)) return 0;
    const uint8_t* mem = m_->memory().raw();
    uint32_t off = uint32_t(y * kBytesPerLine + (x >> 3));
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    uint8_t c = 0;
    for (int p = 0; p < 4; ++p)
        if (mem[kPlaneBase[p] + off] & bit) c = uint8_t(c | (1 << p));
    return c;
}

void GraphicsRom::set_pixel(int x, int y, uint8_t colour) {
    if (!on_screen(x, y)) return;
    uint8_t* mem = m_->memory().raw();
    uint32_t off = uint32_t(y * kBytesPerLine + (x >> 3));
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    for (int p = 0; p < 4; ++p) {
        uint8_t& b = mem[kPlaneBase[p] + off];
        b = (colour >> p) & 1 ? uint8_t(b | bit) : uint8_t(b & ~bit);
    }
}

// A0h: the screen as the ROM starts it: 640 x 400, the whole screen as view port, the
// default palette. The planes keep what they hold.
void GraphicsRom::init(Regs& r) {
    height_ = 400;
    view_ = {0, 0, kWidth - 1, height_ - 1};
    palette_ = default_palette();
    r.ax = 0;
}

// A5h: every pixel of the screen to colour code 0.
void GraphicsRom::clear(Regs& r) {
    uint8_t* mem = m_->memory().raw();
    uint32_t bytes = uint32_t(height_ * kBytesPerLine);
    for (uint32_t base : kPlaneBase) std::fill(mem + base, mem + base + bytes, uint8_t{0});
    // The ROM clears a byte at a time: eight pixels for the price of about half of one.
    charge_pixels(bytes / 2);
    r.ax = 0;
}

// A6h: bytes 0-1 x, 2-3 y, 4 colour code.
void GraphicsRom::pset(Regs& r) {
    int x = int16_t(block16(r, 0));
    int y = int16_t(block16(r, 2));
    if (x >= view_.x1 && x <= view_.x2 && y >= view_.y1 && y <= view_.y2)
        set_pixel(x, y, block8(r, 4));
    charge_pixels(1);
    r.ax = 0;
}

// AFh: bytes 0-1 x, 2-3 y; AL = the colour code there, 0 off the screen.
void GraphicsRom::point(Regs& r) {
    int x = int16_t(block16(r, 0));
    int y = int16_t(block16(r, 2));
    r.ax = pixel(x, y);
    charge_pixels(1);
}

// The routines the drawing layer fills in.
void GraphicsRom::screen(Regs& r) { r.ax = 0; }
void GraphicsRom::view_port(Regs& r) { r.ax = 0; }
void GraphicsRom::colour(Regs& r) { r.ax = 0; }
void GraphicsRom::palette_entry(Regs& r) { r.ax = 0; }
void GraphicsRom::line(Regs& r) { r.ax = 0; }
void GraphicsRom::circle(Regs& r) { r.ax = 0; }
void GraphicsRom::paint(Regs& r) { r.ax = 0; }
void GraphicsRom::get(Regs& r) { r.ax = 0; }
void GraphicsRom::put(Regs& r) { r.ax = 0; }
void GraphicsRom::unused(Regs& r) { r.ax = 0; }

}  // namespace pc98
