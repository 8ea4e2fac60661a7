// The window: an SDL window that serves the frame loop as its host. It sleeps until the next
// frame or the next input (SDL_WaitEventTimeout), turns the window's events into the
// machine's input (keys by position or as the player bound them, gamepads, typed characters,
// the mouse through the letterbox, every key let go when the focus goes), shows the frames
// through a Presenter with its own messages over them, plays the sound on an AudioOut, and
// keeps its own keys: F8 the scale mode, Pause/F9 pause, F10 mutes, F11 full screen, F12 a
// screenshot, and ` for the saved states (window_keys.h): held, it rewinds; with 1-9 it saves
// to a slot, with Shift and 1-9 it loads one. Watching
// a script, it takes none of the player's keys but ESC (which ends the run) and Tab (held:
// eight times as fast).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/media/key_positions.h"
#include "host/options/options.h"
#include "host/play/frame_loop.h"
#include "host/window/presenter.h"
#include "host/window/save_slots.h"
#include "host/window/sdl_gamepad.h"
#include "host/window/window_keys.h"
#include "host/window/window_state.h"

struct SDL_Rect;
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

    // False (with a message on stderr) when no window can be had. The options give the
    // scaling, the key bindings, full screen, the kept window and the screenshot folder;
    // `watching` a script, the player's keys stay off the machine.
    bool open(const Options& options, bool watching = false);
    double display_hz() const { return display_hz_; }

    // The machine the window's input goes to, the recording that notes a close, the sound.
    void attach(const pc98::Machine& m, Recorder* recorder, AudioOut* audio);
    // The program has ended: a key or a click now closes the window instead of reaching the
    // machine.
    void set_closing() { closing_ = true; }
    bool closed() const { return closed_; }
    WindowStats& stats() { return stats_; }
    // A notice of the host's own (a best score kept), shown as the window's messages are.
    void notice(FrameLoop& loop, std::string text);
    // The run's watch over a load's replay (Run::set_replay_watch): the window answers while
    // it goes on (SDL's events pumped; closing the window, or SIGINT or SIGTERM, which SDL
    // turns into a close, stops the load and then ends the run) and shows how far it has got.
    bool replaying(FrameLoop& loop, int64_t now_ns, int64_t moment_ns);
    // The same for the replay of a state the run starts from (--load-state), before there is
    // a frame loop: its progress drawn over a black picture.
    bool replaying(int64_t now_ns, int64_t moment_ns);

    // ---- FrameLoop::Host
    int64_t wall_ns() override;
    bool wait(int64_t until_ns, bool wake_on_input) override;
    void poll(FrameLoop& loop) override;
    void present(const pc98::Frame& frame, const pc98::FrameRows& rows) override;
    void sound(const std::vector<pc98::SoundEvent>& events, int64_t wall_virtual_ns) override;
    bool visible() override;
    void sound_cut(const std::vector<pc98::SoundEvent>& voices, int64_t now_ns) override;

private:
    void handle(FrameLoop& loop, const SDL_Event& e);
    void key_down(FrameLoop& loop, const SDL_KeyboardEvent& e);
    void key_up(FrameLoop& loop, const SDL_KeyboardEvent& e);
    void pad_event(FrameLoop& loop, const SDL_Event& e);  // a gamepad's, or one coming or going
    void window_event(FrameLoop& loop, const SDL_WindowEvent& e);
    void key(FrameLoop& loop, uint8_t code, bool down);
    void typed(FrameLoop& loop, std::string text);
    void mouse_to(FrameLoop& loop, double x, double y);
    void button(FrameLoop& loop, bool right, bool down);
    void release_everything(FrameLoop& loop);
    void toggle_fullscreen();
    void next_scale(FrameLoop& loop);
    void screenshot(const pc98::Frame& frame);
    [[noreturn]] void window_closed();
    bool window_key_pressed(FrameLoop& loop, WindowKey k);
    // Pausing, for any of these reasons; the machine runs again when none is left.
    enum PauseReason : unsigned { kPlayer = 1, kFocus = 2, kHidden = 4 };
    void set_pause(FrameLoop& loop, unsigned reason, bool on);
    void update_sound();
    // A message over the picture for a while; an empty one takes it away.
    void message(FrameLoop& loop, std::string text, int64_t for_ns);
    void refresh_message(FrameLoop& loop);  // draws what is to be seen of the messages now
    std::string shown_message() const;
    void show(const pc98::Frame& frame, pc98::FrameRows rows, bool whole);
    void keep_state();  // the window's size, place and full screen, for the next run
    // The parts of open(): where the first window goes, its icon, and the notice of a
    // --scale multiple the screen cannot show.
    FirstWindow place_first(const Options& options, const SDL_Rect& usable,
                            const WindowSize& least) const;
    void set_icon();
    void say_if_the_multiple_does_not_fit(const FirstWindow& first, const SDL_Rect& usable);
    // The state key (kStateKey) and what it does.
    void state_key(FrameLoop& loop, bool down);
    void slot(FrameLoop& loop, int n, bool load);
    void start_rewind(FrameLoop& loop);

    SDL_Window* window_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    double display_hz_ = 60.0;
    bool fullscreen_ = false;
    Scaling scaling_;         // as F8 left it
    int asked_multiple_ = 0;  // --scale N's N, one of F8's modes
    bool whole_ = true;       // the next present draws the whole window (bars included)
    const pc98::Machine* m_ = nullptr;
    Recorder* recorder_ = nullptr;
    AudioOut* audio_ = nullptr;
    KeyMap map_;
    HostKeys keys_;
    std::unique_ptr<Gamepads> pads_;
    std::vector<KeyChange> pad_changes_;
    bool watching_ = false;
    bool pause_on_focus_loss_ = true;
    unsigned paused_ = 0;  // PauseReason bits
    bool muted_ = false;   // the player's F10
    std::string screenshot_dir_;
    bool remember_ = false;
    WindowState windowed_{};  // the size and place when last not full screen
    PointerIdle pointer_;
    bool pointer_hidden_ = false;
    std::string message_;  // for a while, over the picture
    int64_t message_until_ = 0;
    std::string drawn_message_;   // what is shown now
    bool drawn_in_strip_ = true;  // ... in the notices' strip, not over the frame
    pc98::Frame with_message_;
    int mouse_x_ = -1, mouse_y_ = -1;
    bool left_down_ = false, right_down_ = false;
    bool closing_ = false;  // the program has ended; the last screen is up
    bool closed_ = false;
    int64_t replay_drawn_ns_ = 0;  // when a replay's progress was last drawn
    WindowStats stats_;
    SaveSlots slots_;
    StateKeyPress press_;               // of the state key
    bool rewinding_ = false;            // as the loop was told
    FrameLoop::Snapshot rewound_from_;  // where the press's rewind began, for a chord to undo it
    std::string no_sound_;              // why the run has no sound, if it has none
};

}  // namespace host
