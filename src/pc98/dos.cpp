// The dispatcher of int 21h: console input, the transfer area, vectors, and the calls that
// the clock (dos_clock.cpp), the files (dos_files.cpp) and find first/next (dos_find.cpp) serve.
#include "pc98/dos.h"

#include "pc98/machine.h"

namespace pc98 {

Dos::Dos() = default;

Dos::~Dos() {
    for (auto& f : files_)
        if (f) discard(*f);
}

void Dos::attach(Machine& m, Keyboard& keyboard, Console& console) {
    m_ = &m;
    keyboard_ = &keyboard;
    console_ = &console;
    drives_ = std::make_unique<Drives>(m.options().drives);
    dta_ = {m.data_segment(), kDefaultDtaOff};
    m.set_vector(0x21,
                 m.add_system_native("DOS", CostClass::Dos, Machine::native<&Dos::int21>(), this));
}

void Dos::int21(Regs& r) {
    Machine& m = *m_;
    switch (r.ah()) {
        case 0x06:  // direct console I/O; DL = FFh reads a waiting character, else 0
            if (r.dl() == 0xFF) {
                int c = keyboard_->take_char();
                r.set_al(c < 0 ? 0 : uint8_t(c));
            }
            break;
        case 0x0C:  // flush the type-ahead buffer, then run input function AL (01h/06h/07h/08h/0Ah)
            keyboard_->flush();
            if (r.al() == 0x07 || r.al() == 0x08) {
                m.wait_until([this] { return keyboard_->has_char(); });
                r.set_al(uint8_t(keyboard_->take_char()));
            }
            break;
        case 0x19: r.set_al(uint8_t(drives_->current())); break;
        case 0x1A: dta_ = {r.ds, r.dx}; break;
        case 0x25:  // set vector AL to DS:DX
            m.set_vector(r.al(), {r.ds, r.dx});
            break;
        case 0x2A: get_date(r); break;
        case 0x2B: set_date(r); break;
        case 0x2C: get_time(r); break;
        case 0x2D: set_time(r); break;
        case 0x2F:
            r.es = dta_.seg;
            r.bx = dta_.off;
            break;
        case 0x35:  // get vector AL into ES:BX
        {
            FarAddr v = m.vector(r.al());
            r.es = v.seg;
            r.bx = v.off;
            break;
        }
        case 0x36: free_space(r); break;
        case 0x3C:
        case 0x3D: {
            std::string path = asciiz(r.ds, r.dx);
            static constexpr int kAccess[] = {kOpenRead, kOpenWrite, kOpenReadWrite};
            int h = r.ah() == 0x3C     ? creat(path, (r.cx & kAttrReadOnly) ? 0 : kPermWrite)
                    : (r.al() & 7) < 3 ? open(path, kAccess[r.al() & 7])
                                       : fail(doserr::kInvalidAccess);
            r.carry = h < 0;
            r.ax = uint16_t(h < 0 ? last_error_ : h);
            break;
        }
        case 0x3E: {
            int rc = close(r.bx);
            r.carry = rc < 0;
            if (rc < 0) r.ax = uint16_t(last_error_);
            break;
        }
        case 0x3F: read(r); break;
        case 0x40: write(r); break;
        case 0x4E: find_first(r); break;
        case 0x4F: find_next(r); break;
        default: break;
    }
}

std::string Dos::asciiz(uint16_t seg, uint16_t off) const {
    std::string s;
    // One byte past the longest path, so that a longer one is refused whole, not cut.
    for (uint32_t i = 0; i <= kMaxDosPath && off + i < 0x10000; ++i) {
        uint8_t b = m_->memory().read8(seg, uint16_t(off + i));
        if (b == 0) break;
        s += char(b);
    }
    return s;
}

}  // namespace pc98
