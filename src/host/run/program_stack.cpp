#include "host/run/program_stack.h"

// Windows has a switch of its own (program_stack_windows.cpp).
#ifndef _WIN32

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten/fiber.h>
#else
#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define SEISENDA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEISENDA_ASAN 1
#endif
#endif
#ifdef SEISENDA_ASAN
#include <sanitizer/asan_interface.h>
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

[[noreturn, maybe_unused]] void cannot(const char* what) {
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
};

namespace {
// The body's fiber, to begin in ProgramStack::entry at the next switch to it.
void init_body(ProgramStack* self, emscripten_fiber_t& fiber, std::vector<uint8_t>& stack,
               std::vector<uint8_t>& unwound) {
    emscripten_fiber_init(
        &fiber, [](void* self) { ProgramStack::entry(static_cast<ProgramStack*>(self), nullptr); },
        self, stack.data(), stack.size(), unwound.data(), unwound.size());
}
}  // namespace

ProgramStack::ProgramStack(std::function<void()> body, size_t bytes)
    : impl_(std::make_unique<Impl>()), body_(std::move(body)) {
    impl_->stack.resize(bytes);
    impl_->host_unwound.resize(Impl::kAsyncifyBytes);
    impl_->body_unwound.resize(Impl::kAsyncifyBytes);
    init_body(this, impl_->body, impl_->stack, impl_->body_unwound);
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

void ProgramStack::yield() { emscripten_fiber_swap(&impl_->body, &impl_->host); }

void ProgramStack::entry(ProgramStack* self, void*) {
    self->body_();
    self->finished_ = true;
    // A fiber's entry must never return: back to the host for good.
    emscripten_fiber_swap(&self->impl_->body, &self->impl_->host);
    std::abort();
}

uint8_t* ProgramStack::base() const { return impl_->stack.data(); }
size_t ProgramStack::size() const { return impl_->stack.size(); }
// A fiber that is away keeps its stack pointer in its record, and what Asyncify unwound of
// its frames (their locals and where each was) in its buffer, from the buffer's start up to
// the record's mark; Asyncify takes them back from there, last first, when it is resumed.
const uint8_t* ProgramStack::saved_stack_pointer() const {
    return static_cast<const uint8_t*>(impl_->body.stack_ptr);
}
bool ProgramStack::copies_its_frames() { return true; }
void ProgramStack::forget_sanitizer_marks() {}

std::vector<uint8_t> ProgramStack::away_state() const {
    const auto* record = reinterpret_cast<const uint8_t*>(&impl_->body);
    const uint8_t* unwound = impl_->body_unwound.data();
    const auto* mark = static_cast<const uint8_t*>(impl_->body.asyncify_data.stack_ptr);
    std::vector<uint8_t> out(record, record + sizeof impl_->body);
    out.insert(out.end(), unwound, mark);
    return out;
}

bool ProgramStack::away_state_fits(const std::vector<uint8_t>& bytes) const {
    emscripten_fiber_t record;
    if (bytes.size() < sizeof record) return false;
    std::memcpy(&record, bytes.data(), sizeof record);
    const size_t unwound = bytes.size() - sizeof record;
    const uint8_t* buffer = impl_->body_unwound.data();
    const uint8_t* stack = impl_->stack.data();
    // The record of a fiber on this stack and this buffer, away (no entry to begin at), its
    // mark where the bytes end.
    return unwound <= impl_->body_unwound.size() && record.entry == nullptr &&
           record.stack_base == stack + impl_->stack.size() && record.stack_limit == stack &&
           record.asyncify_data.stack_ptr == buffer + unwound &&
           record.asyncify_data.stack_limit == buffer + impl_->body_unwound.size();
}

void ProgramStack::set_away_state(const std::vector<uint8_t>& bytes) {
    if (!away_state_fits(bytes)) throw std::invalid_argument("not the record of this program");
    std::memcpy(&impl_->body, bytes.data(), sizeof impl_->body);
    std::memcpy(impl_->body_unwound.data(), bytes.data() + sizeof impl_->body,
                bytes.size() - sizeof impl_->body);
}

void ProgramStack::resume_at(const uint8_t*) {
    started_ = true;
    finished_ = false;
}

void ProgramStack::restart() {
    init_body(this, impl_->body, impl_->stack, impl_->body_unwound);
    started_ = finished_ = false;
}

#else

namespace ctx = boost::context::detail;

namespace {
// A new context at the top of the stack that begins in ProgramStack::entry.
ctx::fcontext_t make_body(ProgramStack* self) {
    return ctx::make_fcontext(self->base() + self->size(), self->size(), [](ctx::transfer_t t) {
        ProgramStack::entry(static_cast<ProgramStack*>(t.data), t.fctx);
    });
}
}  // namespace

struct ProgramStack::Impl {
    ctx::fcontext_t host = nullptr;  // where resume() was called, while the body runs
    ctx::fcontext_t body = nullptr;  // the body's registers, kept on its stack while it is away
    uint8_t* map = nullptr;          // a guard page, then the stack
    size_t map_bytes = 0;
    uint8_t* base = nullptr;
    size_t size = 0;
    void* fake_host = nullptr;
    void* fake_body = nullptr;
    const void* host_bottom = nullptr;
    size_t host_size = 0;
};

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
    impl_->body = make_body(this);
}

bool ProgramStack::resume() {
    if (finished_) return false;
    started_ = inside_ = true;
    SwitchNote::start(&impl_->fake_host, impl_->base, impl_->size);
    impl_->body = ctx::jump_fcontext(impl_->body, this).fctx;
    SwitchNote::finish(impl_->fake_host, nullptr, nullptr);
    inside_ = false;
    return !finished_;
}

void ProgramStack::yield() {
    SwitchNote::start(&impl_->fake_body, impl_->host_bottom, impl_->host_size);
    impl_->host = ctx::jump_fcontext(impl_->host, nullptr).fctx;
    SwitchNote::finish(impl_->fake_body, &impl_->host_bottom, &impl_->host_size);
}

void ProgramStack::entry(ProgramStack* self, void* host) {
    Impl& impl = *self->impl_;
    impl.host = host;
    SwitchNote::finish(nullptr, &impl.host_bottom, &impl.host_size);
    self->body_();
    self->finished_ = true;
    // The stack is done with: the sanitizer forgets it, and the host goes on for good.
    SwitchNote::start(nullptr, impl.host_bottom, impl.host_size);
    ctx::jump_fcontext(impl.host, nullptr);
    std::abort();
}

ProgramStack::~ProgramStack() {
    if (impl_->map) munmap(impl_->map, impl_->map_bytes);
}

#include "host/run/program_stack_frames.h"

void ProgramStack::forget_sanitizer_marks() {
#ifdef SEISENDA_ASAN
    __asan_unpoison_memory_region(impl_->base, impl_->size);
#endif
}

#endif

#ifdef __EMSCRIPTEN__
ProgramStack::~ProgramStack() = default;
#endif

size_t ProgramStack::record_bytes() { return sizeof(Impl); }

}  // namespace host

#endif
