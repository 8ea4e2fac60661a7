// What a gamepad reaches of the PC-9801's keyboard, one table for the window's game
// controllers and the frontend core's RetroPad: the d-pad and the left stick are Left and
// Right, A is RETURN, B and Back ESC, X and the shoulders SPACE (held with a direction for
// speed). Start is no key: it pauses. Buttons are named as SDL names a pad's (the Xbox
// layout: A the bottom face button, B the right, X the left), and the RetroPad's are matched to
// them by place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc98/key_names.h"

namespace host {

enum class PadControl : uint8_t {
    DpadLeft,
    DpadRight,
    StickLeft,
    StickRight,
    A,
    B,
    Back,
    X,
    LeftShoulder,
    RightShoulder,
};
constexpr int kPadControls = 10;

struct PadKey {
    PadControl control;
    const char* name;  // the control as the help names it
    uint8_t code;      // the PC-9801 key it holds
};

// In PadControl's order.
inline constexpr PadKey kPadKeys[kPadControls] = {
    {PadControl::DpadLeft, "d-pad", pc98::key("LEFT")},
    {PadControl::DpadRight, "d-pad", pc98::key("RIGHT")},
    {PadControl::StickLeft, "left stick", pc98::key("LEFT")},
    {PadControl::StickRight, "left stick", pc98::key("RIGHT")},
    {PadControl::A, "A", pc98::key("RETURN")},
    {PadControl::B, "B", pc98::key("ESC")},
    {PadControl::Back, "Back", pc98::key("ESC")},
    {PadControl::X, "X", pc98::key("SPACE")},
    {PadControl::LeftShoulder, "shoulders", pc98::key("SPACE")},
    {PadControl::RightShoulder, "shoulders", pc98::key("SPACE")},
};
static_assert([] {
    for (int i = 0; i < kPadControls; ++i)
        if (int(kPadKeys[i].control) != i) return false;
    return true;
}());

// The key a control holds.
constexpr uint8_t pad_key(PadControl c) { return kPadKeys[size_t(c)].code; }

// The left stick counts as pushed left or right past kStickPush, and as back once inside
// kStickLetGo, so that a stick resting near the line does not chatter.
constexpr int kStickPush = 16000, kStickLetGo = 12000;

// The help's lines for the table: the controls that hold the same keys, then those keys
// ("  d-pad, left stick  Left and Right"), a line each.
std::string gamepad_help();

}  // namespace host
