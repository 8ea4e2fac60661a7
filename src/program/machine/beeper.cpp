// The beeper's notes: a divisor from the note table into the tone counter, and the beeper
// switched through the keyboard BIOS.
#include "machine/beeper.h"

#include "machine/services.h"
#include "machine/timer.h"

namespace prog {

// A, A sharp, B, C, C sharp, D, D sharp, E, F, F sharp, (3185: between F sharp and G),
// G sharp; the same for both clock families.
const uint16_t note_divisors[12] = {5585, 5274, 4975, 4699, 4436, 4187,
                                    3951, 3729, 3521, 3321, 3185, 2957};

namespace {

constexpr uint16_t kToneCounter = 0x3FDB;
constexpr uint16_t kSilence1_9968MHz = 998;   // 3E6h: about 2000 Hz
constexpr uint16_t kSilence2_4576MHz = 1229;  // 4CDh: about 2000 Hz

void crt_bios(uint8_t function) {
    svc::REGS r{};
    r.h.ah = function;
    svc::int86(0x18, &r, &r);
}

void load_tone(uint16_t d) {
    svc::outportb(kToneCounter, uint8_t(d & 0xFF));
    svc::outportb(kToneCounter, uint8_t(d >> 8));
}

}  // namespace

int16_t bz_ctl(int16_t kind) {
    switch (kind) {
        case 0: crt_bios(0x18); return 1;
        case 1: svc::putchar(7); return 1;
        case 2: crt_bios(0x17); return 1;
        default: return -1;
    }
}

int16_t bz_note(int16_t n) {
    uint16_t note = uint16_t(n);
    if (note > 36) {
        bz_ctl(0);
        return 1;
    }
    if (note == 0) {
        uint8_t kind = clock_kind();
        load_tone((kind == 2 || kind == 3) ? kSilence1_9968MHz : kSilence2_4576MHz);
        bz_ctl(0);
        return 1;
    }
    unsigned i = (note - 1u) % 12u;
    unsigned q = (note - 1u) / 12u;
    load_tone(uint16_t(note_divisors[i] / (q + 1u)));
    bz_ctl(2);
    return 1;
}

}  // namespace prog
