// What each machine service costs in virtual time. This table is the one place the speed of
// the stand-in machine is set: the game's play loop is unpaced, so these numbers decide how
// fast the paddle moves. They are calibrated so that a held cursor key takes the paddle across
// the field in about 1.2 s (and with SPACE in about 0.2 s), as on a period machine.
#pragma once

#include <cstdint>

namespace pc98 {

struct CostTable {
    int64_t bios_call_ns = 50'000;     // int 18h, 1Bh, 33h and the like
    int64_t dos_call_ns = 150'000;     // int 21h
    int64_t lio_call_ns = 400'000;     // one graphics ROM routine, before its pixels
    int64_t lio_pixel_ns = 3'000;      // each pixel the graphics ROM touches
    int64_t iret_hook_ns = 5'000;      // an interrupt whose vector points at a bare IRET
    int64_t irq_entry_ns = 10'000;     // taking a hardware interrupt
    int64_t port_io_ns = 2'000;        // one IN or OUT
    int64_t cli_sti_ns = 200;          // CLI or STI
    int64_t memory_access_ns = 500;    // a far peek or poke by the program
    int64_t runtime_call_ns = 10'000;  // time(), rand(), farmalloc(), open() and the like
    int64_t console_byte_ns = 60'000;  // each byte the console writes to the text screen
};

inline constexpr CostTable kDefaultCosts{};

}  // namespace pc98
