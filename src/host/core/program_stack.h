// The program on a stack of its own. The DOS program's code is written as the original was:
// a main loop that never gives control back. Run on a stack of its own, it can be left at
// any service boundary (yield) and taken up again later (resume), so a host can call the
// run a frame at a time and do its own work between frames on its own stack.
//
// Natively the switch is POSIX ucontext; in the page it is emscripten's fibers, over the
// Asyncify the page is built with. Under AddressSanitizer every switch is announced, so the
// sanitizer follows the stack in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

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

    // The switch's own saved state (the body's registers while it is away), for a state
    // that copies the stack: valid while the body has yielded.
    void* saved_context();
    size_t saved_context_bytes() const;

    // The lowest address of the body's frames while it is away (its stack pointer).
    const uint8_t* saved_stack_pointer() const;

    // Where the new stack begins (the switch's way in, not for callers).
    static void entry(ProgramStack* self);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::function<void()> body_;
    bool started_ = false, finished_ = false, inside_ = false;
};

}  // namespace host
