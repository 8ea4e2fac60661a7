/*
 * Draws the machine's frame, scaled to its place, and the notices' text in an SDL window.
 * make_presenter() picks the way: into the window's surface on X11, or through an SDL renderer
 * elsewhere and as the fallback. In both classes present() brings only changed rows up to date and
 * relies on the picture already there, while redraw() builds all of it and has to follow a resize
 * or a change of scaling. Places come from lay_out(), worked out from the size in pixels and the
 * current scaling.
 */
#include "host/window/presenter.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/window/overlay.h"
#include "host/window/x11_presenter.h"

namespace host {

namespace {

// Straight into the window's surface, each run of changed rows one rectangle for the server.
class SurfacePresenter : public Presenter {
public:
    SurfacePresenter(SDL_Window* window, const Scaling& scaling)
        : window_(window), scaling_(scaling) {}

    // False when the window's surface is not the 32-bit RGB the frame is in.
    bool take_surface() {
        surface_ = SDL_GetWindowSurface(window_);
        // Pixels are written as plain 32-bit words with red in bits 16 to 23, so any other layout
        // would show wrong colours or overrun the rows.
        if (!surface_ || surface_->format->BytesPerPixel != 4 ||
            surface_->format->Rmask != 0xFF0000 || surface_->format->Gmask != 0xFF00 ||
            surface_->format->Bmask != 0xFF) {
            surface_ = nullptr;
            return false;
        }
        layout_ = lay_out(surface_->w, surface_->h, scaling_);
        scaler_.forget();
        return true;
    }

    void present(const pc98::Frame& frame, const pc98::FrameRows& rows) override {
        // Taken here only when there is none, as after set_scaling(); a resize is picked up by
        // redraw().
        if (!surface_ && !take_surface()) return;
        bands_.clear();
        const FrameRect& r = layout_.frame;
        for_each_run(rows, [&](int top, int bottom) {
            const PlaceScaler::Band b =
                scaler_.draw_changed(frame, top, bottom, r, pixels(), pitch_px());
            // The ends are exclusive: left 10 and right 50 make a rectangle 40 wide. A run that
            // touched no pixels adds no rectangle.
            if (b.last > b.first && b.right > b.left)
                bands_.push_back(SDL_Rect{b.left, b.first, b.right - b.left, b.last - b.first});
        });
        if (!bands_.empty())
            SDL_UpdateWindowSurfaceRects(window_, bands_.data(), int(bands_.size()));
    }

    void redraw(const pc98::Frame& frame) override {
        // SDL invalidates the old surface when the window changes size, so it is fetched anew
        // before any pixel is written.
        if (!take_surface()) return;  // a resize replaces the surface
        // Clears the borders and the strip too, which is why the notice is drawn again after the
        // frame.
        SDL_FillRect(surface_, nullptr, 0);
        scaler_.draw(frame, 0, pc98::kFrameHeight, layout_.frame, pixels(), pitch_px());
        draw_notice(pixels(), pitch_px(), layout_, notice_);
        SDL_UpdateWindowSurface(window_);
    }

    FramePoint to_frame(double px, double py) const override {
        return window_to_frame(window_, scaling_, px, py);
    }

    Layout layout() const override {
        // Before the first drawing and after set_scaling() there is no surface, so the places are
        // worked out from the window's size.
        if (surface_) return layout_;
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        return lay_out(w, h, scaling_);
    }

    void notice(std::string_view text) override {
        // Kept before any early return, so that redraw() can draw it later even if nothing can be
        // drawn now.
        notice_ = text;
        if (!surface_ && !take_surface()) return;
        const FrameRect& s = layout_.strip;
        if (s.h <= 0) return;
        draw_notice(pixels(), pitch_px(), layout_, notice_);
        const SDL_Rect band{s.x, s.y, s.w, s.h};
        SDL_UpdateWindowSurfaceRects(window_, &band, 1);
    }

    void set_scaling(const Scaling& scaling) override {
        scaling_ = scaling;
        surface_ = nullptr;  // taken again, and the layout with it
    }

private:
    uint32_t* pixels() const { return static_cast<uint32_t*>(surface_->pixels); }
    // SDL gives the pitch in bytes and the scaler takes pixels: 2560 bytes are 640 pixels. It can
    // be more than the surface's width, so rows must be stepped by it.
    int pitch_px() const { return surface_->pitch / 4; }

