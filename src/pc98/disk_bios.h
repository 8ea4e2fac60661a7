// The disk BIOS, int 1Bh: function 04h senses a drive.
#pragma once

#include <cstdint>

namespace pc98 {

class Machine;

class DiskBios {
public:
    void attach(Machine& m);

private:
    Machine* m_ = nullptr;
};

}  // namespace pc98
