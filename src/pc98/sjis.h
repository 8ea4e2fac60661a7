// Shift-JIS to JIS X 0208, by arithmetic: the console stores JIS codes in the text screen.
#pragma once

#include <cstdint>
#include <optional>

namespace pc98 {

// The two bytes of a JIS X 0208 character: row and cell, each plus 20h (21h..7Eh).
struct JisCode {
    uint8_t j1;
    uint8_t j2;
    friend bool operator==(const JisCode&, const JisCode&) = default;
};

// A first byte of a double-byte character: 81h-9Fh or E0h-EFh.
constexpr bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
// A second byte: 40h-7Eh or 80h-FCh.
constexpr bool is_sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The JIS code of a lead and trail byte; nothing when the pair is not a double-byte character.
std::optional<JisCode> sjis_to_jis(uint8_t lead, uint8_t trail);

}  // namespace pc98
