// The core in Debian's RetroArch with its null drivers and no content: what it shows at a
// frame's end is the headless program's snap of that moment, pixel for pixel.
#include "host/libretro/retroarch.h"

namespace libretro_test {
namespace {

TEST(RetroArch, RunsTheCoreWithNoContentAndShowsTheHeadlessFrames) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    struct Case {
        int frames;
        bool pilot;
    };
    for (const Case c : {Case{600, false}, Case{3001, true}}) {
        SCOPED_TRACE(std::to_string(c.frames) + (c.pilot ? " frames with the pilot" : " frames"));
        Folder dir;
        ASSERT_EQ(headless(dir, {c.frames}, "", c.pilot ? "--pilot" : ""), 124)
            << read_all(dir / "headless.err");
        RetroArch ra(dir, "", c.pilot ? "seisenda_pilot = \"on\"\n" : "");
        ASSERT_EQ(ra.run(c.frames), 0) << ra.log();
        const auto shot = read_png(dir / "shot.png");
        ASSERT_EQ(shot.size(), size_t(kWidth) * kHeight) << ra.log();
        const auto [n, first] =
            compare(shot, read_png(dir / ("f" + std::to_string(c.frames) + ".png")));
        EXPECT_EQ(n, 0u) << "first at " << first;
    }
}

}  // namespace
}  // namespace libretro_test
