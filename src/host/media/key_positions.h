// The host keyboard onto the PC-9801 key matrix by physical position, for every host: keys
// are named by their USB HID usage (keyboard page), which is what SDL's scancodes are and
// what a browser's KeyboardEvent.code names. One table holds the places; the window and the
// page both look keys up in it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace host {

// The PC-9801 key code (group * 8 + bit) at the place of the host key with this usage;
// nothing for a key with no PC-9801 counterpart and for the hosts' own keys (F11, F12).
std::optional<uint8_t> pc98_key_at(uint16_t usage);

// The usage of a browser's KeyboardEvent.code ("KeyA", "ArrowLeft", "IntlYen"); nothing for
// a code of a key the PC-9801 has no place for.
std::optional<uint16_t> usage_of_code(std::string_view code);

// A host key by its name in a settings file's [keys] section, in any letter case: SDL's name
// for it ("Left", "Left Shift", "Keypad 4", "F9", "Q"), or a browser's KeyboardEvent.code
// ("ArrowLeft", "ShiftLeft", "IntlYen") for a key with a PC-9801 place. Nothing for a name
// that is neither.
std::optional<uint16_t> usage_named(std::string_view name);

// Every SDL-style name usage_named knows, with its usage (which SDL's scancode for the name
// equals).
struct KeyName {
    uint16_t usage;
    const char* name;
};
std::span<const KeyName> key_names();

// The control character a key types into the DOS type-ahead buffer beside the printable text
// the host gives: Return (either one) CR, Backspace BS, Tab HT, Escape ESC.
std::optional<uint8_t> control_char_at(uint16_t usage);

// The host keyboard as the player set it: the places above, with the settings file's [keys]
// lines over them. A host key the player bound is theirs even when it is one of the hosts'
// own keys; a key bound to nothing is off the matrix.
class KeyMap {
public:
    KeyMap();
    void bind(uint16_t usage, std::optional<uint8_t> code);
    std::optional<uint8_t> operator[](uint16_t usage) const;
    bool bound(uint16_t usage) const;  // the player bound this key

private:
    std::array<uint8_t, 256> code_;
    std::array<bool, 256> bound_{};
};

// Which host keys are down, so that two host keys on one PC-9801 key (both shifts, both
// Return keys) release it only when the last of them goes up, and host auto-repeat presses
// nothing twice.
class HostKeys {
public:
    HostKeys() = default;
    explicit HostKeys(const KeyMap& map) : map_(map) {}

    // The PC-9801 key that went down now, if any.
    std::optional<uint8_t> press(uint16_t usage);
    // The PC-9801 key that went up now, if any.
    std::optional<uint8_t> release(uint16_t usage);
    // Every PC-9801 key still held, all forgotten (the host lost the keyboard).
    std::vector<uint8_t> release_all();
    // A PC-9801 key held or let go by something other than a host key (a gamepad's button),
    // counted with the host keys on it: the key goes up when the last holder lets go.
    std::optional<uint8_t> hold(uint8_t code);
    std::optional<uint8_t> let_go(uint8_t code);

    // What it holds, field by field through `io` (a state's writer, or its reader, which
    // refuses a flag other than 0 or 1); the key map is the host's, not the state's.
    template <typename Io, typename Self>
    static void state_fields(Io& io, Self& keys) {
        for (auto& d : keys.down_) io.flag(d, "host key held");
        for (auto& h : keys.holders_) io.number(h, uint8_t(0), uint8_t(255), "key holders");
    }

private:
    KeyMap map_;
    std::array<bool, 256> down_{};        // per usage
    std::array<uint8_t, 256> holders_{};  // per PC-9801 code: host keys holding it
};

}  // namespace host
