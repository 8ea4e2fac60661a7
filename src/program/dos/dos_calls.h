// Small DOS and disk BIOS utility calls.
#pragma once

#include <cstdint>

namespace prog {

int16_t sign(int16_t v);
void swap_int(int16_t* a, int16_t* b);
uint32_t dos_free_space(int16_t drive);  // 0 current, 1 A:, 2 B:, 3 C:; 0xFFFFFFFF rejected
int16_t drive_sense(int16_t d);          // 2, 1 or 0 from the sense status; -1 rejected
void dos_break_off();
void dos_vector5_off();
int16_t dos_set_time(int16_t h, int16_t m, int16_t s);
void dos_get_time(int16_t* h, int16_t* m, int16_t* s);
int16_t dos_set_date(int16_t y, int16_t mo, int16_t d);
void dos_get_date(int16_t* y, int16_t* mo, int16_t* d, int16_t* wd);
int16_t dos_find_first(uint16_t pattern, int16_t attr);  // pattern: offset in the data segment

}  // namespace prog
