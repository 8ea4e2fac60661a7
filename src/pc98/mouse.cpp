#include "pc98/mouse.h"

#include "pc98/machine.h"

namespace pc98 {

void Mouse::attach(Machine& m) { m_ = &m; }

}  // namespace pc98
