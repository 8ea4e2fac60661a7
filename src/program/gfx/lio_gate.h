// The program's binding to the graphics ROM: the work area with its parameter block, the
// vectors, and the call gate every graphics operation goes through.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

#include "machine/services.h"

namespace prog {

extern svc::far_ptr lio_work;         // the 5120-byte work area, from the far heap
extern uint16_t lio_work_seg;         // its paragraph: DS of every LIO call
extern uint16_t lio_data_seg;         // the program's data segment, captured by lio_init
extern svc::REGS lio_in_regs;         // AX..DI into every call; only BX is ever written (0)
extern svc::REGS lio_out_regs;        // AX..DI and the carry flag after every call
extern svc::SREGS lio_seg_regs;       // ES, CS, SS, DS
extern int16_t gr_last_x, gr_last_y;  // last point, logical units
// The one-byte return-from-interrupt (CFh) that vector C5h points at, in the program's data;
// 0 until lio_init places it (a data offset is never 0).
extern uint16_t lio_hook_off;

// 1 when the binding is ready, -1 when the work area cannot be had (nothing changed then).
int16_t lio_init();
// Parameter block stores: the low byte of value at index; value as two bytes at index.
void lio_set_byte(int16_t index, int16_t value);
void lio_set_word(int16_t index, int16_t value);
// A run of parameter block bytes assembled in the program's own memory, then stored into
// the work area with one far_store: the same stores, in the same order, as the lio_set_byte
// and lio_set_word calls it stands for. The bytes must follow one another, each set once.
// They are gathered into 8-byte words (in memory order, as the machine is little-endian), so
// that a block built by constant stores is a few register operations and its copy reads back
// whole words that were stored whole.
class LioBlock {
public:
    // Inline everywhere: where a block is built its layout is known, and only inline does the
    // building fold into a few register operations.
    [[gnu::always_inline]] void byte(int16_t index, int16_t value) {
        put(index, uint8_t(value), 1);
    }
    [[gnu::always_inline]] void word(int16_t index, int16_t value) {
        put(index, uint16_t(value), 2);
    }
    void store() const;

private:
    // `bytes` bytes of v, low byte first; a word's high byte may fall in the next word.
    [[gnu::always_inline]] void put(int16_t index, uint16_t v, int16_t bytes) {
        if (size_ == 0) first_ = index;
        assert(index == first_ + size_ && size_ + bytes <= int16_t(sizeof words_) &&
               "a block's bytes follow one another");
        const int shift = size_ % 8 * 8;
        words_[size_ / 8] |= uint64_t(v) << shift;
        if (shift + bytes * 8 > 64) words_[size_ / 8 + 1] |= uint64_t(v) >> (64 - shift);
        size_ = int16_t(size_ + bytes);
    }

    uint64_t words_[3] = {};
    int16_t first_ = 0;
    int16_t size_ = 0;
};
static_assert(std::endian::native == std::endian::little, "LioBlock's words are in memory order");

// Issues LIO interrupt n; returns the AX the ROM returned.
int16_t lio_call(int16_t n);

}  // namespace prog
