// Any bytes to the console, straight or through the program's standard output and text
// operations: the cursor stays on the screen, a pending wrap only ever waits in column 80,
// and nothing is written outside the text screen's cells.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

constexpr uint32_t kCellBytes = 80 * 25 * 2;
constexpr uint32_t kPlaneBytes = 0x2000;
constexpr uint32_t kTextPlanes[] = {uint32_t(pc98::map::kTextCodeSeg) * 16,
                                    uint32_t(pc98::map::kTextAttrSeg) * 16};

// The console as it powers on, and its text planes then: put back before each input, which so
// meets a console powered on afresh, without the cost of clearing the screen cell by cell.
struct PoweredOn {
    pc98::Console console;
    std::array<std::array<uint8_t, kPlaneBytes>, 2> planes{};
    explicit PoweredOn(pc98::Machine& m) {
        m.console().attach(m, m.beeper(), m.keyboard());
        console = m.console();
        for (int i = 0; i < 2; ++i)
            std::memcpy(planes[i].data(), m.memory().raw() + kTextPlanes[i], kPlaneBytes);
    }
    void restore(pc98::Machine& m) const {
        m.console() = console;
        for (int i = 0; i < 2; ++i)
            std::memcpy(m.memory().raw() + kTextPlanes[i], planes[i].data(), kPlaneBytes);
    }
};

// The memory right after the cells of both text planes: it must stay untouched.
bool past_the_cells_untouched(const pc98::Machine& m) {
    static const std::array<uint8_t, kPlaneBytes - kCellBytes> zeros{};
    const uint8_t* mem = m.memory().raw();
    for (uint32_t plane : kTextPlanes)
        if (std::memcmp(mem + plane + kCellBytes, zeros.data(), zeros.size()) != 0) return false;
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
    static const PoweredOn powered_on(m);
    powered_on.restore(m);  // the console as it powers on, for every input
    pc98::Console& con = m.console();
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
