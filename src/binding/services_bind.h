// Which stand-in machine the program's services talk to. Only the host and the tests use
// this; the program never does.
#pragma once

namespace pc98 {
class Machine;
}

namespace svc {

void bind(pc98::Machine* machine);
pc98::Machine* bound_machine();

}  // namespace svc
