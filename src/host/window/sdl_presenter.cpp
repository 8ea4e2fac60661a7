#include "host/window/sdl_presenter.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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
        if (!surface_ || surface_->format->BytesPerPixel != 4 ||
            surface_->format->Rmask != 0xFF0000 || surface_->format->Gmask != 0xFF00 ||
            surface_->format->Bmask != 0xFF) {
            surface_ = nullptr;
            return false;
        }
        rect_ = place_frame(surface_->w, surface_->h, scaling_);
        return true;
    }

    void present(const Frame& frame, const FrameRows& rows) override {
        if (!surface_ && !take_surface()) return;
        bands_.clear();
        for_each_run(rows, [&](int top, int bottom) {
            RowSpan span = scaler_.draw(frame, top, bottom, rect_, pixels(), pitch_px());
            if (span.last > span.first)
                bands_.push_back(SDL_Rect{rect_.x, span.first, rect_.w, span.last - span.first});
        });
        if (!bands_.empty())
            SDL_UpdateWindowSurfaceRects(window_, bands_.data(), int(bands_.size()));
    }

    void redraw(const Frame& frame) override {
        if (!take_surface()) return;  // a resize replaces the surface
        SDL_FillRect(surface_, nullptr, 0);
        scaler_.draw(frame, 0, kFrameHeight, rect_, pixels(), pitch_px());
        SDL_UpdateWindowSurface(window_);
    }

    FramePoint to_frame(double px, double py) const override {
        return window_to_frame(window_, scaling_, px, py);
    }

private:
    uint32_t* pixels() const { return static_cast<uint32_t*>(surface_->pixels); }
    int pitch_px() const { return surface_->pitch / 4; }

    SDL_Window* window_;
    Scaling scaling_;
    PlaceScaler scaler_;
    SDL_Surface* surface_ = nullptr;
    FrameRect rect_{0, 0, kFrameWidth, kFrameHeight};  // the frame's place on the surface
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
        if (scaled_) SDL_DestroyTexture(scaled_);
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
    }

    bool open() {
        // No vsync: presenting must never hold up the machine; the frame loop paces it.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        // ARGB8888 is what the renderers take without converting; the frame's zero alpha byte
        // does not matter with blending off.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
        if (!texture_) return false;
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        return true;
    }

    void present(const Frame& frame, const FrameRows& rows) override {
        const FrameRect r = place();
        if (!whole_multiple(r) && !fit_scaled(r)) return redraw(frame);
        for_each_run(rows, [&](int top, int bottom) {
            if (whole_multiple(r)) {
                SDL_Rect band{0, top, kFrameWidth, bottom - top};
                SDL_UpdateTexture(texture_, &band, frame.data() + size_t(top) * kFrameWidth,
                                  kFrameWidth * int(sizeof(uint32_t)));
                return;
            }
            const FrameRect at{0, 0, r.w, r.h};
            RowSpan span = scaler_.draw(frame, top, bottom, at, buffer_.data(), r.w);
            SDL_Rect band{0, span.first, r.w, span.last - span.first};
            if (band.h > 0)
                SDL_UpdateTexture(scaled_, &band, buffer_.data() + size_t(span.first) * size_t(r.w),
                                  r.w * int(sizeof(uint32_t)));
        });
        show(r);
    }

    void redraw(const Frame& frame) override {
        const FrameRect r = place();
        if (whole_multiple(r)) {
            SDL_UpdateTexture(texture_, nullptr, frame.data(), kFrameWidth * int(sizeof(uint32_t)));
        } else {
            make_scaled(r);
            if (!scaled_) return;
            scaler_.draw(frame, 0, kFrameHeight, {0, 0, r.w, r.h}, buffer_.data(), r.w);
            SDL_UpdateTexture(scaled_, nullptr, buffer_.data(), r.w * int(sizeof(uint32_t)));
        }
        show(r);
    }

    FramePoint to_frame(double px, double py) const override {
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetRendererOutputSize(renderer_, &dw, &dh);
        return frame_point(place_frame(dw, dh, scaling_), ww, wh, dw, dh, px, py);
    }

private:
    FrameRect place() const {
        int dw = 0, dh = 0;
        SDL_GetRendererOutputSize(renderer_, &dw, &dh);
        return place_frame(dw, dh, scaling_);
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
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, whole_multiple(r) ? texture_ : scaled_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }

    SDL_Window* window_;
    Scaling scaling_;
    PlaceScaler scaler_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* scaled_ = nullptr;  // between whole multiples: the frame at its place's size
    int scaled_w_ = 0, scaled_h_ = 0;
    std::vector<uint32_t> buffer_;
};

}  // namespace

FramePoint window_to_frame(SDL_Window* window, const Scaling& scaling, double px, double py) {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetWindowSizeInPixels(window, &dw, &dh);
    return frame_point(place_frame(dw, dh, scaling), ww, wh, dw, dh, px, py);
}

std::unique_ptr<Presenter> make_presenter(SDL_Window* window, const Scaling& scaling) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && !std::strcmp(driver, "x11") && !std::getenv("SEISENDA_RENDERER")) {
#ifdef SEISENDA_X11_SHM
        if (auto shared = make_x11_presenter(window, scaling)) return shared;
#endif
        // The surface straight through X11's shared memory, not through an OpenGL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        auto surface = std::make_unique<SurfacePresenter>(window, scaling);
        if (surface->take_surface()) return surface;
    }
    auto renderer = std::make_unique<RendererPresenter>(window, scaling);
    if (renderer->open()) return renderer;
    std::fprintf(
        stderr,
        "seisenda: cannot draw in the window (%s); use --headless to run without a window\n",
        SDL_GetError());
    return nullptr;
}

}  // namespace host
