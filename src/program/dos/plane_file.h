// Raw 32000-byte plane images: one bit plane of a 640 x 400 screen, no header.
#pragma once

#include <cstdint>

namespace prog {

int16_t plane_load(uint16_t seg, const char* name);
int16_t plane_save(uint16_t seg, const char* name);

}  // namespace prog
