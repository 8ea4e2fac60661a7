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

// Two lead-byte ranges for two meanings.
// The first byte of a JIS X 0208 character, as the console and the character ROM know them:
// 81h-9Fh or E0h-EFh (rows 1-94; E0h-EFh reach rows 63-94, and nothing of JIS lies past EFh).
constexpr bool is_jis_lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
}
// The first byte of a double-byte character as DOS takes it in names and paths: its table on
// this machine is 81h-9Fh and E0h-FCh (the user-defined area F0h-FCh included), so a name's
// bytes group into characters the same way whatever glyphs exist.
constexpr bool is_dos_lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// A second byte, the same for both: 40h-7Eh or 80h-FCh. Nothing else follows a lead byte in
// one character ('\\' 5Ch does, '/' 2Fh and NUL never do).
constexpr bool is_sjis_trail(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The JIS code of a lead and trail byte; nothing when the pair is not a double-byte character.
std::optional<JisCode> sjis_to_jis(uint8_t lead, uint8_t trail);

}  // namespace pc98
