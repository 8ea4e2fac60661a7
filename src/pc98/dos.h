// MS-DOS of the stand-in, int 21h, and the C runtime pieces the program uses that stand on it
// (open, creat, close). Drives are host folders; no DOS path leaves its drive's folder.
#pragma once

#include <cstdint>
#include <string>

#include "pc98/regs.h"

namespace pc98 {

class Machine;

class Dos {
public:
    void attach(Machine& m);
    void int21(Regs& r);

    // The C runtime's low-level files. Return a DOS handle or -1 with `last_error()` set.
    int open(const std::string& path, int flags);
    int creat(const std::string& path, int mode);
    int close(int handle);
    int last_error() const { return last_error_; }

private:
    Machine* m_ = nullptr;
    int last_error_ = 0;
};

}  // namespace pc98
