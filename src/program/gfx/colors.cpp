#include "gfx/colors.h"

#include "gfx/lio.h"
#include "gfx/lio_gate.h"

namespace prog {

// Preset 0 gives each entry its own number: in the ROM's eight-colour mode a value 0-7 is a
// digital colour code, so this preset shows the eight colours as the ROM starts them.
const uint16_t gr_preset0[8] = {0, 1, 2, 3, 4, 5, 6, 7};
// Green, red and blue nibbles: the eight colours at full intensity.
const uint16_t gr_preset1[8] = {0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF};
// The same eight, then grey and the seven at two thirds of full intensity.
const uint16_t gr_preset2[16] = {0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
                                 0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA};

void gr_color1(int16_t a, int16_t b, int16_t c) {
    lio_set_byte(1, b);
    lio_set_byte(2, 0);
    lio_set_byte(3, a);
    lio_set_byte(4, c);
    lio_call(LIO_COLOR1);
}

void gr_color2(int16_t index, int16_t value) {
    lio_set_byte(0, index);
    lio_set_byte(1, value);
    lio_set_byte(2, int16_t(uint16_t(value) >> 8));
    lio_call(LIO_COLOR2);
}

int16_t gr_palette_preset(int16_t n) {
    switch (n) {
        case 0:
            for (int16_t i = 0; i < 8; ++i) gr_color2(i, int16_t(gr_preset0[i]));
            return 1;
        case 1:
            for (int16_t i = 0; i < 8; ++i) gr_color2(i, int16_t(gr_preset1[i]));
            return 1;
        case 2:
            for (int16_t i = 0; i < 16; ++i) gr_color2(i, int16_t(gr_preset2[i]));
            return 1;
        default: return -1;
    }
}

}  // namespace prog
