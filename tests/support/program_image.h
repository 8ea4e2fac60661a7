// The program's data that lives in the machine's memory: today only the return-at-once byte
// that vector C5h points at. A DOS program is loaded afresh into every machine it runs on; a
// test or benchmark that runs it again on a new machine in the same process loads it afresh
// with this, before the program's lio_init.
#pragma once

#include "gfx/lio_gate.h"

namespace testing_support {

inline void load_program_afresh() { prog::lio_hook_off = 0; }

}  // namespace testing_support
