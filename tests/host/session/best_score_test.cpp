// The kept best score's file: the claim it carries among its leading comments, and its text,
// a recording that ends with the game that made the score.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/base/version.h"
#include "host/session/best_score.h"
#include "host/states/state_file.h"

namespace {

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

}  // namespace
