// The program's stack on Windows: memory of its own with a page no access may touch below
// it, and a switch of this program's own (program_stack_win64.S), which keeps the body's
// registers and the thread's stack fields on the body's stack, so that, as natively, the
// stack's bytes and one pointer are a body's whole state while it is away.
#ifdef _WIN32

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "host/run/program_stack.h"

extern "C" void* seisenda_stack_switch(void** from, void* to, void* data);
extern "C" void* seisenda_stack_make(void* top, void* limit, void (*entry)(void* data));

namespace host {

namespace {

[[noreturn]] void cannot(const char* what) {
    std::fprintf(stderr, "seisenda: cannot %s for the program's stack\n", what);
    std::abort();
}

}  // namespace

struct ProgramStack::Impl {
    void* host = nullptr;    // where resume() was called, while the body runs
    void* body = nullptr;    // the body's registers, kept on its stack while it is away
    uint8_t* map = nullptr;  // a guard page, then the stack
    uint8_t* base = nullptr;
    size_t size = 0;
};

namespace {

// A new stack whose first switch begins ProgramStack::entry, given the stack's owner.
void* make_body(ProgramStack* self) {
    return seisenda_stack_make(self->base() + self->size(), self->base(), [](void* data) {
        ProgramStack::entry(static_cast<ProgramStack*>(data), nullptr);
    });
}

}  // namespace

ProgramStack::ProgramStack(std::function<void()> body, size_t bytes)
    : impl_(std::make_unique<Impl>()), body_(std::move(body)) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    bytes = (bytes + page - 1) / page * page;
    auto* map = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, bytes + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!map) cannot("map memory");
    impl_->map = map;
    // A program that runs off its stack's end meets a page it may not touch, not the heap.
    DWORD was;
    if (!VirtualProtect(map, page, PAGE_NOACCESS, &was)) cannot("guard the end");
    impl_->base = map + page;
    impl_->size = bytes;
    impl_->body = make_body(this);
}

ProgramStack::~ProgramStack() {
    if (impl_->map) VirtualFree(impl_->map, 0, MEM_RELEASE);
}

bool ProgramStack::resume() {
    if (finished_) return false;
    started_ = inside_ = true;
    seisenda_stack_switch(&impl_->host, impl_->body, this);
    inside_ = false;
    return !finished_;
}

void ProgramStack::yield() { seisenda_stack_switch(&impl_->body, impl_->host, nullptr); }

void ProgramStack::entry(ProgramStack* self, void*) {
    self->body_();
    self->finished_ = true;
    // The stack is done with: the host goes on for good.
    void* done = nullptr;
    seisenda_stack_switch(&done, self->impl_->host, nullptr);
    std::abort();
}

#include "host/run/program_stack_frames.h"

void ProgramStack::forget_sanitizer_marks() {}

size_t ProgramStack::record_bytes() { return sizeof(Impl); }

}  // namespace host

#endif
