// A bound machine with the graphics binding ready, and the parameter block to read back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "gfx/lio.h"
#include "gfx/lio_gate.h"
#include "support/machine_fixture.h"

namespace gfx_testing {

class GfxFixture : public testing_support::MachineFixture {
protected:
    static constexpr uint8_t kUntouched = 0xEE;  // what the tests leave in the block

    void SetUp() override {
        MachineFixture::SetUp();
        ASSERT_EQ(prog::lio_init(), 1);
    }
    uint8_t block(int i) const { return m->memory().read8(prog::lio_work_seg, uint16_t(i)); }
    std::vector<uint8_t> block_bytes(int n) const {
        std::vector<uint8_t> out;
        for (int i = 0; i < n; ++i) out.push_back(block(i));
        return out;
    }
    void mark_block(int n = 32) {
        for (int i = 0; i < n; ++i) m->memory().write8(prog::lio_work_seg, uint16_t(i), kUntouched);
    }
    // The LIO interrupts issued since the last clear_calls().
    std::vector<uint8_t> lio_calls() const {
        std::vector<uint8_t> out;
        for (auto [n, ax] : interrupts())
            if ((n >= 0xA0 && n <= 0xAF) || n == 0xCE) out.push_back(n);
        return out;
    }
    void clear_calls() { events.clear(); }
    uint8_t pixel(int x, int y) const { return m->lio().pixel(x, y); }
};

}  // namespace gfx_testing
