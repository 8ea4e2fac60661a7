// The recorder holds no more than a script reader takes back: the event that would pass the
// bound is not written, a quit at its time ends the recording, and what was written replays
// as a script to that moment, in memory and in its file alike.
#include "host/script/recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/script/script.h"
#include "pc98/machine.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

host::InputEvent typed(size_t bytes) {
    host::InputEvent e;
    e.kind = host::InputEvent::Kind::Type;
    e.text = std::string(bytes, 'a');
    return e;
}

TEST(Recorder, ARecordingEndsWithAQuitWhereItWouldPassWhatAScriptHolds) {
    testing_support::TempFolder dir;
    const std::string path = (dir.base() / "r.txt").string();
    host::Recorder recorder(path);
    recorder.keep_text();
    recorder.header(pc98::MachineOptions{});
    // A megabyte a second: the bound comes in the 64th second.
    int64_t refused_at = 0;
    for (int64_t s = 1; s <= 80; ++s) {
        recorder.event(s * kSecond, typed(1 << 20));
        if (recorder.full() && !refused_at) refused_at = s * kSecond;
    }
    ASSERT_TRUE(recorder.full());
    EXPECT_GT(refused_at, 60 * kSecond);
    recorder.quit(90 * kSecond);  // the host's end of the run: the recording has ended
    ASSERT_TRUE(recorder.close());
    const std::string& text = recorder.text();
    EXPECT_LE(text.size(), host::kMaxScriptBytes);
    EXPECT_EQ(testing_support::read_file(path), text);
    // It reads back as a script, to the quit at the refused event's time.
    const host::Script script = host::load_script(path);
    ASSERT_GT(script.events.size(), 1u);
    const size_t last = script.events.size() - 1;
    EXPECT_EQ(script.events[last].kind, host::ScriptEvent::Kind::Quit);
    EXPECT_EQ(script.events.time(last), refused_at);
    EXPECT_EQ(script.events.time(last - 1), refused_at - kSecond);
}

TEST(Recorder, ARecordingTakenBackBelowTheBoundRecordsOnFromThere) {
    host::Recorder recorder;
    recorder.header(pc98::MachineOptions{});
    size_t before_last = 0;
    for (int64_t s = 1; !recorder.full(); ++s) {
        before_last = recorder.bytes();
        recorder.event(s * kSecond, typed(1 << 20));
    }
    recorder.rewind_to(before_last);
    EXPECT_FALSE(recorder.full());
    host::InputEvent small = typed(3);
    recorder.event(100 * kSecond, small);
    EXPECT_TRUE(recorder.text().ends_with("100.000000000 type aaa\n")) << recorder.text().size();
}

}  // namespace
