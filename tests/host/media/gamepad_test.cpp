// The gamepad table that the window's pads and the frontend core's RetroPad both read, as the
// help shows it to the player.
#include "host/media/gamepad.h"

#include <gtest/gtest.h>

namespace {

TEST(GamepadTable, TheHelpGroupsTheControlsThatHoldTheSameKeys) {
    EXPECT_EQ(host::gamepad_help(),
              "  d-pad, left stick  Left and Right\n"
              "  A                  Return\n"
              "  B, Back            Esc\n"
              "  X, shoulders       Space\n");
}

}  // namespace
