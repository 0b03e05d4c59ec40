#include "src/platform/video_init.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Starting the video subsystem leaves the C library's character type in
// UTF-8, whatever locale the environment names, so that window titles reach
// the window manager as they are; number formats keep the "C" locale's
// point. The locale belongs to the process: each case runs in a child.
TEST(VideoInit, CharacterTypeBecomesUtf8) {
    const struct {
        const char* what;
        const char* lc_all;
        const char* lang;
    } cases[] = {
        {"the C locale", "C", ""},
        {"no locale named", "", ""},
        {"a UTF-8 locale named", "", "C.UTF-8"},
        {"a locale that is not installed", "xx_YY.ISO-8859-1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "VideoInitChild.Starts", {{"LC_ALL", c.lc_all}, {"LANG", c.lang}, {"LC_CTYPE", ""},
                                      {"SDL_VIDEODRIVER", "dummy"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("codeset=UTF-8 number=2.5\n"), std::string::npos) << r.out;
    }
}

TEST(VideoInitChild, Starts) {
    if (!kvtest::in_child()) GTEST_SKIP() << "run by VideoInit.CharacterTypeBecomesUtf8";
    ASSERT_TRUE(korvane::platform::init_video(SDL_INIT_VIDEO)) << SDL_GetError();
    char number[16];
    std::snprintf(number, sizeof number, "%.1f", 2.5);
    std::printf("codeset=%s number=%s\n", nl_langinfo(CODESET), number);
    std::fflush(stdout);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
