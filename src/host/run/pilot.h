// The pilot: an input source that plays the game by looking at the screen as a person
// would. It finds the red ball (colour 2) in the graphics planes and the white paddle
// (colour 7) on row 190, holds the cursor keys (and SPACE for long ways) to meet the ball,
// and presses RETURN whenever the title screen shows its prompt on row 15. It never presses
// ESC, so a game under the pilot goes on until something else ends the run.
#pragma once

#include <cstdint>

namespace pc98 {
class Machine;
}

namespace host {

class FieldReader;
class FieldWriter;
class InputFeed;
class Recorder;

class Pilot {
public:
    static constexpr int64_t kIntervalNs = 10'000'000;  // it looks and acts this often

    // Looks at the screen once and presses or releases keys through the feed, as every
    // other source of input does (its presses too last at least the shortest real press).
    void act(pc98::Machine& m, InputFeed& feed, Recorder* recorder);

    // The pilot's schedule, the same in every host: it acts once virtual time reaches
    // due_ns(), first at kIntervalNs and then kIntervalNs after each act.
    int64_t due_ns() const { return due_ns_; }
    void act_if_due(pc98::Machine& m, InputFeed& feed, Recorder* recorder);

    // Watching only: it looks and decides as ever, but its presses reach nobody. A run
    // replaying a recording of a game the pilot played (whose presses are in the recording)
    // keeps the pilot's mind in step that way, to hand over to it where the replay ends.
    void set_watching_only(bool on) { watching_only_ = on; }

    // Its fields in a state, and back: load refuses (StateRefused, the pilot untouched)
    // fields that cannot be (a ball off the screen, a flag other than 0 or 1).
    void save(FieldWriter& out) const;
    void load(FieldReader& in);

    // What it saw last, for tests: the ball (-1 when none) and the paddle's centre.
    int ball_x() const { return ball_x_; }
    int ball_y() const { return ball_y_; }
    int paddle_centre() const { return paddle_centre_; }

private:
    bool find_ball(const pc98::Machine& m);
    // Presses or lets go of `key` when `held` is not already `want`.
    void hold(pc98::Machine& m, InputFeed& feed, Recorder* recorder, uint8_t key, bool& held,
              bool want) {
        if (held == want) return;
        held = want;
        send(m, feed, recorder, key, want);
    }
    void send(pc98::Machine& m, InputFeed& feed, Recorder* recorder, uint8_t key, bool down);

    int ball_x_ = -1, ball_y_ = -1;
    int dx_ = 0, dy_ = 1;  // the ball's last seen motion
    int paddle_centre_ = -1;
    int acts_since_full_scan_ = 0;
    bool left_ = false, right_ = false, space_ = false, return_ = false;
    int64_t due_ns_ = kIntervalNs;
    bool watching_only_ = false;
};

}  // namespace host
