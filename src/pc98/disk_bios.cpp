#include "pc98/disk_bios.h"

#include "pc98/host_files.h"
#include "pc98/machine.h"

namespace pc98 {

void DiskBios::attach(Machine& m, const Dos& dos) {
    dos_ = &dos;
    m.set_vector(0x1B, m.add_system_native("disk BIOS", CostClass::Bios,
                                           Machine::native<&DiskBios::int1b>(), this));
}

uint8_t DiskBios::sense(uint8_t unit) const {
    // The high bits of AL name the device type on a real machine; only the unit counts here.
    int drive = unit & 0x0F;
    const Drives& drives = dos_->drives();
    if (drive > 3 || !drives.mounted(drive)) return kNoDrive;
    host_files::Space vfs;
    if (host_files::space(drives.root_fd(drive), vfs) && vfs.read_only) return kWriteProtected;
    return kReady;
}

void DiskBios::int1b(Regs& r) {
    switch (r.ah() & 0x0F) {
        case 0x04: {  // sense
            uint8_t status = sense(r.al());
            r.set_ah(status);
            r.carry = status == kNoDrive;
            break;
        }
        default: break;
    }
}

}  // namespace pc98
