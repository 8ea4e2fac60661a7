// The stand-in PC-9801's memory map: the 20-bit address of a segment:offset, and where the
// program, the screens and the ROMs live. The machine, its display tracking and the hosts
// take every address from here.
#pragma once

#include <cstdint>

#include "pc98/display.h"

namespace pc98 {

constexpr uint32_t kMemorySize = 1u << 20;

// 20-bit linear address of seg:off; addresses past 1 MiB wrap, as on an 8086.
constexpr uint32_t linear(uint16_t seg, uint16_t off) {
    return ((uint32_t{seg} << 4) + off) & (kMemorySize - 1);
}

// Where things live in this machine's memory.
namespace map {
constexpr uint16_t kProgramCodeSeg = 0x0800;  // program's code: its interrupt handlers' stubs
constexpr uint16_t kProgramDataSeg = 0x1800;  // program's DS = SS = ES, 64 KiB
constexpr uint16_t kFarHeapSeg = 0x2800;      // free memory up to the text screen at A000h
constexpr uint16_t kFarHeapEnd = 0xA000;
constexpr uint16_t kTextCodeSeg = 0xA000;  // text screen: one code word a cell
constexpr uint16_t kTextAttrSeg = 0xA200;  // text screen: one attribute word a cell
constexpr uint16_t kPlaneB = 0xA800;
constexpr uint16_t kPlaneR = 0xB000;
constexpr uint16_t kPlaneG = 0xB800;
constexpr uint16_t kPlaneE = 0xE000;
constexpr uint16_t kLioRomSeg = 0xF990;   // graphics ROM (LIO) with its entry table at 0006h
constexpr uint16_t kBiosRomSeg = 0xFD80;  // the machine's BIOS stubs
}  // namespace map

// The graphics planes' first bytes as linear addresses, in the order of a colour code's bits:
// bit 0 the blue plane, bit 1 red, bit 2 green, bit 3 the fourth (E) plane of the 16-colour
// boards. Everything that reads or writes the planes takes them from here.
constexpr uint32_t kPlaneAddress[4] = {linear(map::kPlaneB, 0), linear(map::kPlaneR, 0),
                                       linear(map::kPlaneG, 0), linear(map::kPlaneE, 0)};
// One plane's bytes: 80 a line (the screen's 640 pixels at one bit each), the screen's 400
// lines in either line mode.
constexpr uint32_t kPlaneLineBytes = kFrameWidth / 8;
constexpr uint32_t kPlaneBytes = kPlaneLineBytes * kFrameHeight;

}  // namespace pc98
