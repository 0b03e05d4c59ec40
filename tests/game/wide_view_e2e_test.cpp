// The widened view end to end: the mode-0 test ROM run headless with a view
// wider than the native picture, its PNG dump against the native one.
#include <gtest/gtest.h>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Image;
using e2e::read_png;
using e2e::Scratch;
using e2e::contains;

using e2e::kRtc;

TEST(WideViewSession, OptedInRunPlacesTheNativePictureBetweenMarginsAndOthersStayNative) {
    Scratch s;
    const std::string rom = kvtest::rom_path("runner_mode0");
    auto env = kRtc;
    const auto native = s.run(s.boot(rom, {"--frames", "30", "--dump-png", "native.png"}), env);
    ASSERT_EQ(native.exit_code, 0) << native.err;
    const auto refused =
        s.run(s.boot(rom, {"--frames", "30", "--view-width", "284", "--dump-png", "refused.png"}), env);
    ASSERT_EQ(refused.exit_code, 0) << refused.err;
    env["SUNVAULT_WS_EXPERIMENT"] = "1";
    const auto wide = s.run(s.boot(rom, {"--frames", "30", "--view-width", "284", "--dump-png", "wide.png"}), env);
    ASSERT_EQ(wide.exit_code, 0) << wide.err;
    env["KORVANE_FORCE_INTERP"] = "1";
    const auto forced = s.run(s.boot(rom, {"--frames", "30", "--view-width", "284", "--dump-png", "forced.png"}), env);
    ASSERT_EQ(forced.exit_code, 0) << forced.err;

    EXPECT_TRUE(contains(refused.err, "has not opted in")) << refused.err;
    EXPECT_FALSE(contains(wide.err, "has not opted in")) << wide.err;

    const Image n = read_png(s.file("native.png")), r = read_png(s.file("refused.png")),
                w = read_png(s.file("wide.png"));
    ASSERT_EQ(n.width, 240);
    ASSERT_EQ(n.height, 160);
    EXPECT_EQ(r.width, 240);
    EXPECT_EQ(r.height, 160);
    EXPECT_EQ(r.rgb, n.rgb);
    EXPECT_EQ(kvtest::read_bytes(s.file("forced.png")), kvtest::read_bytes(s.file("wide.png")));
    ASSERT_EQ(w.width, 284);
    ASSERT_EQ(w.height, 160);
    for (int y = 0; y < 160; ++y) {
        const u8* wide_row = w.rgb.data() + (size_t(y) * 284 + 22) * 3;
        const u8* native_row = n.rgb.data() + size_t(y) * 240 * 3;
        ASSERT_TRUE(std::equal(native_row, native_row + 240 * 3, wide_row)) << "row " << y;
        // The 256-pixel maps wrap into the left margin: native x -22..-17 reads
        // the map columns that native x 234..239 shows.
        const u8* margin = w.rgb.data() + size_t(y) * 284 * 3;
        ASSERT_TRUE(std::equal(margin, margin + 6 * 3, native_row + 234 * 3)) << "row " << y;
    }
}

}  // namespace