    // Not owned: the window has to outlive the presenter.
    SDL_Window* window_;
    Scaling scaling_;
    PlaceScaler scaler_;
    // Belongs to SDL and the window, so it is never freed here.
    SDL_Surface* surface_ = nullptr;
    Layout layout_{};  // the frame's and the notices' places on the surface
    std::string notice_;
    // A member so that its storage is reused from frame to frame.
    std::vector<SDL_Rect> bands_;
};

// Through an SDL renderer: the changed rows into a streaming texture, scaled on presenting;
// between whole multiples the area scaler draws them at their size first, into a texture that
// is copied one to one.
class RendererPresenter : public Presenter {
public:
    RendererPresenter(SDL_Window* window, const Scaling& scaling)
        : window_(window), scaling_(scaling) {}
    ~RendererPresenter() override {
        // Textures go before the renderer, because destroying the renderer frees its textures and
        // would leave these pointers dangling.
        if (strip_) SDL_DestroyTexture(strip_);
        if (scaled_) SDL_DestroyTexture(scaled_);
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
    }

    // Has to succeed before any other method is called. After a failure the destructor still frees
    // whatever was made.
    bool open() {
        // No vsync: presenting must never hold up the machine; the frame loop paces it.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        // ARGB8888 is what the renderers take without converting; the frame's zero alpha byte
        // does not matter with blending off.
        texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              pc98::kFrameWidth, pc98::kFrameHeight);
        if (!texture_) return false;
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        return true;
    }

    void present(const pc98::Frame& frame, const pc98::FrameRows& rows) override {
        const FrameRect r = place();
        // Changed rows can only be added to a scaled texture of the right size. When it is missing
        // or the place has changed size, the whole frame is drawn instead, which also makes the
        // texture.
        if (!whole_multiple(r) && !fit_scaled(r)) return redraw(frame);
        for_each_run(rows, [&](int top, int bottom) {
            if (whole_multiple(r)) {
                SDL_Rect band{0, top, pc98::kFrameWidth, bottom - top};
                // The source starts at the band's first row: for top = 10, 10 * kFrameWidth pixels
                // into the frame. The pitch after it is in bytes.
                SDL_UpdateTexture(texture_, &band, frame.data() + size_t(top) * pc98::kFrameWidth,
                                  pc98::kFrameWidth * int(sizeof(uint32_t)));
                return;
            }
            // The texture holds the frame alone, so drawing starts at 0, 0; the place's x and y
            // come in only in show().
            const FrameRect at{0, 0, r.w, r.h};
            RowSpan span = scaler_.draw(frame, top, bottom, at, buffer_.data(), r.w);
            // The band is in rows of the scaled picture, as the scaler returns them, not in the
            // frame's rows top to bottom.
            SDL_Rect band{0, span.first, r.w, span.last - span.first};
            if (band.h > 0)
                SDL_UpdateTexture(scaled_, &band, buffer_.data() + size_t(span.first) * size_t(r.w),
                                  r.w * int(sizeof(uint32_t)));
        });
        show(r);
    }

    void redraw(const pc98::Frame& frame) override {
        const FrameRect r = place();
        // Made again here so that the strip follows a new window size.
        make_strip();
        // Only the texture in use is filled; the other keeps an old picture. Going from one to the
        // other therefore needs a redraw(), not a present().
        if (whole_multiple(r)) {
            SDL_UpdateTexture(texture_, nullptr, frame.data(),
                              pc98::kFrameWidth * int(sizeof(uint32_t)));
        } else {
            make_scaled(r);
            // Nothing is shown then. fit_scaled() stays false without a texture, so the next frame
            // tries again.
            if (!scaled_) return;
            scaler_.draw(frame, 0, pc98::kFrameHeight, {0, 0, r.w, r.h}, buffer_.data(), r.w);
            SDL_UpdateTexture(scaled_, nullptr, buffer_.data(), r.w * int(sizeof(uint32_t)));
        }
        show(r);
    }

    FramePoint to_frame(double px, double py) const override {
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetRendererOutputSize(renderer_, &dw, &dh);
        // The mouse is given in window units and the layout in pixels, which differ on a high-DPI
        // display: a 640 wide window may have 1280 pixels across. Both sizes go in for the
        // conversion.
        return frame_point(lay_out(dw, dh, scaling_).frame, ww, wh, dw, dh, px, py);
    }

    Layout layout() const override {
        int dw = 0, dh = 0;
        SDL_GetRendererOutputSize(renderer_, &dw, &dh);
        return lay_out(dw, dh, scaling_);
    }

    void notice(std::string_view text) override {
        notice_ = text;
        if (!shown_) return;  // drawn with the first frame
        make_strip();
        show(place());
    }

    // Draws nothing: the place is worked out anew on each call. The caller has to ask for a whole
    // redraw, as SdlWindow does by setting whole_.
    void set_scaling(const Scaling& scaling) override { scaling_ = scaling; }

private:
    FrameRect place() const { return layout().frame; }

