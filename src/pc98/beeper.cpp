#include "pc98/beeper.h"

#include "pc98/machine.h"

namespace pc98 {

void Beeper::attach(Machine& m) { m_ = &m; }
void Beeper::set_on(bool on) { on_ = on; }
void Beeper::bell() {}

}  // namespace pc98
