#include "host/core/program_stack.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten/fiber.h>
#else
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define SEISENDA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEISENDA_ASAN 1
#endif
#endif
#ifdef SEISENDA_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace host {

namespace {

// What AddressSanitizer is told of a switch: the stack left and the one taken. Without it
// the sanitizer takes the other stack's frames for an overflow.
struct SwitchNote {
#ifdef SEISENDA_ASAN
    static void start(void** fake, const void* bottom, size_t size) {
        __sanitizer_start_switch_fiber(fake, bottom, size);
    }
    static void finish(void* fake, const void** bottom, size_t* size) {
        __sanitizer_finish_switch_fiber(fake, bottom, size);
    }
#else
    static void start(void**, const void*, size_t) {}
    static void finish(void*, const void**, size_t*) {}
#endif
};

[[noreturn]] void cannot(const char* what) {
    std::fprintf(stderr, "seisenda: cannot %s for the program's stack\n", what);
    std::abort();
}

}  // namespace

#ifdef __EMSCRIPTEN__

struct ProgramStack::Impl {
    static constexpr size_t kAsyncifyBytes = 256 * 1024;  // the frames a switch unwinds
    emscripten_fiber_t host{}, body{};
    std::vector<uint8_t> stack, host_unwound, body_unwound;
    bool host_known = false;
    const uint8_t* sp = nullptr;
};

ProgramStack::ProgramStack(std::function<void()> body, size_t bytes)
    : impl_(std::make_unique<Impl>()), body_(std::move(body)) {
    impl_->stack.resize(bytes);
    impl_->host_unwound.resize(Impl::kAsyncifyBytes);
    impl_->body_unwound.resize(Impl::kAsyncifyBytes);
    emscripten_fiber_init(
        &impl_->body, [](void* self) { entry(static_cast<ProgramStack*>(self)); }, this,
        impl_->stack.data(), impl_->stack.size(), impl_->body_unwound.data(),
        impl_->body_unwound.size());
}

bool ProgramStack::resume() {
    if (finished_) return false;
    if (!impl_->host_known) {
        emscripten_fiber_init_from_current_context(&impl_->host, impl_->host_unwound.data(),
                                                   impl_->host_unwound.size());
        impl_->host_known = true;
    }
    started_ = inside_ = true;
    emscripten_fiber_swap(&impl_->host, &impl_->body);
    inside_ = false;
    return !finished_;
}

void ProgramStack::yield() {
    int here;
    impl_->sp = reinterpret_cast<const uint8_t*>(&here);
    emscripten_fiber_swap(&impl_->body, &impl_->host);
}

void ProgramStack::entry(ProgramStack* self) {
    self->body_();
    self->finished_ = true;
    // A fiber's entry must never return: back to the host for good.
    emscripten_fiber_swap(&self->impl_->body, &self->impl_->host);
    std::abort();
}

uint8_t* ProgramStack::base() const { return impl_->stack.data(); }
size_t ProgramStack::size() const { return impl_->stack.size(); }
void* ProgramStack::saved_context() { return &impl_->body; }
size_t ProgramStack::saved_context_bytes() const { return sizeof impl_->body; }

#else

struct ProgramStack::Impl {
    ucontext_t host{}, body{};
    uint8_t* map = nullptr;  // a guard page, then the stack
    size_t map_bytes = 0;
    uint8_t* base = nullptr;
    size_t size = 0;
    const uint8_t* sp = nullptr;
    void* fake_host = nullptr;
    void* fake_body = nullptr;
    const void* host_bottom = nullptr;
    size_t host_size = 0;
};

namespace {
// makecontext passes int arguments only: the object's address in two halves.
void enter(unsigned hi, unsigned lo);
}  // namespace

ProgramStack::ProgramStack(std::function<void()> body, size_t bytes)
    : impl_(std::make_unique<Impl>()), body_(std::move(body)) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    bytes = (bytes + page - 1) / page * page;
    impl_->map_bytes = bytes + page;
    void* map = mmap(nullptr, impl_->map_bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) cannot("map memory");
    impl_->map = static_cast<uint8_t*>(map);
    // A program that runs off its stack's end meets a page it may not touch, not the heap.
    if (mprotect(impl_->map, page, PROT_NONE) != 0) cannot("guard the end");
    impl_->base = impl_->map + page;
    impl_->size = bytes;
    if (getcontext(&impl_->body) != 0) cannot("take a context");
    impl_->body.uc_stack.ss_sp = impl_->base;
    impl_->body.uc_stack.ss_size = impl_->size;
    impl_->body.uc_link = nullptr;
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);
    makecontext(&impl_->body, reinterpret_cast<void (*)()>(enter), 2,
                unsigned(uint64_t(self) >> 32), unsigned(self & 0xFFFFFFFFu));
}

bool ProgramStack::resume() {
    if (finished_) return false;
    started_ = inside_ = true;
    SwitchNote::start(&impl_->fake_host, impl_->base, impl_->size);
    swapcontext(&impl_->host, &impl_->body);
    SwitchNote::finish(impl_->fake_host, nullptr, nullptr);
    inside_ = false;
    return !finished_;
}

void ProgramStack::yield() {
    // The frames to keep lie above this one; what swapcontext pushes below it (its return
    // address, within the red zone's reach) is covered by the margin.
    int here;
    impl_->sp = reinterpret_cast<const uint8_t*>(&here) - 512;
    SwitchNote::start(&impl_->fake_body, impl_->host_bottom, impl_->host_size);
    swapcontext(&impl_->body, &impl_->host);
    SwitchNote::finish(impl_->fake_body, &impl_->host_bottom, &impl_->host_size);
}

namespace {
void enter(unsigned hi, unsigned lo) {
    auto* self = reinterpret_cast<ProgramStack*>(uintptr_t(uint64_t(hi) << 32 | lo));
    ProgramStack::entry(self);
}
}  // namespace

void ProgramStack::entry(ProgramStack* self) {
    Impl& impl = *self->impl_;
    SwitchNote::finish(nullptr, &impl.host_bottom, &impl.host_size);
    self->body_();
    self->finished_ = true;
    // The stack is done with: the sanitizer forgets it, and the host goes on for good.
    SwitchNote::start(nullptr, impl.host_bottom, impl.host_size);
    setcontext(&impl.host);
    std::abort();
}

ProgramStack::~ProgramStack() {
    if (impl_->map) munmap(impl_->map, impl_->map_bytes);
}

uint8_t* ProgramStack::base() const { return impl_->base; }
size_t ProgramStack::size() const { return impl_->size; }
void* ProgramStack::saved_context() { return &impl_->body; }
size_t ProgramStack::saved_context_bytes() const { return sizeof impl_->body; }

#endif

#ifdef __EMSCRIPTEN__
ProgramStack::~ProgramStack() = default;
#endif

const uint8_t* ProgramStack::saved_stack_pointer() const { return impl_->sp; }

}  // namespace host
