#include "pc98/beeper.h"

#include "pc98/machine.h"

namespace pc98 {

void Beeper::attach(Machine& m) { m_ = &m; }
void Beeper::set_on(bool on) { on_ = on; }
void Beeper::bell() {}
double Beeper::frequency_hz() const { return 0; }
bool Beeper::bell_sounding() const { return false; }
void Beeper::take_events(std::vector<SoundEvent>& out) { (void)out; }

}  // namespace pc98
