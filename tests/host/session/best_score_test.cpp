// The kept best score's file: the claim it carries among its leading comments, and its text,
// a recording that ends with the game that made the score.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "host/base/version.h"
#include "host/session/best_score.h"
#include "host/states/state_file.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

using testing_support::read_file;

const std::string kRecording =
    "# seisenda recording\nepoch 0\nclock 2.5\nspeed 1\n1.000000000 down RETURN\n";

TEST(BestScoreFile, ItsTextIsTheRecordingWithTheClaimAndAQuitAtTheEnd) {
    const std::string text = host::best_score_text(1230, kRecording, 12'500'000'000);
    EXPECT_EQ(text, "# seisenda recording\n# seisenda best score 1230, behaviour " +
                        std::to_string(host::kBehaviour) + ", version " + host::version() +
                        "\nepoch 0\nclock 2.5\nspeed 1\n1.000000000 down RETURN\n"
                        "12.500000000 quit\n");
    const std::optional<host::BestClaim> claim = host::find_best_claim(text);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->score, 1230);
    EXPECT_EQ(claim->behaviour, host::kBehaviour);
    EXPECT_EQ(claim->version, host::version());
    // A run that ended at that moment has its quit already: it is not written twice.
    EXPECT_EQ(host::best_score_text(1230, std::string(kRecording) + "12.500000000 quit\n",
                                    12'500'000'000),
              text);
}

TEST(BestScoreFile, ClaimsReadAndRefused) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<int64_t> score;
    };
    const Case cases[] = {
        {"after the first line", "# r\n# seisenda best score 20, behaviour 1, version x\n", 20},
        {"a plain recording", kRecording, std::nullopt},
        {"after the first event",
         std::string(kRecording) + "# seisenda best score 20, behaviour 1, version x\n",
         std::nullopt},
        {"no number", "# seisenda best score many, behaviour 1, version x\n", std::nullopt},
        {"no behaviour", "# seisenda best score 20, version x\n", std::nullopt},
        {"a behaviour past its range",
         "# seisenda best score 20, behaviour 9999999999, version x\n", std::nullopt},
        {"the last line without its end", "# seisenda best score 20, behaviour 1, version x", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto claim = host::find_best_claim(c.text);
        EXPECT_EQ(claim ? std::optional<int64_t>(claim->score) : std::nullopt, c.score);
    }
}

std::optional<int64_t> claimed(const std::filesystem::path& p) {
    const auto claim = host::find_best_claim(read_file(p));
    return claim ? std::optional<int64_t>(claim->score) : std::nullopt;
}

// Two runs that end games at once: the second comes while the first holds the lock, its
// claim read and its file not yet written. The second waits for the lock, then reads the
// first's claim: a higher score is kept after it, a lower one not at all.
TEST(BestKeeper, TwoRunsThatEndGamesAtOnceKeepTheHigherScore) {
    struct Case {
        int64_t first, second;
        host::BestKeeper::Outcome second_outcome;
        int64_t kept;
    };
    const Case cases[] = {
        {8620, 24280, host::BestKeeper::Outcome::Kept, 24280},
        {24280, 8620, host::BestKeeper::Outcome::Nothing, 24280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        testing_support::TempFolder dir;
        const std::string path = (dir.base() / "seisenda" / "best-score.txt").string();
        host::BestKeeper first(path), second(path);
        std::mutex mutex;
        std::condition_variable changed;
        bool second_waits = false;
        host::BestKeeper::Outcome second_did{};
        std::thread other;
        second.set_hooks(
            [&] {
                std::lock_guard<std::mutex> hold(mutex);
                second_waits = true;
                changed.notify_all();
            },
            nullptr);
        first.set_hooks(nullptr, [&] {
            other =
                std::thread([&] { second_did = second.keep(c.second, kRecording, 6'000'000'000); });
            // Until the second finds the lock held (a bound only for a keeper that takes
            // none, which does not wait and writes at once).
            std::unique_lock<std::mutex> hold(mutex);
            EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] {
                return second_waits;
            })) << "the second run did not wait for the lock";
        });
        EXPECT_EQ(first.keep(c.first, kRecording, 5'000'000'000), host::BestKeeper::Outcome::Kept);
        other.join();
        EXPECT_EQ(second_did, c.second_outcome) << second.message();
        EXPECT_EQ(claimed(path), c.kept);
    }
}

// A kept file whose claim would stand but that is no proof of it (damaged, cut) gives way to
// the new game's, and the message says so; a whole one stands.
TEST(BestKeeper, ADamagedFileWithAnIntactClaimGivesWayAndSaysSo) {
    const std::string whole = host::best_score_text(99999, kRecording, 9'000'000'000);
    struct Case {
        const char* what;
        std::string text;
        host::BestKeeper::Outcome outcome;
    };
    const Case cases[] = {
        {"whole", whole, host::BestKeeper::Outcome::Nothing},
        {"a damaged line", whole.substr(0, whole.size() - 12) + "\x01\x02 garbage\n",
         host::BestKeeper::Outcome::Kept},
        {"cut before its quit", whole.substr(0, whole.rfind("9.000000000 quit")),
         host::BestKeeper::Outcome::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempFolder dir;
        const std::filesystem::path path = dir.base() / "best-score.txt";
        std::ofstream(path, std::ios::binary) << c.text;
        host::BestKeeper keeper(path.string());
        EXPECT_EQ(keeper.keep(10, kRecording, 5'000'000'000), c.outcome) << keeper.message();
        if (c.outcome == host::BestKeeper::Outcome::Kept) {
            EXPECT_EQ(claimed(path), 10);
            EXPECT_NE(keeper.message().find("in place of a damaged file that claimed 99999"),
                      std::string::npos)
                << keeper.message();
        } else {
            EXPECT_EQ(read_file(path), c.text);
        }
    }
}

// A FIFO where the kept file would be is never read (that would wait for a writer) nor
// replaced: the keep fails at once and says why.
TEST(BestKeeper, AFifoInTheKeptFilesPlaceIsNeitherWaitedOnNorReplaced) {
    testing_support::TempFolder dir;
    const std::filesystem::path path = dir.base() / "best-score.txt";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    host::BestKeeper keeper(path.string());
    EXPECT_EQ(keeper.keep(10, kRecording, 5'000'000'000), host::BestKeeper::Outcome::Failed);
    EXPECT_EQ(keeper.message(),
              "cannot keep the best score 10 in " + path.string() + ": it is no regular file");
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

}  // namespace
