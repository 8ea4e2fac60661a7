// A powered-on machine with the graphics bound and the 640 x 200 screen set up as the game
// sets it, the console's bytes captured, and the notes the beeper was given read back from
// the tone counter loads in the trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "game/game.h"
#include "gfx/lio_gate.h"
#include "gfx/view.h"
#include "machine/beeper.h"
#include "machine/timer.h"
#include "support/machine_fixture.h"

namespace game_test {

constexpr uint16_t kToneCounter = 0x3FDB;

// Key codes: group * 8 + bit.
constexpr uint8_t kEsc = 0x00, kKey1 = 0x01, kReturn = 0x1C, kSpace = 0x34;
constexpr uint8_t kUp = 0x3A, kLeft = 0x3B, kRight = 0x3C, kDown = 0x3D;

class GameFixture : public testing_support::MachineFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        // The program's state as a fresh start has it, also when cases share a process.
        prog::game = {};
        set_ticks(0);
        ASSERT_EQ(prog::lio_init(), 1);
        prog::gr_screen(0, 0, 0, 1);
        learn_notes();
        m->console().set_byte_tap([this](uint8_t b) { console.push_back(char(b)); });
        events.clear();
    }

    // A game in play as the set-up leaves it, with the ball at (320, 150) heading up-right.
    void start_in_play() {
        prog::game = {};
        prog::game.hiscore = 100;
        prog::game.paddle_y = 190;
        prog::game.bar_y = 135;
        prog::game.move_period = 7;
        prog::game.move_count = 1;
        prog::game.ball_x = 320;
        prog::game.ball_y = 150;
        prog::game.ball_dx = 1;
        prog::game.ball_dy = -1;
    }

    // The tone counter loads since the last clear, as notes (0 for the silence divisor);
    // a divisor no note gives shows as -1.
    std::vector<int> notes() const {
        std::vector<int> out;
        std::vector<uint8_t> bytes;
        for (const auto& [port, value] : port_writes())
            if (port == kToneCounter) bytes.push_back(value);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            uint16_t d = uint16_t(bytes[i] | bytes[i + 1] << 8);
            auto it = note_of_divisor.find(d);
            out.push_back(it == note_of_divisor.end() ? -1 : it->second);
        }
        return out;
    }
    // The same without the silences.
    std::vector<int> sounded_notes() const {
        std::vector<int> out;
        for (int n : notes())
            if (n != 0) out.push_back(n);
        return out;
    }

    void set_ticks(uint32_t t) {
        prog::tick_count[0] = uint16_t(t);
        prog::tick_count[1] = uint16_t(t >> 16);
    }
    uint32_t ticks() const {
        return uint32_t(prog::tick_count[0]) | uint32_t(prog::tick_count[1]) << 16;
    }

    uint8_t pixel(int x, int y) const { return m->lio().pixel(x, y); }
    // How many pixels of row y from x1 to x2 have colour c.
    int count_in_row(int y, int x1, int x2, uint8_t c) const {
        int n = 0;
        for (int x = x1; x <= x2; ++x) n += pixel(x, y) == c;
        return n;
    }

    // Key presses and releases at virtual times, played by the machine's host hook.
    struct KeyEvent {
        double t;  // seconds from power-on
        uint8_t code;
        bool down;
    };
    void script_keys(std::vector<KeyEvent> script) {
        key_script = std::move(script);
        key_next = 0;
        m->set_host_hook([this] { play_keys(); },
                         seconds_ns(key_script.empty() ? 0 : key_script[0].t));
    }

    static int64_t seconds_ns(double s) { return int64_t(s * 1e9); }

    std::string console;

private:
    void play_keys() {
        while (key_next < key_script.size() && seconds_ns(key_script[key_next].t) <= m->now_ns()) {
            const KeyEvent& e = key_script[key_next++];
            if (e.down) m->keyboard().key_down(e.code);
            else m->keyboard().key_up(e.code);
        }
        if (key_next < key_script.size()) m->set_host_deadline(seconds_ns(key_script[key_next].t));
    }
    std::vector<KeyEvent> key_script;
    size_t key_next = 0;

    // Which divisor each note loads, learnt from the beeper itself.
    void learn_notes() {
        for (int n = 36; n >= 0; --n) {
            events.clear();
            prog::bz_note(int16_t(n));
            std::vector<uint8_t> bytes;
            for (const auto& [port, value] : port_writes())
                if (port == kToneCounter) bytes.push_back(value);
            if (bytes.size() == 2) note_of_divisor[uint16_t(bytes[0] | bytes[1] << 8)] = n;
        }
    }
    std::map<uint16_t, int> note_of_divisor;
};

// The score line as the program writes it (after its placing and colouring).
inline std::string score_line(unsigned score, unsigned hiscore) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "SCORE %05u0    HISCORE %05u0", score, hiscore);
    return buf;
}

inline size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

}  // namespace game_test
