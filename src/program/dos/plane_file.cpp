#include "dos/plane_file.h"

#include "machine/services.h"

namespace prog {

namespace {

constexpr uint16_t kPiece = 6400;   // 80 lines of 80 bytes
constexpr uint16_t kPlane = 32000;  // 640 x 400 at one bit a pixel

// One DOS read (3Fh) or write (40h) of a piece, straight between the file and seg:off.
// Returns the bytes moved; 0 when DOS reports an error.
uint16_t transfer(uint8_t function, int handle, uint16_t seg, uint16_t off) {
    svc::SREGS s;
    svc::segread(&s);
    s.ds = seg;
    svc::REGS r{};
    r.h.ah = function;
    r.x.bx = uint16_t(handle);
    r.x.cx = kPiece;
    r.x.dx = off;
    svc::int86x(0x21, &r, &r, &s);
    return r.x.cflag ? 0 : r.x.ax;
}

}  // namespace

int16_t plane_load(uint16_t seg, const char* name) {
    int h = svc::open(name, svc::OPEN_RDONLY | svc::OPEN_BINARY);
    if (h < 0) return -1;
    // A short file simply delivers less; the rest of the block keeps what it held.
    for (uint16_t off = 0; off < kPlane; off = uint16_t(off + kPiece)) transfer(0x3F, h, seg, off);
    svc::close(h);
    return 1;
}

int16_t plane_save(uint16_t seg, const char* name) {
    int h = svc::open(name, svc::OPEN_WRONLY | svc::OPEN_BINARY);
    if (h < 0) {
        if (svc::errno_value() != svc::ERR_NOFILE) return -1;
        h = svc::creat(name, svc::PERM_READ | svc::PERM_WRITE);
        if (h < 0) return -1;
    }
    // A write that moves fewer bytes than asked (a full disk, an I/O error) fails the save:
    // reporting it as saved would lose the picture without a word. DOS then keeps the old
    // file as it was, because it replaces a file only on a close after whole writes.
    bool whole = true;
    for (uint16_t off = 0; off < kPlane && whole; off = uint16_t(off + kPiece))
        whole = transfer(0x40, h, seg, off) == kPiece;
    bool closed = svc::close(h) == 0;
    return whole && closed ? 1 : -1;
}

}  // namespace prog
