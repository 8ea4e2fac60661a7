// Stands in front of one of the machine's interrupt routines and records the registers each
// call brought, then lets the routine answer (or answers itself).
#pragma once

#include <functional>
#include <vector>

#include "pc98/machine.h"

namespace testing_support {

class InterruptWatch {
public:
    // `answer` runs in place of the routine when given.
    InterruptWatch(pc98::Machine& m, uint8_t n, std::function<void(pc98::Regs&)> answer = {})
        : m_(m), n_(n), answer_(std::move(answer)) {
        pc98::FarAddr hook =
            m.add_system_native("watch", pc98::CostClass::None, [this](pc98::Regs& r) {
                calls.push_back(r);
                if (answer_) answer_(r);
                else forward(r);
            });
        m.set_vector(n, hook);
    }
    std::vector<pc98::Regs> calls;
    // The calls of one function (AH).
    std::vector<pc98::Regs> of(uint8_t ah) const {
        std::vector<pc98::Regs> out;
        for (const auto& r : calls)
            if (r.ah() == ah) out.push_back(r);
        return out;
    }

private:
    void forward(pc98::Regs& r) {
        switch (n_) {
            case 0x21: m_.dos().int21(r); break;
            case 0x1B: m_.disk_bios().int1b(r); break;
            case 0x33: m_.mouse().int33(r); break;
            default: break;
        }
    }
    pc98::Machine& m_;
    uint8_t n_;
    std::function<void(pc98::Regs&)> answer_;
};

}  // namespace testing_support
