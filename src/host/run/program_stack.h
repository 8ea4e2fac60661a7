// The program on a stack of its own. The DOS program's code is written as the original was:
// a main loop that never gives control back. Run on a stack of its own, it can be left at
// any service boundary (yield) and taken up again later (resume), so a host can call the
// run a frame at a time and do its own work between frames on its own stack.
//
// Natively the switch is Boost.Context's (a few instructions: the body's registers are kept
// on its own stack, so the stack's bytes and one pointer are its whole state), on Windows one
// of this program's own that keeps the same (program_stack_win64.S); in the page it
// is emscripten's fibers, over the Asyncify the page is built with (the stack's bytes, the
// fiber's record and the frames Asyncify unwound into the fiber's buffer are its state). Under
// AddressSanitizer every switch is announced, so the sanitizer follows the stack in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace host {

class ProgramStack {
public:
    static constexpr size_t kDefaultBytes = size_t(1) << 20;

    // `body` runs on the new stack from the first resume() on. It must not let an exception
    // out: catch everything inside it (an exception cannot cross the switch).
    explicit ProgramStack(std::function<void()> body, size_t bytes = kDefaultBytes);
    ~ProgramStack();
    ProgramStack(const ProgramStack&) = delete;
    ProgramStack& operator=(const ProgramStack&) = delete;

    // From the host: runs the body until it yields or returns. False once it has returned.
    bool resume();
    // From the body: back to where resume() was called; returns when resumed again.
    void yield();

    bool started() const { return started_; }
    bool finished() const { return finished_; }
    bool inside() const { return inside_; }

    // The stack's memory, [base, base + size): the body's frames lie at its top end.
    uint8_t* base() const;
    size_t size() const;
    // The switch's own record of the stack, which the body's frames point at.
    const void* record() const { return impl_.get(); }
    static size_t record_bytes();

    // While the body is away (natively): the lowest address of what it keeps on its stack,
    // its registers included, so that [saved_stack_pointer(), base() + size()) is all of it.
    // A copy of those bytes put back, with the pointer set again (and in the page its
    // away_state()), takes the body back to that moment.
    const uint8_t* saved_stack_pointer() const;
    // Whether this build's switch lets a stopped body be copied and put back (natively and in
    // the page).
    static bool copies_its_frames();
    // What the switch keeps of a body that is away outside its stack: nothing natively (its
    // registers lie on the stack); in the page the fiber's record and the frames Asyncify
    // unwound into the fiber's buffer. Put back before resume_at; set_away_state refuses
    // (std::invalid_argument, nothing changed) bytes that away_state_fits() refuses: no such
    // record of this stack, or more than its buffer holds.
    std::vector<uint8_t> away_state() const;
    bool away_state_fits(const std::vector<uint8_t>& bytes) const;
    void set_away_state(const std::vector<uint8_t>& bytes);
#ifdef __EMSCRIPTEN__
    static constexpr size_t kMaxAwayBytes = 64 * 1024;
#else
    static constexpr size_t kMaxAwayBytes = 0;
#endif
    // The body is to go on from `sp`, its stack's bytes from there on put back as they were
    // when saved_stack_pointer() gave `sp`: it is away, neither finished nor new.
    void resume_at(const uint8_t* sp);
    // Under AddressSanitizer: the stack's red zones unmarked, before frames other than the
    // ones it marked are put back (each frame marks its own again as it is entered).
    void forget_sanitizer_marks();
    // The body is to start afresh at the next resume() (what it had on its stack is dropped
    // without being unwound).
    void restart();

    // Where the new stack begins (the switch's way in, not for callers).
    static void entry(ProgramStack* self, void* host);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::function<void()> body_;
    bool started_ = false, finished_ = false, inside_ = false;
};

}  // namespace host
