/*
 * Makes outside text printable by cutting first and escaping after, so the limit counts input
 * bytes and escapes can lengthen the result.
 */
#include "host/base/message_text.h"

namespace host {

std::string shown(std::string_view value, size_t most) {
    if (most == SIZE_MAX) most = kShownNameBytes;
    bool cut = value.size() > most && most >= 3;
    if (cut) {
        // A limit of 80 keeps at most 77 bytes, fewer when the first dropped byte would split a
        // character.
        size_t keep = most - 3;
        while (keep > 0 && (uint8_t(value[keep]) & 0xC0) == 0x80) --keep;  // a continuation byte
        value = value.substr(0, keep);
    }
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : value) {
        uint8_t b = uint8_t(ch);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        } else {
            out += ch;
        }
    }
    if (cut) out += "...";
    return out;
}

}  // namespace host
