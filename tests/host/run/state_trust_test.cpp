// A state's program section is the program's frames as they lay: return addresses and pointers
// into the process, which a load puts back and runs. A load takes it only from bytes this
// process wrote itself; a state whose program is anything else (another process's, a file from
// elsewhere, a crafted one) is replayed from its record, to the same moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/run/pointer_regions.h"
#include "host/run/run.h"
#include "host/states/state_file.h"
#include "host/states/state_sections.h"
#include "pc98/machine.h"
#include "support/state_edit.h"

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

struct Change {
    const char* what;
    bool change;  // one byte of the program section changed, the checksum made right
    bool at_once;
};

const Change kChanges[] = {
    {"the bytes this process wrote", false, true},
    {"one byte of its program changed", true, false},
};

class StateTrust : public ::testing::TestWithParam<Change> {};

TEST_P(StateTrust, OnlyAProgramThisProcessWroteIsTakenAtOnce) {
    if (!host::Run::can_snapshot() || !host::PointerRegions::available())
        GTEST_SKIP() << "this build takes no program at once";
    const Change& c = GetParam();
    // Each on a heap block of its own, as the hosts have them: a pointer that ends one region
    // where the next begins would be no region's.
    const auto m =
        std::make_unique<pc98::Machine>(pc98::MachineOptions{.epoch_seconds = 1'000'000'000});
    host::RunSetup setup;
    setup.keep_recording = true;
    const auto owned = std::make_unique<host::Run>(*m, setup, [] { prog::main(); });
    host::Run& run = *owned;
    ASSERT_TRUE(run.advance_to(3 * kSecondNs));
    const int64_t saved_ns = run.now_ns();
    host::StateBuilder b;
    b.clear();
    std::string why;
    ASSERT_TRUE(run.save_state(b, why)) << why;
    const auto whole = b.finish();
    std::string bytes(whole.begin(), whole.end());

    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::optional<host::StateView> view =
        host::StateView::read(std::span<const uint8_t>(p, bytes.size()), why);
    ASSERT_TRUE(view) << why;
    const host::StateSection* program = view->find("program");
    // Under AddressSanitizer the frames point into its own stacks, which no state carries.
    if (!program) GTEST_SKIP() << "this build's states carry no program here";
    if (c.change) {
        const size_t at = size_t(program->bytes.data() - p) + program->bytes.size() / 2;
        bytes[at] = char(bytes[at] ^ 0x01);
        test_support::reseal(bytes);
    }

    ASSERT_TRUE(run.advance_to(4 * kSecondNs));
    std::optional<host::StateFile> state = host::parse_state(bytes, why);
    ASSERT_TRUE(state) << why;
    ASSERT_TRUE(run.load_state(*state, why)) << why;
    EXPECT_EQ(run.loaded_at_once(), c.at_once);
    EXPECT_EQ(run.now_ns(), saved_ns);
    EXPECT_TRUE(run.advance_to(5 * kSecondNs));
}

INSTANTIATE_TEST_SUITE_P(Changes, StateTrust, ::testing::ValuesIn(kChanges), [](const auto& info) {
    return std::string(info.param.change ? "Changed" : "AsWritten");
});

}  // namespace
