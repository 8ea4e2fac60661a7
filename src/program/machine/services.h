// The machine services: everything the program asks of the PC-9801, its BIOS, DOS and the
// C runtime. This header is to the program what dos.h was to a DOS compiler; the program
// reaches the machine through nothing else.
//
// Every call is one service: it charges its cost in virtual time and ends at a service
// boundary, where a pending timer interrupt may be taken (when interrupts are enabled).
#pragma once

#include <cstdint>

namespace svc {

// ---- register blocks for int86 / int86x
struct WORDREGS {
    uint16_t ax, bx, cx, dx, si, di, cflag;
};
struct BYTEREGS {
    uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
    WORDREGS x;
    BYTEREGS h;
};
struct SREGS {
    uint16_t es, cs, ss, ds;
};

// A far address: offset, then segment, as a vector holds it.
struct far_ptr {
    uint16_t off = 0;
    uint16_t seg = 0;
    bool is_null() const { return off == 0 && seg == 0; }
};

// `int n`. AX, BX, CX, DX, SI, DI go in; all six and the carry flag come back. int86x also
// loads ES and DS from `s` and stores the returned ES and DS into it. Both return AX.
uint16_t int86(int n, const REGS* in, REGS* out);
uint16_t int86x(int n, const REGS* in, REGS* out, SREGS* s);
// The program's segment registers now.
void segread(SREGS* s);

// ---- ports and the interrupt flag
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
void disable();  // CLI
void enable();   // STI

// ---- far memory
uint8_t peekb(uint16_t seg, uint16_t off);
uint16_t peek(uint16_t seg, uint16_t off);
void pokeb(uint16_t seg, uint16_t off, uint8_t value);
void poke(uint16_t seg, uint16_t off, uint16_t value);
void far_read(far_ptr from, void* to, uint16_t bytes);
void far_write(far_ptr to, const void* from, uint16_t bytes);
// A REP MOVSB of `bytes` to far memory: the bytes stored one at a time from the lowest on,
// each a far store of its own (its cost, and an interrupt may come before the next), so it
// is the same as that many pokeb calls, only quicker to make.
void far_store(far_ptr to, const void* from, uint16_t bytes);

// The far address of an interrupt handler of the program's (what `&handler` gave for an
// `interrupt` function): the same address every time for the same handler.
far_ptr interrupt_address(void (*handler)());
// A paragraph-aligned block of far memory (offset 0); null when there is none left.
far_ptr farmalloc(uint32_t bytes);
// The program's data segment (DS, also SS and ES).
uint16_t data_segment();
// Static data the machine must see by address: `bytes` in the data segment, taken once and
// kept for the whole run. Returns its offset there.
uint16_t near_alloc(uint16_t bytes);

// ---- standard output (the console; unbuffered: on the screen when the call returns).
// Standard output is in text mode, as DOS C runtimes open it: "\n" goes out as CR LF.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int puts(const char* text);  // the text and one line end
int putchar(int c);

// ---- the rest of the C runtime
[[noreturn]] void exit(int status);
int32_t time(int32_t* t);  // seconds since 1970 by the machine's clock
int rand();                // 0..32767
void srand(unsigned seed);

// Low-level files, with the open flags and permissions of a DOS C runtime (spelled without
// the O_ and S_ prefixes of <fcntl.h>, whose macros would take the names over).
constexpr int OPEN_RDONLY = 0x0001;
constexpr int OPEN_WRONLY = 0x0002;
constexpr int OPEN_RDWR = 0x0004;
constexpr int OPEN_TEXT = 0x4000;
constexpr int OPEN_BINARY = 0x8000;
constexpr int PERM_WRITE = 0x0080;      // S_IWRITE
constexpr int PERM_READ = 0x0100;       // S_IREAD
constexpr int ERR_NOFILE = 2;           // errno_value() when no such file exists
int open(const char* path, int oflag);  // a DOS handle, or -1 with errno_value() set
int creat(const char* path, int mode);  // creates or truncates; -1 on failure
int close(int handle);
int errno_value();

}  // namespace svc
