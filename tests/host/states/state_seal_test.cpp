// The key this user's states are sealed with, and the seal: which state a process takes at
// once (its program's frames put back and run as they lie) and which it replays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/states/state_seal.h"
#include "host/states/state_sections.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder of its own, with the key's path inside it but nothing there
// until a test puts a file or asks for the key. The path is the one sealing uses when
// XDG_DATA_HOME is the folder's "data", which the Seal tests below depend on.
class StateKeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns before the folder is made, and TearDown still runs after it, which is
        // why TearDown checks for an empty path.
        if (!host::states_can_be_sealed()) GTEST_SKIP() << "this build seals no states";
        folder_ = testing_support::make_scratch_folder("seisenda-key-");
    }
    void TearDown() override {
        if (!folder_.empty()) testing_support::remove_scratch_folder(folder_);
    }
    std::string key_path() const { return (folder_ / "data" / "seisenda" / "state-key").string(); }
    // The stream is a temporary, so the file is written and closed at the end of its statement,
    // before the mode is set. Setting the mode explicitly makes it exact whatever the process's
    // umask is.
    static void put(const std::string& path, const std::string& bytes, fs::perms mode) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        fs::permissions(path, mode);
    }
    fs::path folder_;
};

TEST_F(StateKeyFile, IsMadeOnceOnlyItsOwnerMayReadAndIsReadBackTheSame) {
    std::string why;
    const std::optional<host::StateKey> made = host::state_key_at(key_path(), why);
    ASSERT_TRUE(made) << why;
    struct stat st;
    ASSERT_EQ(::stat(key_path().c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so the mode must be 0600 with nothing
    // added.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_size, off_t(host::kStateKeyBytes));
    EXPECT_NE(*made, host::StateKey{});
    // The second call finds the file and must read it, not make another: a new key would leave
    // every state sealed before it without a valid seal.
    const std::optional<host::StateKey> again = host::state_key_at(key_path(), why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(*again, *made);
    // Nothing else left beside it (its temporary).
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(key_path()).parent_path()),
                            fs::directory_iterator()),
              1);
}

struct UnfitKey {
    const char* what;
    std::string bytes;
    fs::perms mode;
    const char* why;  // part of the reason it is not used
};

// Each case has one thing wrong and the rest right: the modes are tried with the proper 32 bytes,
// and the lengths of 31 and 33 with the proper mode 0600. The reason given then shows which check
// refused it.
const UnfitKey kUnfit[] = {
    {"others may read it", std::string(32, 'k'), fs::perms(0644), "mode 0644"},
    {"its group may read it", std::string(32, 'k'), fs::perms(0640), "mode 0640"},
    {"others may write it", std::string(32, 'k'), fs::perms(0602), "mode 0602"},
    {"too short", std::string(31, 'k'), fs::perms(0600), "31 bytes"},
    {"too long", std::string(33, 'k'), fs::perms(0600), "33 bytes"},
};

// StateKeyFile is already a gtest fixture, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class UnfitKeyFile : public StateKeyFile, public ::testing::WithParamInterface<UnfitKey> {};

// A refused file stays as it was, bytes and mode alike. Replacing it would hide the problem from
// the user and throw away a key that may have sealed earlier states.
TEST_P(UnfitKeyFile, IsNeitherUsedNorReplaced) {
    const UnfitKey& c = GetParam();
    put(key_path(), c.bytes, c.mode);
    std::string why;
    EXPECT_FALSE(host::state_key_at(key_path(), why)) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(testing_support::read_file(key_path()), c.bytes);
    EXPECT_EQ(fs::status(key_path()).permissions(), c.mode);
}

