// The disk BIOS, int 1Bh: function 04h senses a drive. The units 0 to 3 are the DOS drives
// A: to D:, that is the host folders mounted there.
#pragma once

#include <cstdint>

#include "pc98/regs.h"

namespace pc98 {

class Dos;
class Machine;

class DiskBios {
public:
    // Sense statuses in AH (the high four bits tell what is there).
    static constexpr uint8_t kReady = 0x60;           // a mounted, writable folder
    static constexpr uint8_t kWriteProtected = 0x10;  // a folder on a read-only file system
    static constexpr uint8_t kNoDrive = 0x00;         // nothing mounted there

    // The units are `dos`'s drives.
    void attach(Machine& m, const Dos& dos);
    void int1b(Regs& r);
    uint8_t sense(uint8_t unit) const;

private:
    const Dos* dos_ = nullptr;
};

}  // namespace pc98
