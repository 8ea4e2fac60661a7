#include "pc98/console.h"

#include "pc98/machine.h"

namespace pc98 {

void Console::attach(Machine& m) { m_ = &m; }
void Console::write(uint8_t) {}

}  // namespace pc98