// gtest takes only letters, digits and underscores in these names, and the descriptions have
// spaces, so the cases are numbered from Case0 to Case4.
INSTANTIATE_TEST_SUITE_P(Keys, UnfitKeyFile, ::testing::ValuesIn(kUnfit),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(StateKeyFile, OfAnotherUserIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser gives a file to another user";
    // Length and mode are made right before the owner is changed, so the owner is the only thing
    // left to refuse. The superuser could read the file regardless, so a failed open cannot be
    // what refuses it.
    put(key_path(), std::string(32, 'k'), fs::perms(0600));
    ASSERT_EQ(::chown(key_path().c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_FALSE(host::state_key_at(key_path(), why));
    EXPECT_NE(why.find("another user's"), std::string::npos) << why;
}

TEST_F(StateKeyFile, ThatIsAFolderIsNotUsed) {
    fs::create_directories(key_path());
    std::string why;
    EXPECT_FALSE(host::state_key_at(key_path(), why));
    EXPECT_TRUE(fs::is_directory(key_path()));
}

// Eight processes ask for a key that does not exist yet. All must return the same one, and it must
// be the one on file: a process that kept a key which lost the race would seal states that no
// later process accepts.
TEST_F(StateKeyFile, MadeByManyProcessesAtOnceIsOneKey) {
    constexpr int kProcesses = 8;
    testing_support::StartingGate gate;
    std::vector<std::unique_ptr<testing_support::ChildProcess>> children;
    for (int i = 0; i < kProcesses; ++i)
        children.push_back(std::make_unique<testing_support::ChildProcess>(
            [this] {
                std::string why;
                const std::optional<host::StateKey> key = host::state_key_at(key_path(), why);
                if (!key) throw std::runtime_error(why);
                return std::string(key->begin(), key->end());
            },
            &gate));
    // Opened only once all eight children exist, so that they reach the missing key as nearly
    // together as possible.
    gate.open();
    // The checks in this lambda are EXPECT and not ASSERT because a fatal gtest assertion returns
    // void, which a lambda returning a string does not allow. With no keys it returns an empty
    // string, and the comparison with the file is left to fail.
    const std::string on_file = [&] {
        std::vector<std::string> keys;
        for (auto& c : children) {
            const std::optional<std::string> key = c->result();
            EXPECT_TRUE(key);
            if (key) keys.push_back(*key);
        }
        for (const std::string& k : keys) EXPECT_EQ(k, keys.front());
        return keys.empty() ? std::string() : keys.front();
    }();
    EXPECT_EQ(on_file, testing_support::read_file(key_path()));
    // Only the key itself may remain in the folder, so the processes that lost the race must have
    // removed whatever they wrote.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(key_path()).parent_path()),
                            fs::directory_iterator()),
              1);
}

// A state whose parts are sealed as a run's save seals them, in a process other than the
// one that checks it (so only the seal can vouch for it).
class Seal : public StateKeyFile {
protected:
    void SetUp() override {
        StateKeyFile::SetUp();
        // GTEST_SKIP in the base SetUp returns only from that function, so the skip has to be
        // checked here before the empty folder path is used.
        if (IsSkipped()) return;
        use_data_folder(folder_ / "data");
        program_.assign(4000, 0);
        for (size_t i = 0; i < program_.size(); ++i) program_[i] = uint8_t(i * 7);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        StateKeyFile::TearDown();
    }
    static void use_data_folder(const fs::path& folder) {
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    // The byte ranges point into the fixture's vectors, so the result is good only while those are
    // unchanged. The names and versions must agree with the sections that the tests add, as a
    // section's version is part of what is vouched for.
    host::VouchedParts parts() const {
        return {build_, {"run", 1, run_}, {"machine", 1, machine_}, {"program", 2, program_}};
    }
    // The state as another process wrote it.
    std::string written_elsewhere() const {
        // Run in a child because a process also vouches for states it wrote itself, without any
        // seal. Written here, the state would pass for that reason and the seal would go untested.
        // The child inherits XDG_DATA_HOME and so uses the same key.
        testing_support::ChildProcess child([this] {
            host::StateBuilder b;
            b.clear();
            const host::VouchedParts p = parts();
            b.add("run", 1, p.run.bytes);
            b.add("machine", 1, p.machine.bytes);
            b.add("program", 2, p.program.bytes);
            // The parts are added before the seal and the record after it, so the record is no
            // part of what is vouched for.
            host::vouch_for(b, p);
            b.add("record", 1, std::vector<uint8_t>(16, 1));
            const auto whole = b.finish();
            return std::string(whole.begin(), whole.end());
        });
        // A child without a result gives an empty string, which callers must rule out first.
        return child.result().value_or("");
    }
    // A state that cannot be read counts as a test failure as well as returning false. Otherwise a
    // damaged state would pass wherever a test expects one not to be vouched for.
    bool vouched(const std::string& bytes, const host::VouchedParts& p) const {
        std::string why;
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        const std::optional<host::StateView> view = host::StateView::read({b, bytes.size()}, why);
        EXPECT_TRUE(view) << why;
        return view && host::vouched_for(*view, p, why);
    }
    std::vector<uint8_t> build_{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> run_{9, 8, 7}, machine_ = std::vector<uint8_t>(300, 5), program_;
};

// The unchanged parts are accepted first, so that each refusal after it is due to the one change
// its case makes and not to a seal that never matched.
TEST_F(Seal, VouchesForItsOwnPartsUnderTheSameKeyOnly) {
    const std::string state = written_elsewhere();
    ASSERT_FALSE(state.empty());
    EXPECT_TRUE(vouched(state, parts()));

    struct Case {
        const char* what;
        std::function<void(host::VouchedParts&, std::vector<uint8_t>&)> change;
    };
    // Declared outside the loop because a changed part points into it after the change function
    // has returned. The fixture's own bytes are copied here and left alone, so each case starts
    // from good parts.
    std::vector<uint8_t> changed;
    const Case cases[] = {
        {"a program byte",
         [](auto& p, auto& c) {
             c.assign(p.program.bytes.begin(), p.program.bytes.end());
             c[1234] ^= 1;
             p.program.bytes = c;
         }},
        {"a machine byte",
         [](auto& p, auto& c) {
             c.assign(p.machine.bytes.begin(), p.machine.bytes.end());
             c[0] ^= 0x80;
             p.machine.bytes = c;
         }},
        {"the program cut short",
         [](auto& p, auto&) { p.program.bytes = p.program.bytes.first(3999); }},
        {"a section's version", [](auto& p, auto&) { p.run.version = 2; }},
        {"another build",
         [](auto& p, auto& c) {
             c.assign(p.build_id.begin(), p.build_id.end());
             c.back() ^= 1;
             p.build_id = c;
         }},
    };
    for (const Case& c : cases) {
        host::VouchedParts p = parts();
        c.change(p, changed);
        EXPECT_FALSE(vouched(state, p)) << c.what;
    }

    // Kept for last, since from here on the first key is no longer the one looked up.
    use_data_folder(folder_ / "another user's data");
    EXPECT_FALSE(vouched(state, parts())) << "another key";
}

// Every section but the seal is carried over with its name, version and bytes, and finish makes
// the state well formed again, so the missing seal is the only difference. Rebuilding it in this
// process does not count as writing it, since vouch_for is not called.
TEST_F(Seal, WithoutItsSealAStateOfAnotherProcessIsNotVouchedFor) {
    const std::string sealed = written_elsewhere();
    ASSERT_FALSE(sealed.empty());
    std::string why;
    const auto* b = reinterpret_cast<const uint8_t*>(sealed.data());
    const std::optional<host::StateView> view = host::StateView::read({b, sealed.size()}, why);
    ASSERT_TRUE(view) << why;
    host::StateBuilder unsealed;
    unsealed.clear();
    for (const host::StateSection& s : view->sections())
        if (s.name != "seal") unsealed.add(s.name, s.version, s.bytes);
    const auto whole = unsealed.finish();
    EXPECT_FALSE(vouched(std::string(whole.begin(), whole.end()), parts()));
}

TEST_F(Seal, AStateThisProcessWroteIsVouchedForWithoutAKey) {
    ::unsetenv("XDG_DATA_HOME");
    const char* old_home = std::getenv("HOME");
    // Copied before the variable is unset, because the pointer from getenv may not survive that.
    // Afterwards old_home serves only to tell whether there was a value.
    const std::string kept_home = old_home ? old_home : "";
    ::unsetenv("HOME");
    host::StateBuilder b;
    b.clear();
    const host::VouchedParts p = parts();
    b.add("run", 1, p.run.bytes);
    b.add("machine", 1, p.machine.bytes);
    b.add("program", 2, p.program.bytes);
    host::vouch_for(b, p);
    const auto whole = b.finish();
    const std::string state(whole.begin(), whole.end());
    // Put back before the first ASSERT, which could otherwise leave the test early with HOME still
    // unset for the tests after it.
    if (old_home) ::setenv("HOME", kept_home.c_str(), 1);
    std::string why;
    const auto* bytes = reinterpret_cast<const uint8_t*>(state.data());
    const std::optional<host::StateView> view = host::StateView::read({bytes, state.size()}, why);
    ASSERT_TRUE(view) << why;
    EXPECT_FALSE(view->find("seal")) << "no key to seal with";
    EXPECT_TRUE(vouched(state, p));
    host::VouchedParts other = p;
    // Having written the state is not enough: the parts must still be the very ones vouched for,
    // down to a section's version.
    other.run.version = 2;
    EXPECT_FALSE(vouched(state, other));
}

TEST_F(Seal, AnUnfitKeyIsSaidOnceAndNoStateIsSealed) {
    put((folder_ / "data" / "seisenda" / "state-key").string(), std::string(32, 'k'),
        fs::perms(0644));
    ::testing::internal::CaptureStderr();
    std::vector<std::string> states;
    // Two states, as one could not show that the message is given once and not for every state.
    for (int i = 0; i < 2; ++i) {
        host::StateBuilder b;
        b.clear();
        host::vouch_for(b, parts());
        const auto whole = b.finish();
        states.emplace_back(whole.begin(), whole.end());
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = "is not used: others may read or change it (mode 0644)";
    // This has to be an ASSERT: were the line missing, find would return npos, npos + 1 would wrap
    // to 0, and the search below would find nothing and pass.
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
    for (const std::string& state : states) {
        std::string why;
        const auto* b = reinterpret_cast<const uint8_t*>(state.data());
        const std::optional<host::StateView> view = host::StateView::read({b, state.size()}, why);
        ASSERT_TRUE(view) << why;
        EXPECT_FALSE(view->find("seal"));
    }
}

}  // namespace
