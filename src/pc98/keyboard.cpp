#include "pc98/keyboard.h"

#include "pc98/machine.h"

namespace pc98 {

void Keyboard::attach(Machine& m) { m_ = &m; }
uint8_t Keyboard::group(uint8_t) { return 0; }
void Keyboard::key_down(uint8_t) {}
void Keyboard::key_up(uint8_t) {}
void Keyboard::release_all() {}
void Keyboard::type(uint8_t) {}
void Keyboard::flush() {}
bool Keyboard::has_char() const { return false; }
int Keyboard::take_char() { return -1; }

}  // namespace pc98