    // The notices' strip drawn into a texture of its own, copied to its place with each show.
    void make_strip() {
        Layout l = layout();
        strip_at_ = l.strip;
        // With strip_at_ already set to the empty strip, show() leaves out an old texture that is
        // still around.
        if (l.strip.h <= 0) return;
        if (!strip_ || strip_w_ != l.strip.w || strip_h_ != l.strip.h) {
            if (strip_) SDL_DestroyTexture(strip_);
            strip_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, l.strip.w, l.strip.h);
            if (strip_) SDL_SetTextureBlendMode(strip_, SDL_BLENDMODE_NONE);
            strip_w_ = l.strip.w;
            strip_h_ = l.strip.h;
        }
        if (!strip_) return;
        // Zeroed each time, so that a short notice leaves nothing of a longer one before it.
        strip_buffer_.assign(size_t(l.strip.w) * size_t(l.strip.h), 0);
        // Only this copy of the layout moves to the origin, as the buffer holds just the strip;
        // strip_at_ keeps the place in the window.
        l.strip.x = l.strip.y = 0;
        draw_notice(strip_buffer_.data(), l.strip.w, l, notice_);
        SDL_UpdateTexture(strip_, nullptr, strip_buffer_.data(), l.strip.w * int(sizeof(uint32_t)));
    }

    // The scaled texture is the size of the frame's place.
    bool fit_scaled(const FrameRect& r) const {
        return scaled_ && scaled_w_ == r.w && scaled_h_ == r.h;
    }
    void make_scaled(const FrameRect& r) {
        if (fit_scaled(r)) return;
        if (scaled_) SDL_DestroyTexture(scaled_);
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, r.w, r.h);
        if (scaled_) SDL_SetTextureBlendMode(scaled_, SDL_BLENDMODE_NONE);
        scaled_w_ = r.w;
        scaled_h_ = r.h;
        buffer_.assign(size_t(r.w) * size_t(r.h), 0);
    }

    void show(const FrameRect& r) {
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        // The back buffer's contents are undefined after a present, so the borders, frame and
        // strip are put together afresh each time, however few rows changed.
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, whole_multiple(r) ? texture_ : scaled_, nullptr, &dst);
        // The sizes have to match, or SDL would stretch the text to fit the place.
        if (strip_ && strip_at_.h > 0 && strip_w_ == strip_at_.w && strip_h_ == strip_at_.h) {
            const SDL_Rect at{strip_at_.x, strip_at_.y, strip_at_.w, strip_at_.h};
            SDL_RenderCopy(renderer_, strip_, nullptr, &at);
        }
        SDL_RenderPresent(renderer_);
        shown_ = true;
    }

    SDL_Window* window_;
    Scaling scaling_;
    PlaceScaler scaler_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* scaled_ = nullptr;  // between whole multiples: the frame at its place's size
    int scaled_w_ = 0, scaled_h_ = 0;
    std::vector<uint32_t> buffer_;
    SDL_Texture* strip_ = nullptr;  // the notices' strip
    int strip_w_ = 0, strip_h_ = 0;
    FrameRect strip_at_{0, 0, 0, 0};
    std::vector<uint32_t> strip_buffer_;
    std::string notice_;
    bool shown_ = false;  // a frame has been shown: the textures hold a picture
};

}  // namespace

// Works without a renderer, taking the drawable size from the window itself.
FramePoint window_to_frame(SDL_Window* window, const Scaling& scaling, double px, double py) {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetWindowSizeInPixels(window, &dw, &dh);
    return frame_point(lay_out(dw, dh, scaling).frame, ww, wh, dw, dh, px, py);
}

std::unique_ptr<Presenter> make_presenter(SDL_Window* window, const Scaling& scaling) {
    const char* driver = SDL_GetCurrentVideoDriver();
    // Setting SEISENDA_RENDERER to anything, even to nothing, skips the X11 ways and goes straight
    // to the renderer.
    if (driver && !std::strcmp(driver, "x11") && !std::getenv("SEISENDA_RENDERER")) {
#ifdef SEISENDA_X11_SHM
        if (auto shared = make_x11_presenter(window, scaling)) return shared;
#endif
        // The surface straight through X11's shared memory, not through an OpenGL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        auto surface = std::make_unique<SurfacePresenter>(window, scaling);
        // A surface that is missing or in another format is no failure yet: the renderer is tried
        // next.
        if (surface->take_surface()) return surface;
    }
    auto renderer = std::make_unique<RendererPresenter>(window, scaling);
    if (renderer->open()) return renderer;
    std::fprintf(
        stderr,
        "seisenda: cannot draw in the window (%s); use --headless to run without a window\n",
        SDL_GetError());
    // Null tells the caller that no way of drawing worked; SdlWindow::open() then fails.
    return nullptr;
}

}  // namespace host
