// Host keys by name, as the settings file's [keys] section gives them: SDL's names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// A host key by SDL's name for it ("Left", "Left Shift", "Keypad 4", "F9"), in any letter
// case, as its USB HID usage; nothing for a name SDL does not know (or when SDL's library
// cannot be loaded).
std::optional<uint16_t> host_key_named(const std::string& name);

}  // namespace host
