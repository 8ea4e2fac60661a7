// The interrupt controller's choice of the line to take: after every change of its requests,
// mask or in-service lines (through its methods and its ports) it names the line the 8259
// would take, lowest number first, or none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc98/machine.h"
#include "pc98/pic.h"

namespace {

using pc98::Pic;

// The line the registers as they stand give, worked out from scratch.
int expected_line(const Pic& pic) {
    for (int line = 0; line < 8; ++line) {
        const unsigned bit = 1u << line;
        if (pic.in_service() & bit) return -1;  // this one or a higher priority is in service
        if ((pic.requests() & bit) && !(pic.mask() & bit)) return line;
    }
    return -1;
}

enum class Op { Raise, Lower, Mask, Acknowledge, EndOfInterrupt, MaskPort, EoiPort };

struct Step {
    Op op;
    int arg = 0;
    int want;  // the deliverable line after the step
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

TEST(PicTest, DeliverableFollowsEveryChange) {
    const std::vector<Case> cases = {
        {"a masked request waits for its unmasking",
         {{Op::Mask, 0xFF, -1}, {Op::Raise, 3, -1}, {Op::Mask, 0xF7, 3}, {Op::Mask, 0x08, -1}}},
        {"unmasking through the port lets it through",
         {{Op::MaskPort, 0xFF, -1}, {Op::Raise, 0, -1}, {Op::MaskPort, 0xFE, 0}}},
        {"a request withdrawn before it is taken",
         {{Op::Mask, 0x00, -1}, {Op::Raise, 5, 5}, {Op::Lower, 5, -1}}},
        {"lowest line first, and the next after acknowledging",
         {{Op::Mask, 0x00, -1},
          {Op::Raise, 6, 6},
          {Op::Raise, 1, 1},
          {Op::Acknowledge, 1, -1},  // 1 in service holds back 6
          {Op::EndOfInterrupt, 0, 6}}},
        {"an end of interrupt through the port",
         {{Op::Mask, 0x00, -1},
          {Op::Raise, 2, 2},
          {Op::Acknowledge, 2, -1},
          {Op::Raise, 2, -1},
          {Op::EoiPort, 0x20, 2}}},
        {"masking a pending line hides it, the next one shows",
         {{Op::Mask, 0x00, -1}, {Op::Raise, 4, 4}, {Op::Raise, 7, 4}, {Op::Mask, 0x10, 7}}},
        {"a lower line in service does not hold back a higher priority",
         {{Op::Mask, 0x00, -1},
          {Op::Raise, 5, 5},
          {Op::Acknowledge, 5, -1},
          {Op::Raise, 2, 2},
          {Op::Acknowledge, 2, -1},
          {Op::EndOfInterrupt, 0, -1},  // 2 ends; 5 is still in service
          {Op::EndOfInterrupt, 0, -1}}},
    };
    for (const Case& c : cases) {
        pc98::Machine m;
        Pic& pic = m.pic();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            switch (s.op) {
                case Op::Raise: pic.raise(s.arg); break;
                case Op::Lower: pic.lower(s.arg); break;
                case Op::Mask: pic.set_mask(uint8_t(s.arg)); break;
                case Op::Acknowledge: pic.acknowledge(s.arg); break;
                case Op::EndOfInterrupt: pic.end_of_interrupt(); break;
                case Op::MaskPort: m.port_out(0x02, uint8_t(s.arg)); break;
                case Op::EoiPort: m.port_out(0x00, uint8_t(s.arg)); break;
            }
            EXPECT_EQ(pic.deliverable(), s.want) << c.name << ", step " << i;
            EXPECT_EQ(pic.deliverable(), expected_line(pic)) << c.name << ", step " << i;
        }
    }
}

}  // namespace
