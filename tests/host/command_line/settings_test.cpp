// The settings file: its lines, their errors by file and line, and how it meets the command
// line (which wins).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "host/base/places.h"
#include "host/options/options.h"
#include "host/options/settings_file.h"
#include "support/folder_test.h"

namespace {

namespace fs = std::filesystem;

// One text holds the forms a hand-written file may take: a byte order mark before the first
// comment, a line ending in CR LF, blank lines, both comment signs, quotes, and spacing that
// differs around '=' and inside the brackets.
TEST(SettingsFile, LinesAreSplitIntoOptionsAndKeys) {
    host::SettingsFile f;
    const char* text =
        "\xEF\xBB\xBF# written by hand\n"
        "scale = fit\r\n"
        "\n"
        "  ; another comment\n"
        "screenshot_dir = \"/tmp/shots with spaces\"\n"
        "volume=60\n"
        "[keys]\n"
        "Left Shift = SPACE\n"
        "  [ keys ]  \n"
        "Q = none\n";
    ASSERT_EQ(host::parse_settings("s.conf", text, f), std::nullopt);
    ASSERT_EQ(f.options.size(), 3u);
    EXPECT_EQ(f.options[0].key, "scale");
    EXPECT_EQ(f.options[0].value, "fit");
    // Lines count from 1 and include comments and blanks, so that an error points to where an
    // editor shows it. The value above is "fit" without the carriage return of its line.
    EXPECT_EQ(f.options[0].line, 2);
    EXPECT_EQ(f.options[1].key, "screenshot_dir");
    // The quotes are taken off and the spaces between them kept.
    EXPECT_EQ(f.options[1].value, "/tmp/shots with spaces");
    EXPECT_EQ(f.options[2].value, "60");
    // The section header appears twice, and the second one carries on the same list instead of
    // starting anew.
    ASSERT_EQ(f.keys.size(), 2u);
    EXPECT_EQ(f.keys[0].key, "Left Shift");
    EXPECT_EQ(f.keys[0].value, "SPACE");
    EXPECT_EQ(f.keys[1].line, 10);
}

struct BadText {
    const char* text;
    const char* message;  // the whole message
};

class BadSettingsText : public ::testing::TestWithParam<BadText> {};

// The name given to the parser is used only to label the error, so these cases need no file on
// disk.
TEST_P(BadSettingsText, IsAnErrorAtItsLine) {
    host::SettingsFile f;
    EXPECT_EQ(host::parse_settings("s.conf", GetParam().text, f), std::string(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFile, BadSettingsText,
    ::testing::Values(BadText{"scale fit\n", "s.conf:1: expected 'name = value', not 'scale fit'"},
                      BadText{"# ok\n\nvolume =\n", "s.conf:3: 'volume' has no value"},
                      BadText{"= 3\n", "s.conf:1: expected a name before '='"},
                      // Empty in quotes is empty all the same.
                      BadText{"record = \"\"\n", "s.conf:1: 'record' has no value"},
                      BadText{"[keys\n", "s.conf:1: expected a section name in [ ], not '[keys'"},
                      BadText{"mute = true\n[window]\n",
                              "s.conf:2: unknown section [window] (only [keys])"}));

// The second argument says whether the user named the file. The usual file may be absent, which
// leaves the settings empty; a named one has to be there.
TEST(SettingsFile, AMissingFileIsNoErrorUnlessNamed) {
    host::SettingsFile f;
    EXPECT_EQ(host::read_settings("/nonexistent/seisenda.conf", false, f), std::nullopt);
    EXPECT_TRUE(f.options.empty());
    auto error = host::read_settings("/nonexistent/seisenda.conf", true, f);
    ASSERT_TRUE(error);
    // Compares only the start of the message, so the text that follows the path is left open.
    EXPECT_EQ(error->rfind("cannot read the settings file /nonexistent/seisenda.conf", 0), 0u)
        << *error;
}

// A settings file in a fresh folder, and the command line read over it.
class Settings : public testing_support::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // Only the path is formed and nothing is created, so a test that does not call write()
        // parses against a missing file.
        path_ = (dir / "seisenda.conf").string();
    }

    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before a following parse reads it.
    void write(const std::string& text) { std::ofstream(path_) << text; }

    // Parses the command line with --config pointing at the file; stderr is kept.
    std::optional<int> parse(std::vector<const char*> args, host::Options& o,
                             bool with_config = true) {
        std::vector<const char*> argv{"seisenda"};
        // With false the parser gets no --config and has to look for the usual file by itself.
        if (with_config) {
            argv.push_back("--config");
            argv.push_back(path_.c_str());
        }
        argv.insert(argv.end(), args.begin(), args.end());
        testing::internal::CaptureStderr();
        auto status = host::parse_command_line(int(argv.size()), argv.data(), o);
        // Replaced by each call and printed by most checks when they fail, so it belongs to the
        // latest parse only.
        err_ = testing::internal::GetCapturedStderr();
        return status;
    }

    std::string path_;
    std::string err_;
};

// Takes each setting from the file alone, with --config as the only option on the command line.
// drive may appear on several lines and collects them in order, while a second scale line would be
// an error.
TEST_F(Settings, OptionsComeFromTheFile) {
    write(
        "scale = 3\naspect = 4:3\nvolume = 60\nmute = yes\npause_on_focus_loss = off\n"
        "speed = 2\ndrive = A=/tmp\ndrive = B=/\n");
    host::Options o;
    ASSERT_EQ(parse({}, o), std::nullopt) << err_;
    EXPECT_EQ(o.scaling.mode, host::ScaleMode::Multiple);
    EXPECT_EQ(o.scaling.multiple, 3);
    EXPECT_TRUE(o.scaling.four_three);
    EXPECT_EQ(o.volume, 60);
    EXPECT_TRUE(o.mute);
    EXPECT_FALSE(o.pause_on_focus_loss);
    EXPECT_EQ(o.speed, 2.0);
    ASSERT_EQ(o.machine.drives.size(), 2u);
    EXPECT_EQ(o.machine.drives[1].letter, 'B');
}

TEST_F(Settings, TheCommandLineWins) {
    // Each option the command line gives replaces the file's, a repeated one (--drive)
    // wholly; a flag the file sets can be turned off with =false.
    host::Options o;
    write("scale = fit\nvolume = 60\nmute = true\ndrive = A=/tmp\n");
    ASSERT_EQ(parse({"--volume", "10", "--mute=false", "--drive", "A=/", "--scale=2"}, o),
              std::nullopt)
        << err_;
    EXPECT_EQ(o.volume, 10);
    EXPECT_FALSE(o.mute);
    // The file's A=/tmp is dropped before the drives are put together. If the lists were joined
    // there would be two entries for A, which the command line refuses when both come from it.
    ASSERT_EQ(o.machine.drives.size(), 1u);
    EXPECT_EQ(o.machine.drives[0].folder, "/");
    EXPECT_EQ(o.scaling.mode, host::ScaleMode::Multiple);
    EXPECT_EQ(o.scaling.multiple, 2);
}

TEST_F(Settings, NoConfigReadsNothingAndHelpReadsNoBrokenFile) {
    write("this is not a setting\n");
    host::Options o;
    // The helper still puts --config with the broken file in front, so this also shows that
    // --no-config overrides a file named before it.
    EXPECT_EQ(parse({"--no-config"}, o), std::nullopt) << err_;
    testing::internal::CaptureStdout();
    // Help must work even when the settings cannot be read, since that is when a user needs it.
    // The helper captures only standard error, so standard output is captured around it.
    EXPECT_EQ(parse({"--help"}, o), 0);
    const std::string help = testing::internal::GetCapturedStdout();
    for (const char* word : {"SECONDS", "FILE", " X ", "A=DIR", "2.5|2.0", "integer|fit|N",
                             "16:10|4:3", "seisenda.conf", "[keys]", "XDG_CONFIG_HOME",
                             "XDG_STATE_HOME", "DISPLAY", "F11", "F12", "Esc"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST_F(Settings, TheUsualFileIsUnderXdgConfigHome) {
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(host::settings_path(), (dir / "seisenda/seisenda.conf").string());
    fs::create_directories(dir / "seisenda");
    // Points write() at the usual place; the parse below then passes false, so the file is found
    // through XDG_CONFIG_HOME and not by name.
    path_ = (dir / "seisenda/seisenda.conf").string();
    write("volume = 70\n");
    host::Options o;
    ASSERT_EQ(parse({}, o, false), std::nullopt) << err_;
    EXPECT_EQ(o.volume, 70);
    // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
    // A headless run is the same whatever the player set, unless --config names a file.
    host::Options headless;
    ASSERT_EQ(parse({"--headless"}, headless, false), std::nullopt) << err_;
    // 50 is the default; 70 here would mean that the usual file had been read after all.
    EXPECT_EQ(headless.volume, 50);
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(host::settings_path(), "/home/someone/.config/seisenda/seisenda.conf");
    ::setenv("XDG_STATE_HOME", "/var/state", 1);
    EXPECT_EQ(host::window_state_path(), "/var/state/seisenda/window");
}

TEST_F(Settings, KeysBindHostKeysToPc98Keys) {
    // Names on both sides match without regard to letter case, as "left shift" and "left" show,
    // and a PC-98 key can also be given as a hexadecimal code.
    write("[keys]\nleft shift = SPACE\nKeypad 4 = left\nQ = none\nF9 = 0x6A\n");
    host::Options o;
    ASSERT_EQ(parse({}, o), std::nullopt) << err_;
    ASSERT_EQ(o.keys.size(), 4u);
    EXPECT_EQ(o.keys[0].host_usage, 0xE1);  // USB HID usages: left shift
    EXPECT_EQ(o.keys[0].pc98, std::optional<uint8_t>(0x34));
    EXPECT_EQ(o.keys[1].host_usage, 0x5C);  // keypad 4
    EXPECT_EQ(o.keys[1].pc98, std::optional<uint8_t>(0x3B));
    EXPECT_EQ(o.keys[2].host_usage, 0x14);  // Q
    // A key bound to none still has an entry, one without a PC-98 code, which keeps it apart from
    // a key the file does not mention.
    EXPECT_EQ(o.keys[2].pc98, std::nullopt);
    EXPECT_EQ(o.keys[3].pc98, std::optional<uint8_t>(0x6A));
}

struct BadSetting {
    const char* text;
    std::vector<const char*> args;  // the command line beside it
    const char* message;            // after "seisenda: FILE:"
};

// Settings already brings in googletest's Test base, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base and make the class ambiguous.
class BadSettings : public Settings, public ::testing::WithParamInterface<BadSetting> {};

TEST_P(BadSettings, EndWithStatusTwoAndNameTheLine) {
    write(GetParam().text);
    host::Options o;
    EXPECT_EQ(parse(GetParam().args, o), 2);
    // The whole output is compared, newline included, so a second line of complaint would fail the
    // test as well.
    const std::string want = "seisenda: " + path_ + ":" + GetParam().message + "\n";
    EXPECT_EQ(err_, want);
}

// The number in front of each message is the line at fault, not the first line of the text. For a
// setting given twice or a key bound twice it is the later line, and the message names the earlier
// one; A and a count as the same key.
INSTANTIATE_TEST_SUITE_P(
    Settings, BadSettings,
    ::testing::Values(
        BadSetting{"scale = fit\nloudness = 3\n", {}, "2: unknown setting 'loudness'"},
        BadSetting{"help = true\n", {}, "1: unknown setting 'help'"},
        BadSetting{"volum = 3\n", {}, "1: unknown setting 'volum'; did you mean 'volume'?"},
        // A line the command line overrides is checked all the same.
        BadSetting{"headless = maybe\n",
                   {"--headless"},
                   "1: headless: expected true or false (yes/no, on/off, 1/0), not 'maybe'"},
        BadSetting{"speed = 0.001\n",
                   {"--speed", "2"},
                   "1: speed: expected a factor from 0.01 to 1000, not '0.001'"},
        BadSetting{"config = other.conf\n", {}, "1: 'config' belongs on the command line"},
        BadSetting{"mute = maybe\n",
                   {},
                   "1: mute: expected true or false (yes/no, on/off, 1/0), not 'maybe'"},
        BadSetting{"scale = fit\n\nscale = 2\n", {}, "3: 'scale' is set twice (first on line 1)"},
        BadSetting{"# volume\nvolume = 101\n",
                   {},
                   "2: volume: expected a whole number from 0 to 100, not '101'"},
        BadSetting{"scale = huge\n",
                   {},
                   "1: scale: expected integer, fit or a whole multiple from 1 to 16, not 'huge'"},
        BadSetting{"aspect = 16:9\n", {}, "1: aspect: expected 16:10 or 4:3, not '16:9'"},
        BadSetting{"speed = fast\n",
                   {"--volume", "3"},
                   "1: speed: expected a factor from 0.01 to 1000, not 'fast'"},
        BadSetting{"trace = t.json\n", {}, "1: --trace needs --headless"},
        BadSetting{"drive = A=/nonexistent/folder\n",
                   {},
                   "1: drive: no such folder, not '/nonexistent/folder'"},
        BadSetting{
            "[keys]\nLefty = LEFT\n",
            {},
            "2: no host key is called 'Lefty' (SDL's names: Left, Left Shift, Keypad 4, F9, ...)"},
        BadSetting{
            "[keys]\nLeft = PADDLE\n",
            {},
            "2: no PC-9801 key is called 'PADDLE' (RETURN, SPACE, LEFT, F1, KP4, 0x3B, none, ...)"},
        BadSetting{
            "[keys]\nA = LEFT\na = RIGHT\n", {}, "3: 'a' is bound twice (first on line 2)"}));

// The file's own volume is valid, so the message must name the option with its dashes and carry
// neither a path nor a line number.
TEST_F(Settings, ABadCommandLineValueIsNotBlamedOnTheFile) {
    write("volume = 40\n");
    host::Options o;
    EXPECT_EQ(parse({"--volume", "-1"}, o), 2);
    EXPECT_EQ(err_, "seisenda: --volume: expected a whole number from 0 to 100, not '-1'\n");
}

// What is not a regular file of a sensible size is refused by name, before anything of it
// is read: a device that never ends, a folder, a FIFO that no one writes.
TEST_F(Settings, OnlyARegularFileOfBoundedSizeIsRead) {
    const std::string folder = (dir / "folder").string();
    const std::string fifo = (dir / "fifo").string();
    const std::string big = (dir / "big.conf").string();
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream f(big);
        // Each line is 17 bytes with its newline but is counted as 16, so the file ends up well
        // past the bound: for 256 KiB, 16385 lines or 278545 bytes. Being all comments, it has no
        // fault but its size.
        for (size_t i = 0; i * 16 <= host::kMaxSettingsBytes; ++i) f << "# a long comment\n";
    }
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "/dev/zero: it is not a regular file"},
        {folder, folder + ": it is a folder"},
        {fifo, fifo + ": it is not a regular file"},
        {big, big + ": longer than 256 KiB, more than any settings need"},
    };
    for (const auto& [file, message] : cases) {
        host::SettingsFile f;
        // Passing false forgives only a file that is absent; one that exists but cannot be used is
        // an error even when nobody named it. The second half of the loop expects the same words
        // through --config.
        EXPECT_EQ(host::read_settings(file, false, f), "cannot read the settings file " + message);
        path_ = file;
        host::Options o;
        EXPECT_EQ(parse({}, o), 2) << file;
        EXPECT_EQ(err_, "seisenda: cannot read the settings file " + message + "\n");
    }
    // Just under the bound is read.
    fs::resize_file(big, host::kMaxSettingsBytes);
    // The file now has exactly kMaxSettingsBytes bytes, so the bound itself is allowed. The cut
    // may fall inside a line, but the start of a comment is still a comment.
    host::SettingsFile f;
    EXPECT_EQ(host::read_settings(big, true, f), std::nullopt);
}

// Nothing was written, so the path that the helper passes with --config leads to no file.
TEST_F(Settings, ANamedFileThatIsMissingIsAnError) {
    host::Options o;
    EXPECT_EQ(parse({}, o), 2);
    EXPECT_EQ(err_.rfind("seisenda: cannot read the settings file " + path_, 0), 0u) << err_;
}

TEST(Places, ScreenshotFoldersExpandHomeAndPictures) {
    ::setenv("HOME", "/home/p", 1);
    ::setenv("XDG_PICTURES_DIR", "/home/p/Bilder", 1);
    EXPECT_EQ(host::expand_folder("~/shots"), "/home/p/shots");
    EXPECT_EQ(host::expand_folder("$XDG_PICTURES_DIR/seisenda"), "/home/p/Bilder/seisenda");
    // The variable's name has to match as a whole. This one only begins with XDG_PICTURES_DIR, so
    // the text comes back unchanged.
    EXPECT_EQ(host::expand_folder("$XDG_PICTURES_DIRECTORY"), "$XDG_PICTURES_DIRECTORY");
    EXPECT_EQ(host::expand_folder("relative/dir"), "relative/dir");
    // Without the variable, xdg-user-dirs' file says where Pictures is.
    ::unsetenv("XDG_PICTURES_DIR");
    const fs::path config = testing_support::make_scratch_folder("seisenda-userdirs-");
    // The stream is a temporary and closes at the end of the statement, so the lookup below sees
    // the full text. Its $HOME is expanded too, giving /home/p/Fotos.
    std::ofstream(config / "user-dirs.dirs") << "# made by xdg-user-dirs-update\n"
                                                "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(host::expand_folder("$XDG_PICTURES_DIR/seisenda"), "/home/p/Fotos/seisenda");
    testing_support::remove_scratch_folder(config);
    // The scratch folder has to be gone first: with neither the variable nor the file to ask, the
    // answer falls back to Pictures under HOME.
    EXPECT_EQ(host::expand_folder("$XDG_PICTURES_DIR"), "/home/p/Pictures");
}

}  // namespace
