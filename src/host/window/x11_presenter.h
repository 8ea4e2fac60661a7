// The window's picture on X11 through shared memory, without a round trip per frame.
//
// SDL's window surface waits for the X server after every update (a full round trip, so the
// main thread blocks twice a frame: there and in the frame loop's sleep). This presenter puts
// the changed rows from a shared-memory image and lets the server say when it has read them
// (a completion event, which arrives long before the next frame); only if the next frame comes
// first does it wait for the server before drawing into the image again.
#pragma once

#include <memory>

#include "host/window/presenter.h"

namespace host {

// Null when the window is not on X11 or the server cannot share memory with this process
// (a remote display); the caller then takes another presenter.
std::unique_ptr<Presenter> make_x11_presenter(SDL_Window* window, const Scaling& scaling);

}  // namespace host
