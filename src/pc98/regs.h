// The register file a native routine (ROM, BIOS, DOS, or a program handler) sees.
#pragma once

#include <cstdint>

namespace pc98 {

// Holds 16-bit registers and a carry flag, all zero at first, and derives the byte halves from the
// words on each call, so a half and its word can't disagree.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
    uint16_t es = 0, cs = 0, ss = 0, ds = 0;
    bool carry = false;

    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    // The mask keeps AL while v replaces the high byte: with ax 1234h, set_ah(56h) gives 5634h.
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
    void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
};

// Equality compares segment and offset separately, so 1000h:0010h and 1001h:0000h differ here
// although both name linear address 10010h.
struct FarAddr {
    uint16_t seg = 0;
    uint16_t off = 0;
    friend bool operator==(const FarAddr&, const FarAddr&) = default;
};

}  // namespace pc98
