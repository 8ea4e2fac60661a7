#include "pc98/sjis.h"

namespace pc98 {

std::optional<JisCode> sjis_to_jis(uint8_t lead, uint8_t trail) {
    if (!is_jis_lead(lead) || !is_sjis_trail(trail)) return std::nullopt;
    // Each lead byte covers two JIS rows: trail bytes up to 9Eh the odd row, above it the even.
    int b = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;
    int row, cell;
    if (trail <= 0x9E) {
        row = 2 * b + 1;
        cell = trail < 0x7F ? trail - 0x3F : trail - 0x40;
    } else {
        row = 2 * b + 2;
        cell = trail - 0x9E;
    }
    return JisCode{uint8_t(row + 0x20), uint8_t(cell + 0x20)};
}

}  // namespace pc98
