#include "host/media/gamepad.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace host {

namespace {

// A key's name as the help writes it: "RETURN" is Return.
std::string help_name(uint8_t code) {
    std::string s = pc98::key_name(code);
    for (size_t i = 1; i < s.size(); ++i) s[i] = char(std::tolower(uint8_t(s[i])));
    return s;
}

}  // namespace

std::string gamepad_help() {
    // Each control's name with the keys it holds, in the table's order.
    struct Named {
        std::string name;
        std::vector<uint8_t> codes;
    };
    std::vector<Named> controls;
    for (const PadKey& k : kPadKeys) {
        if (controls.empty() || controls.back().name != k.name) controls.push_back({k.name, {}});
        std::vector<uint8_t>& codes = controls.back().codes;
        if (std::find(codes.begin(), codes.end(), k.code) == codes.end()) codes.push_back(k.code);
    }
    // Then the controls that hold the same keys on one line.
    std::vector<Named> lines;
    for (const Named& c : controls) {
        Named* line = nullptr;
        for (Named& l : lines)
            if (l.codes == c.codes) line = &l;
        if (line) line->name += ", " + c.name;
        else lines.push_back(c);
    }
    std::string out;
    for (const Named& l : lines) {
        std::string keys;
        for (uint8_t code : l.codes) keys += (keys.empty() ? "" : " and ") + help_name(code);
        out += "  " + l.name + std::string(l.name.size() < 19 ? 19 - l.name.size() : 1, ' ') +
               keys + "\n";
    }
    return out;
}

}  // namespace host
