// The window's own keys, and when the pointer hides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/window/window_keys.h"

namespace {

using host::WindowKey;

TEST(WindowKeys, HotKeysAreTheWindowsUnlessThePlayerBoundThem) {
    struct Case {
        SDL_Scancode sc;
        WindowKey key;
    };
    const host::KeyMap plain;
    for (Case c :
         {Case{SDL_SCANCODE_PAUSE, WindowKey::Pause}, Case{SDL_SCANCODE_F9, WindowKey::Pause},
          Case{SDL_SCANCODE_F10, WindowKey::Mute}, Case{SDL_SCANCODE_F11, WindowKey::Fullscreen},
          Case{SDL_SCANCODE_F12, WindowKey::Screenshot}, Case{SDL_SCANCODE_F8, WindowKey::Scale},
          Case{SDL_SCANCODE_F7, WindowKey::None}, Case{SDL_SCANCODE_ESCAPE, WindowKey::None},
          Case{SDL_SCANCODE_TAB, WindowKey::None}})
        EXPECT_EQ(host::window_key(c.sc, plain), c.key) << int(c.sc);
    // An entry in the map is enough to take a key from the window, whatever it is bound to. Each
    // key counts by itself: with F9 taken, the Pause key still pauses.
    host::KeyMap bound;
    bound.bind(SDL_SCANCODE_F9, 0x6A);           // the game's f9 again
    bound.bind(SDL_SCANCODE_F12, std::nullopt);  // even bound to nothing: the player's
    EXPECT_EQ(host::window_key(SDL_SCANCODE_F9, bound), WindowKey::None);
    EXPECT_EQ(host::window_key(SDL_SCANCODE_F12, bound), WindowKey::None);
    EXPECT_EQ(host::window_key(SDL_SCANCODE_PAUSE, bound), WindowKey::Pause);
}

TEST(WindowKeys, F8GoesThroughTheScaleModesAndSaysWhichItIs) {
    using host::ScaleMode;
    using host::Scaling;
    // Without a multiple asked for: fit and whole multiple in turn; with one, it is the third.
    Scaling s{ScaleMode::Fit, 1, true};
    // Each result is fed into the next call, so starting from Fit the four steps give Integer,
    // Fit, Integer, Fit. The 0 passed along stands for no multiple asked for.
    std::vector<ScaleMode> seen;
    for (int i = 0; i < 4; ++i) seen.push_back((s = host::next_scaling(s, 0)).mode);
    EXPECT_EQ(seen, (std::vector<ScaleMode>{ScaleMode::Integer, ScaleMode::Fit, ScaleMode::Integer,
                                            ScaleMode::Fit}));
    EXPECT_TRUE(s.four_three) << "the aspect stays";
    // With 3 asked for, the round has three stops and ends where it began. The multiple has to be
    // 3 again after passing through the two modes that do not use it.
    s = {ScaleMode::Multiple, 3, false};
    seen.clear();
    for (int i = 0; i < 3; ++i) seen.push_back((s = host::next_scaling(s, 3)).mode);
    EXPECT_EQ(seen,
              (std::vector<ScaleMode>{ScaleMode::Fit, ScaleMode::Integer, ScaleMode::Multiple}));
    EXPECT_EQ(s.multiple, 3);

    struct Case {
        Scaling s;
        int shown;
        const char* want;
    };
    // `shown` is the scale actually in use, which may be smaller than the one asked for: 3x asked
    // and 1x shown gives the "does not fit" wording. Fit names no number at all.
    const Case cases[] = {
        {{ScaleMode::Fit, 1, false}, 1, "Scale: fit, as large as the window allows"},
        {{ScaleMode::Integer, 1, false}, 2, "Scale: whole multiple, 2x"},
        {{ScaleMode::Multiple, 3, false}, 3, "Scale: 3x"},
        {{ScaleMode::Multiple, 3, false}, 1, "Scale: 3x does not fit, 1x instead"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::scale_notice(c.s, c.shown),
                  std::string(c.want) + " \u2014 F8 for the next");
}

TEST(WindowKeys, ThePointerHidesInFullScreenAndAfterTwoStillSeconds) {
    host::PointerIdle p;
    const int64_t s = 1'000'000'000;
    // The limit is inclusive: moved at 10 s, the pointer is still there one nanosecond before 12 s
    // and gone at 12 s exactly. In full screen it is hidden even at the instant of the movement.
    p.moved(10 * s);
    EXPECT_FALSE(p.hidden(10 * s, false));
    EXPECT_FALSE(p.hidden(12 * s - 1, false));
    EXPECT_TRUE(p.hidden(12 * s, false));
    EXPECT_TRUE(p.hidden(10 * s, true));
    // A new movement starts the count again, so at 14 s only one still second has passed and the
    // pointer is back.
    p.moved(13 * s);
    EXPECT_FALSE(p.hidden(14 * s, false));
}

// The state key's press in time: alone it rewinds once held 150 ms, and a slot's digit makes
// it a save or a load that never rewinds, however slowly the chord is pressed (a rewind
// already begun is undone, and letting go does not play on from where it got to).
TEST(StateKeyPress, AChordWithADigitNeverRewindsHoweverSlowlyPressed) {
    using host::StateKeyPress;
    constexpr int64_t ms = 1'000'000;
    struct Case {
        const char* what;
        int64_t digit_ms;  // -1: none
        int64_t up_ms;
        bool rewound;   // the rewind began before the digit
        bool undo;      // the digit undoes it
        bool plays_on;  // letting go ends a rewind
    };
    const Case cases[] = {
        {"alone", -1, 1000, true, false, true},
        {"let go before the rewind", -1, 100, false, false, false},
        {"a quick chord", 50, 300, false, false, false},
        {"a slow chord", 400, 600, true, true, false},
        {"a very slow chord", 5000, 5100, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateKeyPress p;
        EXPECT_EQ(p.rewind_due(), StateKeyPress::kNone) << "not held";
        p.down(1000 * ms);
        EXPECT_TRUE(p.held());
        EXPECT_EQ(p.rewind_due(), 1000 * ms + StateKeyPress::kRewindAfterNs);
        // The window begins the rewind at its first look at or after the time due.
        const int64_t next = c.digit_ms >= 0 ? c.digit_ms : c.up_ms;
        bool rewound = false;
        if (1000 * ms + next * ms >= p.rewind_due()) {
            p.rewind_begun();
            rewound = true;
            EXPECT_EQ(p.rewind_due(), StateKeyPress::kNone) << "begun once";
        }
        EXPECT_EQ(rewound, c.rewound);
        if (c.digit_ms >= 0) {
            EXPECT_EQ(p.chord(), c.undo);
            EXPECT_EQ(p.rewind_due(), StateKeyPress::kNone) << "a chord: no rewind after it";
            EXPECT_FALSE(p.chord()) << "a second digit has nothing to undo";
        }
        EXPECT_EQ(p.up(), c.plays_on);
        EXPECT_FALSE(p.held());
        EXPECT_EQ(p.rewind_due(), StateKeyPress::kNone);
    }
    // Without a rewind to begin the press says so once, and never rewinds.
    StateKeyPress p;
    p.down(0);
    p.no_rewind();
    EXPECT_EQ(p.rewind_due(), StateKeyPress::kNone);
    EXPECT_FALSE(p.up());
}

TEST(WindowKeys, F10SaysWhatItDidOrThatThereIsNoSound) {
    EXPECT_EQ(host::sound_notice(true, ""), "Sound off \u2014 press F10 to turn it on");
    EXPECT_EQ(host::sound_notice(false, ""), "Sound on");
    for (bool muted : {true, false}) {
        EXPECT_EQ(host::sound_notice(muted, "no audio device (dsp: no such device)"),
                  "No sound: no audio device (dsp: no such device)");
        EXPECT_EQ(host::sound_notice(muted, "the run was started with --mute"),
                  "No sound: the run was started with --mute");
    }
}

}  // namespace
