// The mouse driver, int 33h, in a 640 x 400 space.
#pragma once

#include <cstdint>

namespace pc98 {

class Machine;

class Mouse {
public:
    void attach(Machine& m);

private:
    Machine* m_ = nullptr;
};

}  // namespace pc98
