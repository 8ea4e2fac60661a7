// A state's program section is the program's frames as they lay: return addresses and pointers
// into the process, which a load puts back and runs. A load takes it only from bytes this
// process wrote itself or that a process of this user and build sealed with the user's key; a
// state whose program is anything else (another user's, a file from elsewhere, a crafted one)
// is replayed from its record, to the same moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/run/pointer_regions.h"
#include "host/run/run.h"
#include "host/states/state_file.h"
#include "host/states/state_sections.h"
#include "pc98/machine.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif
#include "support/scratch_folder.h"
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

#ifndef _WIN32  // the saving process forked
// The same from a state another process saved: taken at once under the same key (the process
// that loads it never wrote it), replayed under another key or when a byte of its program is
// changed behind its seal (the checksum made right).
// A run that starts from the state (RunSetup::start_from) takes it the same way.
struct Elsewhere {
    const char* name;
    bool same_key;
    bool change;
    bool start_from;
    bool at_once;
};

const Elsewhere kElsewhere[] = {
    {"SameKey", true, false, false, true},
    {"SameKeyProgramChanged", true, true, false, false},
    {"AnotherKey", false, false, false, false},
    {"StartFromSameKey", true, false, true, true},
    {"StartFromSameKeyProgramChanged", true, true, true, false},
    {"StartFromAnotherKey", false, false, true, false},
};

class StateTrustAcrossProcesses : public ::testing::TestWithParam<Elsewhere> {
protected:
    void SetUp() override {
        if (!host::Run::can_snapshot() || !host::PointerRegions::available())
            GTEST_SKIP() << "this build takes no program at once";
        folder_ = testing_support::make_scratch_folder("seisenda-trust-");
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        if (!folder_.empty()) testing_support::remove_scratch_folder(folder_);
    }
    std::filesystem::path folder_;
};

struct PlayedRun {
    std::unique_ptr<pc98::Machine> m =
        std::make_unique<pc98::Machine>(pc98::MachineOptions{.epoch_seconds = 1'000'000'000});
    std::unique_ptr<host::Run> run;
    explicit PlayedRun(const host::StateFile* start_from = nullptr) {
        host::RunSetup setup;
        setup.keep_recording = true;
        setup.pilot = true;
        setup.start_from = start_from;
        run = std::make_unique<host::Run>(*m, setup, [] { prog::main(); });
    }
};

TEST_P(StateTrustAcrossProcesses, OnlyThisUsersSealedProgramIsTakenAtOnce) {
    const Elsewhere& c = GetParam();
    ::setenv("XDG_DATA_HOME", (folder_ / "saver").c_str(), 1);
    testing_support::ChildProcess saver([] {
        PlayedRun played;
        if (!played.run->advance_to(3 * kSecondNs)) throw std::runtime_error("the run ended");
        host::StateBuilder b;
        b.clear();
        std::string why;
        if (!played.run->save_state(b, why)) throw std::runtime_error(why);
        const auto whole = b.finish();
        return std::string(whole.begin(), whole.end());
    });
    std::optional<std::string> saved = saver.result();
    ASSERT_TRUE(saved);
    std::string& bytes = *saved;
    std::string why;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::optional<host::StateView> view =
        host::StateView::read(std::span<const uint8_t>(p, bytes.size()), why);
    ASSERT_TRUE(view) << why;
    const host::StateSection* program = view->find("program");
    if (!program) GTEST_SKIP() << "this build's states carry no program here";
    ASSERT_TRUE(view->find("seal"));
    if (c.change) {
        const size_t at = size_t(program->bytes.data() - p) + program->bytes.size() / 2;
        bytes[at] = char(bytes[at] ^ 0x01);
        test_support::reseal(bytes);
    }
    const int64_t moment = test_support::state_moment(bytes);
    if (!c.same_key) ::setenv("XDG_DATA_HOME", (folder_ / "another user").c_str(), 1);

    std::optional<host::StateFile> state = host::parse_state(bytes, why);
    ASSERT_TRUE(state) << why;
    PlayedRun loading(c.start_from ? &*state : nullptr);
    if (!c.start_from) {
        ASSERT_TRUE(loading.run->load_state(*state, why)) << why;
    }
    EXPECT_EQ(loading.run->loaded_at_once(), c.at_once);
    // A run that starts from the state replays it as it goes to its moment.
    if (c.start_from && !c.at_once) {
        ASSERT_TRUE(loading.run->advance_to(moment));
    }
    EXPECT_EQ(loading.run->now_ns(), moment);
    EXPECT_TRUE(loading.run->advance_to(moment + kSecondNs));
}

INSTANTIATE_TEST_SUITE_P(Saves, StateTrustAcrossProcesses, ::testing::ValuesIn(kElsewhere),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
