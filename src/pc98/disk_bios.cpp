#include "pc98/disk_bios.h"

#include "pc98/machine.h"

namespace pc98 {

void DiskBios::attach(Machine& m) { m_ = &m; }

}  // namespace pc98
