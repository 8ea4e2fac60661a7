#include "host/sdl_presenter.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {

namespace {

// Runs of consecutive rows in `rows`, as [first, last) pairs.
template <typename Fn>
void for_each_run(const FrameRows& rows, Fn fn) {
    for (int y = 0; y < kFrameHeight;) {
        if (!rows[size_t(y)]) {
            ++y;
            continue;
        }
        int end = y;
        while (end < kFrameHeight && rows[size_t(end)]) ++end;
        fn(y, end);
        y = end;
    }
}

// Straight into the window's surface, each run of changed rows one rectangle for the server.
class SurfacePresenter : public Presenter {
public:
    explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

    // False when the window's surface is not the 32-bit RGB the frame is in.
    bool take_surface() {
        surface_ = SDL_GetWindowSurface(window_);
        if (!surface_ || surface_->format->BytesPerPixel != 4 || surface_->format->Rmask != 0xFF0000 ||
            surface_->format->Gmask != 0xFF00 || surface_->format->Bmask != 0xFF) {
            surface_ = nullptr;
            return false;
        }
        rect_ = fit_frame(surface_->w, surface_->h);
        return true;
    }

    void present(const Frame& frame, const FrameRows& rows) override {
        if (!surface_ && !take_surface()) return;
        bands_.clear();
        for_each_run(rows, [&](int top, int bottom) {
            RowSpan span = draw_frame_rows(frame.data(), top, bottom, rect_, pixels(), pitch_px());
            if (span.last > span.first)
                bands_.push_back(SDL_Rect{rect_.x, span.first, rect_.w, span.last - span.first});
        });
        if (!bands_.empty()) SDL_UpdateWindowSurfaceRects(window_, bands_.data(), int(bands_.size()));
    }

    void redraw(const Frame& frame) override {
        if (!take_surface()) return;  // a resize replaces the surface
        SDL_FillRect(surface_, nullptr, 0);
        draw_frame_rows(frame.data(), 0, kFrameHeight, rect_, pixels(), pitch_px());
        SDL_UpdateWindowSurface(window_);
    }

    FramePoint to_frame(double px, double py) const override {
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetWindowSizeInPixels(window_, &dw, &dh);
        return frame_point(fit_frame(dw, dh), ww, wh, dw, dh, px, py);
    }

private:
    uint32_t* pixels() const { return static_cast<uint32_t*>(surface_->pixels); }
    int pitch_px() const { return surface_->pitch / 4; }

    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    FrameRect rect_{0, 0, kFrameWidth, kFrameHeight};  // the frame's place on the surface
    std::vector<SDL_Rect> bands_;
};

// Through an SDL renderer: the changed rows into a streaming texture, scaled on presenting.
class RendererPresenter : public Presenter {
public:
    explicit RendererPresenter(SDL_Window* window) : window_(window) {}
    ~RendererPresenter() override {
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
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kFrameWidth, kFrameHeight);
        if (!texture_) return false;
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        return true;
    }

    void present(const Frame& frame, const FrameRows& rows) override {
        for_each_run(rows, [&](int top, int bottom) {
            SDL_Rect band{0, top, kFrameWidth, bottom - top};
            SDL_UpdateTexture(texture_, &band, frame.data() + size_t(top) * kFrameWidth,
                              kFrameWidth * int(sizeof(uint32_t)));
        });
        show();
    }

    void redraw(const Frame& frame) override {
        SDL_UpdateTexture(texture_, nullptr, frame.data(), kFrameWidth * int(sizeof(uint32_t)));
        show();
    }

    FramePoint to_frame(double px, double py) const override {
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetRendererOutputSize(renderer_, &dw, &dh);
        return frame_point(fit_frame(dw, dh), ww, wh, dw, dh, px, py);
    }

private:
    void show() {
        int dw = 0, dh = 0;
        SDL_GetRendererOutputSize(renderer_, &dw, &dh);
        FrameRect r = fit_frame(dw, dh);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

}  // namespace

std::unique_ptr<Presenter> make_presenter(SDL_Window* window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && !std::strcmp(driver, "x11") && !std::getenv("SEISENDA_RENDERER")) {
        // The surface straight through X11's shared memory, not through an OpenGL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        auto surface = std::make_unique<SurfacePresenter>(window);
        if (surface->take_surface()) return surface;
    }
    auto renderer = std::make_unique<RendererPresenter>(window);
    if (renderer->open()) return renderer;
    std::fprintf(stderr, "seisenda: cannot draw in the window (%s); use --headless to run without a window\n",
                 SDL_GetError());
    return nullptr;
}

}  // namespace host
