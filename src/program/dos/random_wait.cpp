#include "dos/random_wait.h"

#include "machine/keyboard.h"
#include "machine/services.h"

namespace prog {

void rnd_init() {
    int32_t t = svc::time(nullptr);
    svc::srand(uint16_t(t & 0xFF));
}

int16_t rnd(int16_t n) {
    if (n < 1) return -1;
    int r = svc::rand();
    return int16_t(r % n + 1);
}

void wait_sec(uint16_t n) {
    int32_t t0 = svc::time(nullptr);
    int32_t d;
    do {
        kb_flush();
        // The difference wraps as the 32-bit count does, rather than overflow.
        d = int32_t(uint32_t(svc::time(nullptr)) - uint32_t(t0));
    } while (d < int32_t(n));  // a negative d (the clock set back) keeps waiting
}

}  // namespace prog
