// A freshly powered-on stand-in machine, bound to the program's services, for one test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "binding/services_bind.h"
#include "support/program_image.h"
#include "pc98/machine.h"

namespace testing_support {

class MachineFixture : public ::testing::Test {
protected:
    void SetUp() override { boot({}); }
    void TearDown() override { svc::bind(nullptr); }

    // Powers on a new machine with these options (the old one is dropped).
    void boot(pc98::MachineOptions options) {
        svc::bind(nullptr);
        m = std::make_unique<pc98::Machine>(std::move(options));
        load_program_afresh();
        svc::bind(m.get());
        events.clear();
        m->set_trace([this](const pc98::TraceEvent& e) { events.push_back(e); });
    }

    // The port writes traced so far, as (port, value) pairs.
    std::vector<std::pair<uint16_t, uint8_t>> port_writes() const {
        std::vector<std::pair<uint16_t, uint8_t>> out;
        for (const auto& e : events)
            if (e.kind == pc98::TraceKind::Out)
                out.emplace_back(uint16_t(e.port), uint8_t(e.value));
        return out;
    }
    // The software interrupts traced so far, as (n, ax) pairs.
    std::vector<std::pair<uint8_t, uint16_t>> interrupts() const {
        std::vector<std::pair<uint8_t, uint16_t>> out;
        for (const auto& e : events)
            if (e.kind == pc98::TraceKind::Int) out.emplace_back(uint8_t(e.n), uint16_t(e.ax));
        return out;
    }

    std::unique_ptr<pc98::Machine> m;
    std::vector<pc98::TraceEvent> events;
};

}  // namespace testing_support
