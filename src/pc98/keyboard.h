// The keyboard: the key matrix the BIOS senses by group, and DOS's type-ahead buffer.
#pragma once

#include <cstdint>

namespace pc98 {

class Machine;

class Keyboard {
public:
    static constexpr int kGroups = 17;  // groups 0..16 can be sensed

    void attach(Machine& m);

    // The BIOS's sense of one group: a bit per held key.
    uint8_t group(uint8_t g);

    // Host side.
    void key_down(uint8_t code);
    void key_up(uint8_t code);
    void release_all();
    void type(uint8_t ch);

    // DOS side.
    void flush();
    bool has_char() const;
    int take_char();  // -1 when nothing waits

private:
    Machine* m_ = nullptr;
};

}  // namespace pc98
