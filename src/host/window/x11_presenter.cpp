#include "host/window/x11_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/media/letterbox.h"
#include "host/window/overlay.h"

// Xlib's headers define None, Bool, Status and the like: after every header of ours.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace host {

namespace {

// Xlib reports a failed request through a process-wide handler whose default ends the
// process; attaching the segment is the one request expected to fail (a server on another
// machine cannot see this one's memory), so it runs under a handler that only notes it.
bool attach_failed = false;
int note_attach_failure(Display*, XErrorEvent*) {
    attach_failed = true;
    return 0;
}

class X11Presenter : public Presenter {
public:
    X11Presenter(SDL_Window* window, const Scaling& scaling) : window_(window), scaling_(scaling) {}

    ~X11Presenter() override {
        if (filtering_) SDL_SetEventFilter(nullptr, nullptr);
        release_image();
        if (gc_) XFreeGC(display_, gc_);
    }

    bool open() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        display_ = info.info.x11.display;
        xwindow_ = info.info.x11.window;
        if (!XShmQueryExtension(display_)) return false;
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, xwindow_, &a)) return false;
        // The frame's pixels are 0RGB words: a 24-bit true-colour visual takes them as they are.
        if (a.visual->red_mask != 0xFF0000 || a.visual->green_mask != 0xFF00 ||
            a.visual->blue_mask != 0xFF)
            return false;
        visual_ = a.visual;
        depth_ = a.depth;
        completion_type_ = XShmGetEventBase(display_) + ShmCompletion;
        gc_ = XCreateGC(display_, xwindow_, 0, nullptr);
        if (!gc_ || !take_image()) return false;
        // The completion events come through SDL's event pump, as window-system events,
        // taken here as they come. None of those goes on into SDL's queue: nothing else wants
        // them, and each event queued while the thread waits makes SDL wake it with an X
        // event of its own, which would come back as one more window-system event.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        SDL_SetEventFilter(&X11Presenter::filter, this);
        filtering_ = true;
        return true;
    }

    void present(const pc98::Frame& frame, const pc98::FrameRows& rows) override {
        if (!image_ && !take_image()) return;
        settle();
        bool put = false;
        const FrameRect& r = layout_.frame;
        for_each_run(rows, [&](int top, int bottom) {
            const PlaceScaler::Band b =
                scaler_.draw_changed(frame, top, bottom, r, pixels(), pitch_px());
            if (b.last > b.first && b.right > b.left) {
                this->put(b.left, b.first, b.right - b.left, b.last - b.first);
                put = true;
            }
        });
        if (put) XFlush(display_);
    }

    void redraw(const pc98::Frame& frame) override {
        if (!take_image()) return;  // a new size takes a new image
        settle();
        std::memset(image_->data, 0, size_t(image_->bytes_per_line) * size_t(image_->height));
        scaler_.draw(frame, 0, pc98::kFrameHeight, layout_.frame, pixels(), pitch_px());
        draw_notice(pixels(), pitch_px(), layout_, notice_);
        put(0, 0, image_->width, image_->height);
        XFlush(display_);
    }

    FramePoint to_frame(double px, double py) const override {
        return window_to_frame(window_, scaling_, px, py);
    }

    Layout layout() const override {
        if (image_) return layout_;
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        return lay_out(w, h, scaling_);
    }

    void notice(std::string_view text) override {
        notice_ = text;
        if (!image_ && !take_image()) return;
        const FrameRect& s = layout_.strip;
        if (s.h <= 0) return;
        settle();
        draw_notice(pixels(), pitch_px(), layout_, notice_);
        put(s.x, s.y, s.w, s.h);
        XFlush(display_);
    }

    void set_scaling(const Scaling& scaling) override {
        scaling_ = scaling;
        if (image_) layout_ = lay_out(image_->width, image_->height, scaling_);
    }

private:
    static int filter(void* self, SDL_Event* e) {
        if (e->type != SDL_SYSWMEVENT) return 1;
        if (e->syswm.msg && e->syswm.msg->subsystem == SDL_SYSWM_X11)
            static_cast<X11Presenter*>(self)->take(e->syswm.msg->msg.x11.event);
        return 0;
    }

    void take(const XEvent& e) {
        if (e.type != completion_type_) return;
        const auto& done = reinterpret_cast<const XShmCompletionEvent&>(e);
        if (done.drawable == xwindow_ && done.shmseg == shm_.shmseg)
            read_serial_ = std::max(read_serial_, done.serial);
    }

    void put(int x, int y, int w, int h) {
        last_put_serial_ = NextRequest(display_);
        XShmPutImage(display_, xwindow_, gc_, image_, x, y, x, y, unsigned(w), unsigned(h), True);
    }

    // The server has read every put from the image, so it may be drawn into again. Its
    // completion events have nearly always come in with the frame's input; if not, wait.
    void settle() {
        if (read_serial_ >= last_put_serial_) return;
        XSync(display_, False);
        read_serial_ = last_put_serial_;
    }

    // An image the size of the window; true when there is one.
    bool take_image() {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        if (w <= 0 || h <= 0) return false;
        if (image_ && image_->width == w && image_->height == h) return true;
        release_image();
        image_ = XShmCreateImage(display_, visual_, unsigned(depth_), ZPixmap, nullptr, &shm_,
                                 unsigned(w), unsigned(h));
        if (!image_) return false;
        if (image_->bits_per_pixel != 32) {
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        shm_.shmid =
            shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        void* at = shmat(shm_.shmid, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            shmctl(shm_.shmid, IPC_RMID, nullptr);
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        shm_.shmaddr = image_->data = static_cast<char*>(at);
        shm_.readOnly = False;
        XSync(display_, False);
        attach_failed = false;
        auto* before = XSetErrorHandler(note_attach_failure);
        XShmAttach(display_, &shm_);
        XSync(display_, False);
        XSetErrorHandler(before);
        // Marked for removal now: it goes once both sides have let go, even after a crash.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (attach_failed) {
            shmdt(shm_.shmaddr);
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        layout_ = lay_out(w, h, scaling_);
        scaler_.forget();
        read_serial_ = last_put_serial_ = 0;
        return true;
    }

    void release_image() {
        if (!image_) return;
        XShmDetach(display_, &shm_);
        XSync(display_, False);  // the server has let go of it (and read every put)
        shmdt(shm_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }

    uint32_t* pixels() const { return reinterpret_cast<uint32_t*>(image_->data); }
    int pitch_px() const { return image_->bytes_per_line / 4; }

    SDL_Window* window_;
    Scaling scaling_;
    PlaceScaler scaler_;
    Display* display_ = nullptr;
    Window xwindow_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int completion_type_ = -1;
    GC gc_ = nullptr;
    bool filtering_ = false;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    Layout layout_{};  // the frame's and the notices' places in the image
    std::string notice_;
    unsigned long last_put_serial_ = 0;  // the request of the last put
    unsigned long read_serial_ = 0;      // the last put the server has read
};

}  // namespace

std::unique_ptr<Presenter> make_x11_presenter(SDL_Window* window, const Scaling& scaling) {
    auto p = std::make_unique<X11Presenter>(window, scaling);
    if (!p->open()) return nullptr;
    return p;
}

}  // namespace host
