// The machine services over the stand-in PC-9801.
#include "machine/services.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "binding/services_bind.h"
#include "pc98/machine.h"

namespace svc {

namespace {

pc98::Machine* g_machine = nullptr;

pc98::Machine& M() {
    assert(g_machine && "the program runs only on a bound machine");
    return *g_machine;
}

// How every service ends once its work is done: its cost is charged, then the service
// boundary comes (the timer's interrupts that time has reached, the host's hook, a pending
// IRQ). The work itself therefore happens at the time the call began; a service that must see
// the time after its own cost (time()) charges first and says so.
void charge_then_boundary(pc98::Machine& m, int64_t cost_ns) {
    m.add_cost(cost_ns);
    m.boundary();
}
// The same for a fixed entry of the cost table, scaled once by the machine.
inline void charge_then_boundary(pc98::Machine& m, int64_t pc98::CostTable::*entry) {
    m.charge(m.scaled_costs().*entry);
    m.boundary();
}

// The registers go in and come back one at a time, each read as it was last written: the
// program sets AH and AL as bytes just before the call and a routine writes words just before
// its return, and a load wider than the stores just made (one copy of the whole block, which
// the compiler would make of a plain field-by-field copy) cannot take their bytes from the
// store buffer and waits for them to reach the cache, longer than the rest of a call. The
// volatile accesses keep each load and store as written here: AX a byte at a time, the other
// registers a word at a time (the calls made at every turn of the game set them as words; a
// rare call that sets their halves only waits).
pc98::Regs to_regs(const pc98::Machine& m, const REGS* in) {
    const volatile BYTEREGS& h = in->h;
    const volatile WORDREGS& x = in->x;
    const uint16_t ds = m.data_segment();
    return {.ax = uint16_t(h.al | h.ah << 8),
            .bx = x.bx,
            .cx = x.cx,
            .dx = x.dx,
            .si = x.si,
            .di = x.di,
            .es = ds,
            .ss = ds,
            .ds = ds};
}

void from_regs(const pc98::Regs& r, REGS* out) {
    volatile WORDREGS& x = out->x;
    x.ax = r.ax;
    x.bx = r.bx;
    x.cx = r.cx;
    x.dx = r.dx;
    x.si = r.si;
    x.di = r.di;
    x.cflag = r.carry ? 1 : 0;
}

// Standard output: one byte to the console at the console's cost.
void console_out(pc98::Machine& m, uint8_t b) {
    if (b == '\n') {
        m.console().write('\r');
        m.charge(m.scaled_costs().console_byte_ns);
    }
    m.console().write(b);
    m.charge(m.scaled_costs().console_byte_ns);
}

// The text services charge the call before the bytes and each byte as it goes out, so a bell
// in the text rings at the time its byte reaches the console; the boundary comes after all.
int write_text(const char* s, size_t n) {
    pc98::Machine& m = M();
    m.charge(m.scaled_costs().runtime_call_ns);
    for (size_t i = 0; i < n; ++i) console_out(m, uint8_t(s[i]));
    m.boundary();
    return int(n);
}

}  // namespace

void bind(pc98::Machine* machine) { g_machine = machine; }
pc98::Machine* bound_machine() { return g_machine; }

// The two call gates the program goes through most, each built as one piece with the
// machine's dispatch and boundary inlined (where the build optimises across files).
[[gnu::flatten]] uint16_t int86(int n, const REGS* in, REGS* out) {
    pc98::Machine& m = M();
    pc98::Regs r = to_regs(m, in);
    m.software_interrupt(uint8_t(n), r);  // charges the routine's own cost class
    from_regs(r, out);
    m.boundary();
    return r.ax;
}

[[gnu::flatten]] uint16_t int86x(int n, const REGS* in, REGS* out, SREGS* s) {
    pc98::Machine& m = M();
    pc98::Regs r = to_regs(m, in);
    r.es = s->es;
    r.ds = s->ds;
    m.software_interrupt(uint8_t(n), r);
    from_regs(r, out);
    s->es = r.es;
    s->ds = r.ds;
    m.boundary();
    return r.ax;
}

void segread(SREGS* s) {
    pc98::Machine& m = M();
    s->cs = m.code_segment();
    s->ds = s->ss = s->es = m.data_segment();
}

uint8_t inportb(uint16_t port) {
    pc98::Machine& m = M();
    uint8_t v = m.port_in(port);
    charge_then_boundary(m, &pc98::CostTable::port_io_ns);
    return v;
}

void outportb(uint16_t port, uint8_t value) {
    pc98::Machine& m = M();
    m.port_out(port, value);
    charge_then_boundary(m, &pc98::CostTable::port_io_ns);
}

void disable() {
    pc98::Machine& m = M();
    m.set_interrupts_enabled(false);
    charge_then_boundary(m, &pc98::CostTable::cli_sti_ns);
}

void enable() {
    pc98::Machine& m = M();
    m.set_interrupts_enabled(true);
    charge_then_boundary(m, &pc98::CostTable::cli_sti_ns);
}

uint8_t peekb(uint16_t seg, uint16_t off) {
    pc98::Machine& m = M();
    uint8_t v = m.memory().read8(seg, off);
    charge_then_boundary(m, &pc98::CostTable::memory_access_ns);
    return v;
}

uint16_t peek(uint16_t seg, uint16_t off) {
    pc98::Machine& m = M();
    uint16_t v = m.memory().read16(seg, off);
    charge_then_boundary(m, &pc98::CostTable::memory_access_ns);
    return v;
}

void pokeb(uint16_t seg, uint16_t off, uint8_t value) {
    pc98::Machine& m = M();
    m.memory().write8(seg, off, value);
    charge_then_boundary(m, &pc98::CostTable::memory_access_ns);
}

void poke(uint16_t seg, uint16_t off, uint16_t value) {
    pc98::Machine& m = M();
    m.memory().write16(seg, off, value);
    charge_then_boundary(m, &pc98::CostTable::memory_access_ns);
}

void far_read(far_ptr from, void* to, uint16_t bytes) {
    pc98::Machine& m = M();
    auto* out = static_cast<uint8_t*>(to);
    for (uint16_t i = 0; i < bytes; ++i)
        out[i] = m.memory().read8(from.seg, uint16_t(from.off + i));
    charge_then_boundary(m, m.costs().memory_access_ns * bytes);
}

void far_write(far_ptr to, const void* from, uint16_t bytes) {
    pc98::Machine& m = M();
    auto* in = static_cast<const uint8_t*>(from);
    for (uint16_t i = 0; i < bytes; ++i) m.memory().write8(to.seg, uint16_t(to.off + i), in[i]);
    charge_then_boundary(m, m.costs().memory_access_ns * bytes);
}

void far_store(far_ptr to, const void* from, uint16_t bytes) {
    pc98::Machine& m = M();
    m.store_bytes(to.seg, to.off, static_cast<const uint8_t*>(from), bytes,
                  m.scaled_costs().memory_access_ns);
}

far_ptr interrupt_address(void (*handler)()) {
    pc98::FarAddr a = M().program_handler(handler);
    return {a.off, a.seg};
}

far_ptr farmalloc(uint32_t bytes) {
    pc98::Machine& m = M();
    pc98::FarAddr a = m.far_alloc(bytes);
    charge_then_boundary(m, &pc98::CostTable::runtime_call_ns);
    return {a.off, a.seg};
}

uint16_t data_segment() { return M().data_segment(); }

uint16_t near_alloc(uint16_t bytes) { return M().near_alloc(bytes); }

namespace {

// The conversions the program's text output uses, formatted without the C library's general
// machinery (which costs more than the console's work on the bytes): %d and %i with a zero
// flag and a width, %c and %s with a width, and %%. False for any other format, and for output
// that would not fit in `cap` bytes with a NUL; the caller then gives the format to vsnprintf.
bool format_plain(char* out, size_t cap, size_t& n, const char* f, va_list* ap) {
    size_t at = 0;
    for (; *f; ++f) {
        if (*f != '%') {
            if (at + 1 >= cap) return false;
            out[at++] = *f;
            continue;
        }
        ++f;
        bool zero = false;
        for (; *f == '0'; ++f) zero = true;
        size_t width = 0;
        for (; *f >= '0' && *f <= '9'; ++f)
            if ((width = width * 10 + size_t(*f - '0')) >= cap) return false;
        char digits[16];
        const char* body = digits;
        size_t len = 1;
        bool negative = false;
        switch (*f) {
            case 'd':
            case 'i': {
                const int v = va_arg(*ap, int);
                negative = v < 0;
                const unsigned magnitude = negative ? 0u - unsigned(v) : unsigned(v);
                len = size_t(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
                break;
            }
            case 'c':
                if (zero) return false;
                digits[0] = char(va_arg(*ap, int));
                break;
            case 's':
                if (zero || !(body = va_arg(*ap, const char*))) return false;
                len = std::strlen(body);
                break;
            case '%':
                if (zero || width) return false;
                digits[0] = '%';
                break;
            default: return false;
        }
        const size_t shown = std::max(width, len + negative);
        if (at + shown >= cap) return false;
        const size_t pad = shown - len - negative;
        if (!zero) at += size_t(std::fill_n(out + at, pad, ' ') - (out + at));
        if (negative) out[at++] = '-';
        if (zero) at += size_t(std::fill_n(out + at, pad, '0') - (out + at));
        at += size_t(std::copy_n(body, len, out + at) - (out + at));
    }
    n = at;
    return true;
}

}  // namespace

int printf(const char* format, ...) {
    char small[256];
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    size_t plain = 0;
    const bool done = format_plain(small, sizeof small, plain, format, &ap);
    va_end(ap);
    if (done) {
        va_end(again);
        return write_text(small, plain);
    }
    int n = std::vsnprintf(small, sizeof small, format, again);
    va_end(again);
    if (n < 0) return n;
    if (size_t(n) < sizeof small) return write_text(small, size_t(n));
    std::vector<char> big(size_t(n) + 1);
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    return write_text(big.data(), size_t(n));
}

int puts(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    pc98::Machine& m = M();
    m.charge(m.scaled_costs().runtime_call_ns);
    for (size_t i = 0; i < n; ++i) console_out(m, uint8_t(text[i]));
    console_out(m, '\n');
    m.boundary();
    return 0;
}

int putchar(int c) {
    pc98::Machine& m = M();
    m.charge(m.scaled_costs().runtime_call_ns);
    console_out(m, uint8_t(c));
    m.boundary();
    return c & 0xFF;
}

void exit(int status) { M().exit(status); }

int32_t time(int32_t* t) {
    pc98::Machine& m = M();
    // Charged before the clock is read, on purpose: the seconds are those at the end of the
    // call, so a call that crosses into a new second already reports it.
    m.charge(m.scaled_costs().runtime_call_ns);
    int32_t now = int32_t(m.time_seconds());
    if (t) *t = now;
    m.boundary();
    return now;
}

int rand() {
    pc98::Machine& m = M();
    // Drawn before the charge like any other service's work; the generator reads no time, so
    // the order changes nothing.
    int v = m.rand();
    charge_then_boundary(m, &pc98::CostTable::runtime_call_ns);
    return v;
}

void srand(unsigned seed) {
    pc98::Machine& m = M();
    m.srand(seed);
    charge_then_boundary(m, &pc98::CostTable::runtime_call_ns);
}

int open(const char* path, int oflag) {
    pc98::Machine& m = M();
    int h = m.dos().open(path, oflag);
    charge_then_boundary(m, &pc98::CostTable::dos_call_ns);
    return h;
}

int creat(const char* path, int mode) {
    pc98::Machine& m = M();
    int h = m.dos().creat(path, mode);
    charge_then_boundary(m, &pc98::CostTable::dos_call_ns);
    return h;
}

int close(int handle) {
    pc98::Machine& m = M();
    int r = m.dos().close(handle);
    charge_then_boundary(m, &pc98::CostTable::dos_call_ns);
    return r;
}

int errno_value() { return M().dos().last_error(); }

}  // namespace svc
