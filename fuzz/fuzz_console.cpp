// Any bytes to the console, straight or through the program's standard output and text
// operations: the cursor stays on the screen, a pending wrap only ever waits in column 80,
// and nothing is written outside the text screen's cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machine/services.h"
#include "binding/services_bind.h"
#include "pc98/machine.h"
#include "text/console_control.h"

namespace {

pc98::Machine& machine() {
    static pc98::Machine* m = [] {
        auto* mm = new pc98::Machine();
        svc::bind(mm);
        return mm;
    }();
    return *m;
}

// The memory right after the cells of both text planes: it must stay untouched.
bool past_the_cells_untouched(const pc98::Machine& m) {
    const uint8_t* mem = m.memory().raw();
    for (uint32_t seg : {uint32_t(pc98::map::kTextCodeSeg), uint32_t(pc98::map::kTextAttrSeg)})
        for (uint32_t a = seg * 16 + 80 * 25 * 2; a < seg * 16 + 0x2000; ++a)
            if (mem[a]) return false;
    return true;
}

void check(const pc98::Console& c) {
    if (c.cursor_column() < 0 || c.cursor_column() >= pc98::text::kColumns) std::abort();
    if (c.cursor_row() < 0 || c.cursor_row() >= c.text_rows()) std::abort();
    if (c.wrap_pending() && c.cursor_column() != pc98::text::kColumns - 1) std::abort();
}

int16_t arg(const uint8_t*& p, const uint8_t* end) {
    int16_t v = 0;
    if (p < end) v = int16_t(*p++);
    if (p < end) v = int16_t(v | (*p++ << 8));
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc98::Machine& m = machine();
    pc98::Console& con = m.console();
    con.attach(m, m.beeper(), m.keyboard());  // power the console on afresh for every input
    if (size == 0) return 0;

    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    switch (data[0] % 3) {
        case 0:  // raw bytes
            for (; p < end; ++p) {
                con.write(*p);
                check(con);
            }
            break;
        case 1:  // through standard output (text mode: LF goes out as CR LF)
            for (; p < end; ++p) {
                svc::putchar(*p);
                check(con);
            }
            break;
        case 2:  // the program's text operations between runs of text
            while (p < end) {
                uint8_t op = *p++;
                switch (op % 7) {
                    case 0: {
                        int16_t c = arg(p, end);
                        prog::txt_locate(c, arg(p, end));
                        break;
                    }
                    case 1: {
                        int16_t k = arg(p, end);
                        prog::txt_color(k, arg(p, end));
                        break;
                    }
                    case 2: prog::txt_cursor(arg(p, end)); break;
                    case 3: prog::txt_fkey_line(arg(p, end)); break;
                    case 4: prog::cls(int16_t(arg(p, end) % 2 ? 1 : 0)); break;
                    default: {
                        char text[32];
                        size_t n = 0;
                        while (p < end && n < sizeof text - 1) text[n++] = char(*p++);
                        text[n] = 0;
                        svc::printf("%s", text);
                        break;
                    }
                }
                check(con);
            }
            break;
    }
    if (!past_the_cells_untouched(m)) std::abort();
    return 0;
}
