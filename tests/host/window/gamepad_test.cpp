// Gamepads through SDL's virtual joystick: no device is needed, and SDL's own game
// controller layer turns the virtual pad's buttons and axes into the events the window gets.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <vector>

#include "host/window/sdl_gamepad.h"

namespace {

using host::KeyChange;

constexpr uint8_t kEsc = 0x00, kReturn = 0x1C, kSpace = 0x34, kLeft = 0x3B, kRight = 0x3C;

class Gamepad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        pads_ = std::make_unique<host::Gamepads>();
        attach();
    }
    void TearDown() override {
        if (joystick_) SDL_JoystickClose(joystick_);
        pads_.reset();
        SDL_Quit();
    }

    // A virtual pad with a controller's buttons and axes, in SDL's own order; SDL maps it as
    // a game controller.
    void attach() {
        device_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                            SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(device_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        pump();
        ASSERT_EQ(pads_->connected(), 1u);
    }

    // Lets SDL turn what was set into events, and hands them to the gamepads.
    std::vector<KeyChange> pump() {
        std::vector<KeyChange> changes;
        SDL_JoystickUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e)) pads_->handle(e, keys_, changes, pause_);
        return changes;
    }

    std::vector<KeyChange> button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
        return pump();
    }
    std::vector<KeyChange> stick(int16_t x) {
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTX, x);
        return pump();
    }

    std::unique_ptr<host::Gamepads> pads_;
    host::HostKeys keys_;
    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    bool pause_ = false;
};

using Changes = std::vector<KeyChange>;

TEST_F(Gamepad, ButtonsReachTheirKeys) {
    struct Case {
        SDL_GameControllerButton button;
        uint8_t code;
    };
    for (Case c :
         {Case{SDL_CONTROLLER_BUTTON_DPAD_LEFT, kLeft},
          Case{SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kRight}, Case{SDL_CONTROLLER_BUTTON_A, kReturn},
          Case{SDL_CONTROLLER_BUTTON_B, kEsc}, Case{SDL_CONTROLLER_BUTTON_BACK, kEsc},
          Case{SDL_CONTROLLER_BUTTON_X, kSpace}, Case{SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kSpace},
          Case{SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kSpace}}) {
        SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
        EXPECT_EQ(button(c.button, true), (Changes{{c.code, true}}));
        EXPECT_EQ(button(c.button, false), (Changes{{c.code, false}}));
    }
    EXPECT_TRUE(button(SDL_CONTROLLER_BUTTON_Y, true).empty());  // nothing of the game's
    EXPECT_FALSE(pause_);
}

TEST_F(Gamepad, StartAsksForAPause) {
    EXPECT_TRUE(button(SDL_CONTROLLER_BUTTON_START, true).empty());
    EXPECT_TRUE(pause_);
    pause_ = false;
    button(SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_FALSE(pause_);  // the release asks for nothing
}

TEST_F(Gamepad, TheStickPushesPastAThresholdAndComesBackInsideALowerOne) {
    EXPECT_TRUE(stick(-10000).empty());  // resting slightly off
    EXPECT_EQ(stick(-20000), (Changes{{kLeft, true}}));
    EXPECT_TRUE(stick(-14000).empty());  // between: still held
    EXPECT_EQ(stick(-11000), (Changes{{kLeft, false}}));
    EXPECT_EQ(stick(32767), (Changes{{kRight, true}}));
    EXPECT_EQ(stick(-32768), (Changes{{kRight, false}, {kLeft, true}}));  // straight across
    EXPECT_EQ(stick(0), (Changes{{kLeft, false}}));
}

TEST_F(Gamepad, KeysHeldTwiceGoUpWithTheLastHolder) {
    // The d-pad and the stick on one key, and the keyboard beside them.
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true), (Changes{{kLeft, true}}));
    EXPECT_TRUE(stick(-30000).empty());
    EXPECT_FALSE(keys_.press(SDL_SCANCODE_LEFT));  // the keyboard's Left: already down
    EXPECT_TRUE(button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false).empty());
    EXPECT_FALSE(keys_.release(SDL_SCANCODE_LEFT));
    EXPECT_EQ(stick(0), (Changes{{kLeft, false}}));
}

TEST_F(Gamepad, UnpluggingLetsGoOfWhatThePadHeldAndPluggingInAgainWorks) {
    button(SDL_CONTROLLER_BUTTON_X, true);
    stick(30000);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(device_), 0);
    const Changes gone = pump();
    EXPECT_EQ(pads_->connected(), 0u);
    EXPECT_EQ(gone, (Changes{{kRight, false}, {kSpace, false}}));
    attach();
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_A, true), (Changes{{kReturn, true}}));
}

TEST_F(Gamepad, AfterFocusLossAHeldButtonCountsAgainOnlyWhenPressedAnew) {
    button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(keys_.release_all(), (std::vector<uint8_t>{kReturn}));
    pads_->forget();
    EXPECT_TRUE(button(SDL_CONTROLLER_BUTTON_A, false).empty());  // no stray release
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_A, true), (Changes{{kReturn, true}}));
}

}  // namespace
