// The window: an SDL window that serves the frame loop as its host. It sleeps until the next
// frame or the next input (SDL_WaitEventTimeout), turns the window's events into the
// machine's input (keys by position, typed characters, the mouse through the letterbox,
// every key let go when the focus goes), shows the frames through a Presenter, plays the
// sound on an AudioOut, and keeps its own keys: F11 full screen, F12 a screenshot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_loop.h"
#include "host/key_positions.h"
#include "host/sdl_presenter.h"

struct SDL_Window;
union SDL_Event;

namespace pc98 {
class Machine;
}

namespace host {

class AudioOut;
class Recorder;

// Numbers for a developer who sets SEISENDA_WINDOW_STATS: start-up, frames, and the time from
// a key press (as SDL stamped it) to the first frame presented after it. A press whose frame
// takes longer than half a second changed nothing on screen and is not counted.
struct WindowStats {
    bool enabled = false;
    int64_t first_present_ns = -1;  // on the window's clock
    int64_t press_ms = -1;          // SDL ticks of a key press no frame has answered yet
    std::vector<int64_t> latencies_ms;

    void pressed(uint32_t sdl_ticks);
    void presented(int64_t now_ns);
    // One line on stderr, when enabled.
    void report(const FrameLoop& loop, double hz, int64_t start_ns) const;
};

class SdlWindow : public FrameLoop::Host {
public:
    SdlWindow();
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // False (with a message on stderr) when no window can be had.
    bool open();
    double display_hz() const { return display_hz_; }

    // The machine the window's input goes to, the recording that notes a close, the sound.
    void attach(const pc98::Machine& m, Recorder* recorder, AudioOut* audio);
    // The program has ended: a key or a click now closes the window instead of reaching the
    // machine.
    void set_closing() { closing_ = true; }
    bool closed() const { return closed_; }
    WindowStats& stats() { return stats_; }

    // ---- FrameLoop::Host
    int64_t wall_ns() override;
    bool wait(int64_t until_ns, bool wake_on_input) override;
    void poll(FrameLoop& loop) override;
    void present(const Frame& frame, const FrameRows& rows) override;
    void sound(const std::vector<pc98::SoundEvent>& events, int64_t wall_virtual_ns) override;
    bool visible() override;

private:
    void handle(FrameLoop& loop, const SDL_Event& e);
    void key(FrameLoop& loop, uint8_t code, bool down);
    void typed(FrameLoop& loop, std::string text);
    void mouse_to(FrameLoop& loop, double x, double y);
    void button(FrameLoop& loop, bool right, bool down);
    void release_everything(FrameLoop& loop);
    void toggle_fullscreen();
    void screenshot(const Frame& frame) const;
    [[noreturn]] void window_closed();

    SDL_Window* window_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    double display_hz_ = 60.0;
    bool fullscreen_ = false;
    bool whole_ = true;  // the next present draws the whole window (bars included)
    const pc98::Machine* m_ = nullptr;
    Recorder* recorder_ = nullptr;
    AudioOut* audio_ = nullptr;
    HostKeys keys_;
    int mouse_x_ = -1, mouse_y_ = -1;
    bool left_down_ = false, right_down_ = false;
    bool closing_ = false;  // the program has ended; the last screen is up
    bool closed_ = false;
    WindowStats stats_;
};

}  // namespace host
