/*
 * Keeps held keys as bits and typed characters in a ring; neither feeds the other, so key_down()
 * queues no character.
 */
#include "pc98/keyboard.h"

#include "pc98/machine.h"

namespace pc98 {

void Keyboard::attach(Machine& m) { m_ = &m; }

uint8_t Keyboard::group(uint8_t g) const {
    ++looks_;
    return g < kGroups ? held_[g] : 0;
}

void Keyboard::key_down(uint8_t code) {
    if (code >= kGroups * 8) return;
    // Code 0x1C sets bit 4 of group 3.
    uint8_t bit = uint8_t(1u << (code & 7));
    held_[code >> 3] |= bit;
}

void Keyboard::key_up(uint8_t code) {
    if (code >= kGroups * 8) return;
    held_[code >> 3] &= uint8_t(~(1u << (code & 7)));
}

void Keyboard::release_all() { held_.fill(0); }

bool Keyboard::held(uint8_t code) const {
    return code < kGroups * 8 && (held_[code >> 3] >> (code & 7) & 1);
}

void Keyboard::type(uint8_t ch) {
    if (count_ == kTypeAhead) return;  // DOS's buffer is full: the character is lost
    // The write wraps: head_ 14 with count_ 3 stores in slot 1.
    buffer_[(head_ + count_) % kTypeAhead] = ch;
    ++count_;
}

void Keyboard::flush() {
    head_ = 0;
    count_ = 0;
}

int Keyboard::take_char() {
    // An empty read counts too, so a polling program shows in looks().
    ++looks_;
    if (count_ == 0) return -1;
    uint8_t ch = buffer_[head_];
    head_ = (head_ + 1) % kTypeAhead;
    --count_;
    return ch;
}

}  // namespace pc98
