#include "pc98/dos.h"

#include "pc98/machine.h"

namespace pc98 {

void Dos::attach(Machine& m) {
    m_ = &m;
    m.set_vector(0x21, m.add_system_native("DOS", CostClass::Dos, [this](Regs& r) { int21(r); }));
}

void Dos::int21(Regs& r) {
    Machine& m = *m_;
    switch (r.ah()) {
        case 0x06:  // direct console I/O; DL = FFh reads a waiting character, else 0
            if (r.dl() == 0xFF) {
                int c = m.keyboard().take_char();
                r.set_al(c < 0 ? 0 : uint8_t(c));
            }
            break;
        case 0x0C:  // flush the type-ahead buffer, then run input function AL (01h/06h/07h/08h/0Ah)
            m.keyboard().flush();
            if (r.al() == 0x07 || r.al() == 0x08) {
                m.wait_until([&m] { return m.keyboard().has_char(); });
                r.set_al(uint8_t(m.keyboard().take_char()));
            }
            break;
        case 0x25:  // set vector AL to DS:DX
            m.set_vector(r.al(), {r.ds, r.dx});
            break;
        case 0x35:  // get vector AL into ES:BX
        {
            FarAddr v = m.vector(r.al());
            r.es = v.seg;
            r.bx = v.off;
            break;
        }
        default: break;
    }
}

int Dos::open(const std::string&, int) { last_error_ = 2; return -1; }
int Dos::creat(const std::string&, int) { last_error_ = 3; return -1; }
int Dos::close(int) { return -1; }

}  // namespace pc98
