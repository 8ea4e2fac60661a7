// The window's picture: the composed frame drawn into an SDL window, behind one interface
// (the SDL ways in sdl_presenter.cpp, the shared image in x11_presenter).
//
// Two ways to the screen. On X11, where SDL's window sizes are pixels, the changed rows are
// scaled on the CPU and only those go to the X server, which keeps the process nearly idle
// even where OpenGL is a software rasteriser: from an image shared with the server
// (x11_presenter.h), or where it cannot share memory, through the window's own surface.
// Elsewhere (Wayland, other systems, HiDPI scaling) an SDL renderer, which scales to the
// drawable size.
#pragma once

#include <memory>
#include <string_view>

#include "host/media/letterbox.h"
#include "pc98/frame.h"

struct SDL_Window;

namespace host {

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows the rows of `frame` that changed.
    virtual void present(const pc98::Frame& frame, const pc98::FrameRows& rows) = 0;
    // Shows the whole frame again, bars included (the window was uncovered, resized, made
    // full screen).
    virtual void redraw(const pc98::Frame& frame) = 0;
    // A window point (in window points) in the 640 x 400 space.
    virtual FramePoint to_frame(double px, double py) const = 0;
    // Where the picture and the notices' strip are in the window as it is now.
    virtual Layout layout() const = 0;
    // The line shown in the notices' strip (empty: none), drawn now and with every redraw.
    virtual void notice(std::string_view text) = 0;
    // Places the frame by `scaling` from the next redraw on.
    virtual void set_scaling(const Scaling& scaling) = 0;
};

// The presenter for `window` (which must outlive it), placing the frame as `scaling` says:
// the shared image or the surface on X11 unless SEISENDA_RENDERER is set, else a renderer.
// Both draw whole multiples nearest neighbour and anything between with the area scaler.
// Null (with a message on stderr) when neither can draw in the window.
std::unique_ptr<Presenter> make_presenter(SDL_Window* window, const Scaling& scaling = {});

// A window point in the 640 x 400 space, for a presenter that draws in the window's own
// pixels with the frame placed as `scaling` says.
FramePoint window_to_frame(SDL_Window* window, const Scaling& scaling, double px, double py);

}  // namespace host
