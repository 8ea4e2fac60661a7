/*
 * Turns key names into matrix codes and back, both from kKeys. A lookup takes a 0x number first,
 * then a canonical name, then an alias, which leads back through the canonical names. The reverse
 * table is filled once, before any lookup by code.
 */
#include "pc98/key_names.h"

#include <array>

#include "pc98/keyboard.h"

namespace pc98 {

namespace {

// Other spellings people reach for; they name the same keys.
struct Alias {
    const char* name;
    const char* key;  // the canonical name
};
constexpr Alias kAliases[] = {
    {"ENTER", "RETURN"}, {"ESCAPE", "ESC"},     {"BACKSPACE", "BS"},   {"INSERT", "INS"},
    {"DELETE", "DEL"},   {"CLR", "HOME"},       {"ROLL_UP", "ROLLUP"}, {"ROLL_DOWN", "ROLLDOWN"},
    {"DOT", "PERIOD"},   {"KPPERIOD", "KPDOT"}, {"ALT", "GRPH"},       {"CONTROL", "CTRL"},
};

constexpr int kCodes = Keyboard::kGroups * 8;

// One slot per uint8_t value, so no code can index outside it; slots without a key stay nullptr.
const std::array<const char*, 256> kNameOfCode = [] {
    std::array<const char*, 256> names{};
    for (const KeyEntry& k : kKeys) names[k.code] = k.name;
    return names;
}();

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Only `a` is folded to upper case, so `b` must already be upper case.
bool same_name(std::string_view a, const char* b) {
    std::string_view bv(b);
    if (a.size() != bv.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != bv[i]) return false;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = upper(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<uint8_t> key_code(std::string_view name) {
    if (name.size() >= 3 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        if (name.size() > 4) return std::nullopt;
        int value = 0;
        for (char c : name.substr(2)) {
            int d = hex_digit(c);
            if (d < 0) return std::nullopt;
            value = value * 16 + d;
        }
        // At most two digits get here: 0x87 (135) is the last code accepted, 0x88 (136) is
        // refused.
        if (value >= kCodes) return std::nullopt;
        return uint8_t(value);
    }
    for (const KeyEntry& k : kKeys)
        if (same_name(name, k.name)) return k.code;
    // The recursion ends after one step, as each alias's key is in kKeys.
    for (const Alias& a : kAliases)
        if (same_name(name, a.name)) return key_code(a.key);
    return std::nullopt;
}

const char* key_name(uint8_t code) { return kNameOfCode[code]; }

}  // namespace pc98
