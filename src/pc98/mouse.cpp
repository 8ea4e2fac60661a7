#include "pc98/mouse.h"

#include "pc98/machine.h"

namespace pc98 {

void Mouse::attach(Machine& m) { m_ = &m; }

}  // namespace pc98

namespace pc98 {
void Mouse::move_to(int x, int y) { x_ = x; y_ = y; }
void Mouse::set_button(bool, bool) {}
}  // namespace pc98
