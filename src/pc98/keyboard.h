// The keyboard: the key matrix the BIOS senses by group, and DOS's type-ahead buffer.
//
// Key code = group * 8 + bit. The host presses and releases keys by code and types characters;
// the BIOS senses a group (int 18h, AH = 04h) and DOS reads the typed characters. The matrix
// shows only what is held now: a press the program never senses while it is down is lost, as
// on the real keyboard. Keeping a short press visible long enough is the host's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc98 {

class Machine;
class StateReader;
class StateWriter;

class Keyboard {
public:
    static constexpr int kGroups = 17;        // groups 0..16 can be sensed
    static constexpr size_t kTypeAhead = 16;  // characters DOS holds; more are dropped

    void attach(Machine& m);

    // The BIOS's sense of one group: a bit per key held now. 0 for a group past 16.
    uint8_t group(uint8_t g) const;

    // Host side. Codes past the matrix are ignored.
    void key_down(uint8_t code);
    void key_up(uint8_t code);
    void release_all();     // every key up (the window lost the keyboard)
    void type(uint8_t ch);  // a typed character into the type-ahead buffer

    // Whether one key is held now.
    bool held(uint8_t code) const;
    // How often the program has looked at the keyboard (senses and DOS reads): a host can
    // tell a program waiting on the keyboard from one at work.
    uint64_t looks() const { return looks_; }

    // DOS side.
    void flush();
    bool has_char() const { return count_ > 0; }
    size_t chars_waiting() const { return count_; }
    int take_char();  // -1 when nothing waits

    // Its fields into and out of a machine state (machine_state.cpp).
    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    Machine* m_ = nullptr;
    std::array<uint8_t, kGroups> held_{};
    std::array<uint8_t, kTypeAhead> buffer_{};
    size_t head_ = 0;  // the next character to read
    size_t count_ = 0;
    mutable uint64_t looks_ = 0;
};

}  // namespace pc98
