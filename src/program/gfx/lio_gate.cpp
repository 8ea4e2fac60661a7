/*
 * Connects the program to the graphics ROM: lio_init claims the work area, points the interrupt
 * vectors at the ROM's routines and initialises it. After that, callers write parameters into the
 * work segment and lio_call raises the interrupt. The register sets and segments are shared
 * globals.
 */
#include "gfx/lio_gate.h"

#include "gfx/lio.h"

namespace prog {

svc::far_ptr lio_work;
uint16_t lio_work_seg;
uint16_t lio_data_seg;
svc::REGS lio_in_regs;
svc::REGS lio_out_regs;
svc::SREGS lio_seg_regs;
int16_t gr_last_x, gr_last_y;
uint16_t lio_hook_off;

namespace {

void set_vector_direct(int n, uint16_t off, uint16_t seg) {
    // A vector is four bytes, offset then segment: A7h has its offset at 0:029Ch and its segment
    // at 0:029Eh.
    svc::poke(0, uint16_t(n * 4), off);
    svc::poke(0, uint16_t(n * 4 + 2), seg);
}

}  // namespace

int16_t lio_init() {
    svc::far_ptr block = svc::farmalloc(LIO_WORK_BYTES);
    if (block.is_null()) return -1;

    svc::segread(&lio_seg_regs);
    // Saved now because lio_call replaces lio_seg_regs.ds with the work segment.
    lio_data_seg = lio_seg_regs.ds;

    lio_work = block;
    lio_work_seg = uint16_t(block.seg + (block.off >> 4));

    for (int i = 0; i < LIO_ENTRIES; ++i) {
        // The table supplies only offsets: entry 7, at 0022h, serves A7h.
        uint16_t entry = svc::peek(LIO_ROM_SEG, uint16_t(LIO_ENTRY_TABLE + 4 * i));
        set_vector_direct(LIO_INIT + i, entry, LIO_ROM_SEG);
    }
    set_vector_direct(LIO_CE, svc::peek(LIO_ROM_SEG, LIO_CE_ENTRY), LIO_ROM_SEG);

    // The byte is the program's static data: placed once, kept for the rest of the run.
    if (lio_hook_off == 0) {
        lio_hook_off = svc::near_alloc(1);
        svc::pokeb(svc::data_segment(), lio_hook_off, 0xCF);
    }
    set_vector_direct(LIO_HOOK, lio_hook_off, lio_data_seg);

    lio_call(LIO_INIT);
    gr_last_x = 0;
    gr_last_y = 0;
    return 1;
}

void lio_set_byte(int16_t index, int16_t value) {
    svc::pokeb(lio_work_seg, uint16_t(index), uint8_t(value));
}

void lio_set_word(int16_t index, int16_t value) {
    // Two byte writes, low byte first, so an odd index such as 21 works.
    svc::pokeb(lio_work_seg, uint16_t(index), uint8_t(value));
    svc::pokeb(lio_work_seg, uint16_t(index + 1), uint8_t(uint16_t(value) >> 8));
}

void LioBlock::store() const {
    svc::far_store({uint16_t(first_), lio_work_seg}, words_, uint16_t(size_));
}

int16_t lio_call(int16_t n) {
    // The ROM finds its parameters at DS:BX, the start of the work segment.
    lio_in_regs.x.bx = 0;
    lio_seg_regs.ds = lio_work_seg;
    svc::int86x(n, &lio_in_regs, &lio_out_regs, &lio_seg_regs);
    return int16_t(lio_out_regs.x.ax);
}

}  // namespace prog
