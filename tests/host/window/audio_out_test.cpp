// The SDL audio device as the window opens it: without one, a single line says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/window/sdl_audio.h"

namespace {

TEST(AudioOut, NoDeviceIsOneLineWithoutAlsasOwnNoise) {
    // ALSA asked for a card that is not there prints its errors as it looks.
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::setenv("ALSA_CARD", "seisenda-no-such-card", 1);
    testing::internal::CaptureStderr();
    bool opened;
    {
        host::AudioOut audio;
        opened = audio.open();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (opened) GTEST_SKIP() << "this machine found a device anyway";
    EXPECT_EQ(err.rfind("seisenda: no audio", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

}  // namespace
