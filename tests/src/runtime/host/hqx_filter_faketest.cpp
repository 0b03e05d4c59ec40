// Pixel smoothing: the scale setting, and the scaler library as the program
// meets it (complete, partial, unusable or missing) with the frames the
// filter must refuse whatever it finds. The library is loaded once per
// process, so each library case runs in a child with the library's path
// replaced.
#include "src/runtime/host/hqx_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using korvane::Hq2xFilter;

TEST(HqxScale, AcceptsOffAndTheThreeScalers) {
    struct Case {
        u32 scale;
        bool accepted;
    };
    ASSERT_TRUE(korvane::set_hqx_scale(3));
    for (Case c : {Case{1, false}, {5, false}, {0xFFFFFFFFu, false}, {0, true}, {2, true}, {4, true}, {3, true}}) {
        const u32 before = korvane::hqx_scale();
        EXPECT_EQ(korvane::set_hqx_scale(c.scale), c.accepted) << c.scale;
        EXPECT_EQ(korvane::hqx_scale(), c.accepted ? c.scale : before) << c.scale;
    }
    korvane::set_hq2x_enabled(true);
    EXPECT_TRUE(korvane::hq2x_enabled());
    EXPECT_EQ(korvane::hqx_scale(), 2u);
    korvane::set_hqx_scale(4);
    EXPECT_FALSE(korvane::hq2x_enabled());
    korvane::set_hq2x_enabled(false);
    EXPECT_EQ(korvane::hqx_scale(), 0u);
}

// A frame whose every pixel differs in all three channels.
std::vector<u8> test_frame(u32 w, u32 h) {
    std::vector<u8> rgb(size_t{w} * h * 3);
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            u8* p = &rgb[(size_t{y} * w + x) * 3];
            p[0] = static_cast<u8>(x);
            p[1] = static_cast<u8>(y);
            p[2] = static_cast<u8>(x * 7 + y * 3);
        }
    }
    return rgb;
}

// Whether `out` is `rgb` enlarged `scale` times with red inverted, as the
// test libraries scale.
bool scaled_as_expected(const u8* out, const std::vector<u8>& rgb, u32 w, u32 h, u32 scale) {
    for (u32 y = 0; y < h * scale; ++y) {
        for (u32 x = 0; x < w * scale; ++x) {
            const u8* want = &rgb[(size_t{y / scale} * w + x / scale) * 3];
            const u8* got = &out[(size_t{y} * w * scale + x) * 3];
            if (got[0] != 255 - want[0] || got[1] != want[1] || got[2] != want[2]) return false;
        }
    }
    return true;
}

// Calls the filter must refuse whatever library is there: one letter each,
// S scaled, - not.
std::string refusals(Hq2xFilter& filter) {
    struct Case {
        bool has_frame;
        u32 w, h, scale;
    };
    const u8 pixel[3] = {1, 2, 3};
    const Case cases[] = {
        {true, 1, 1, 0},         {true, 1, 1, 1},     {true, 1, 1, 5},         {false, 1, 1, 2},
        {true, 0, 1, 2},         {true, 1, 0, 2},     {true, 30000, 30000, 4}, {true, 30000, 30000, 2},
        {true, 16384, 8192, 2},  // one pixel past 2^31 bytes of scaled pixels
        {true, 65536, 65537, 2}, // a pixel count that wraps in 32 bits
    };
    std::string letters;
    for (const Case& c : cases) letters += filter.apply(c.has_frame ? pixel : nullptr, c.w, c.h, c.scale) ? 'S' : '-';
    return letters;
}

// Child: the refused calls, two frames at each scale, then a 240 x 160 frame
// at 4 and a small one at 2 on the same filter. Prints one letter per frame:
// S scaled, - not.
TEST(HqxFilterLibrary, ServesTheScalersItFindsAndTellsOnceWhatIsMissing) {
    if (kvtest::in_child()) {
        Hq2xFilter filter;
        std::printf("refused=%s\n", refusals(filter).c_str());
        const std::vector<u8> small = test_frame(5, 3), full = test_frame(240, 160);
        std::string frames;
        auto run = [&](const std::vector<u8>& rgb, u32 w, u32 h, u32 scale) {
            const u8* out = filter.apply(rgb.data(), w, h, scale);
            frames += out ? 'S' : '-';
            if (out) {
                EXPECT_TRUE(scaled_as_expected(out, rgb, w, h, scale)) << w << "x" << h << " at " << scale;
            }
        };
        for (u32 scale : {2u, 2u, 3u, 3u, 4u, 4u}) run(small, 5, 3, scale);
        run(full, 240, 160, 4);
        run(small, 5, 3, 2);
        std::printf("frames=%s\n", frames.c_str());
        return;
    }
    auto told = [&](u32 scale) {
        char line[128];
        std::snprintf(line, sizeof line, "Pixel smoothing: HQ%ux is unavailable; using normal pixels.", scale);
        return std::string(line) + "\n";
    };
    struct Case {
        const char* name;
        std::string library;
        std::string frames;
        std::string cannot_load;  // the "cannot load" line up to the error text, or empty
        std::string error_part;   // a part of its error text
        std::string unavailable;  // the unavailable lines, in order
    };
    kvtest::TempDir empty;
    const std::string missing = empty.file("korvane-hqx.so");
    const Case cases[] = {
        {"all scalers", KV_HQX_LIBRARY_FULL, "SSSSSSSS", "", "", ""},
        {"hq2x only", KV_HQX_LIBRARY_HQ2X_ONLY, "SS-----S", "", "", told(3) + told(4)},
        {"no hqxInit", KV_HQX_LIBRARY_NO_INIT, "--------", std::string("HQ2x: cannot load ") + KV_HQX_LIBRARY_NO_INIT,
         "hqxInit", told(2) + told(3) + told(4)},
        {"no file", missing, "--------", "HQ2x: cannot load " + missing, "No such file",
         told(2) + told(3) + told(4)},
        {"no program folder", "", "--------", "", "", told(2) + told(3) + told(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "HqxFilterLibrary.ServesTheScalersItFindsAndTellsOnceWhatIsMissing", {{"KV_TEST_HQX_LIBRARY", c.library}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("refused=----------\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("frames=" + c.frames + "\n"), std::string::npos) << r.out;
        // The filter's own lines on stderr, in order.
        std::string cannot_load, unavailable_lines;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("HQ2x: ", 0) == 0) cannot_load += line + "\n";
            if (line.rfind("Pixel smoothing: ", 0) == 0) unavailable_lines += line + "\n";
        }
        EXPECT_EQ(unavailable_lines, c.unavailable);
        if (c.cannot_load.empty()) {
            EXPECT_EQ(cannot_load, "");
        } else {
            EXPECT_EQ(cannot_load.rfind(c.cannot_load + ": ", 0), 0u) << cannot_load;
            EXPECT_NE(cannot_load.find(c.error_part), std::string::npos) << cannot_load;
            EXPECT_EQ(cannot_load.find('\n'), cannot_load.size() - 1) << "one line: " << cannot_load;
        }
    }
}

// Child: a 240 x 160 frame through the project's own library at scales 2, 3
// and 4. Its halves are colours the scaler tells apart, so the edge between
// them must stay sharp at x = 120 x scale on every row of the full output;
// one light dot must come out smoothed. Prints one letter per scale: S
// scaled, - not.
TEST(HqxFilterLibrary, TheProjectLibraryScalesAFullFrameAtEveryScale) {
    if (kvtest::in_child()) {
        constexpr u32 kW = 240, kH = 160, kDotX = 60, kDotY = 80;
        const u8 left[3] = {200, 180, 120}, right[3] = {30, 60, 120}, dot[3] = {250, 250, 250};
        std::vector<u8> rgb(kW * kH * 3);
        for (u32 p = 0; p < kW * kH; ++p) {
            const u32 x = p % kW, y = p / kW;
            const u8* c = x == kDotX && y == kDotY ? dot : x < kW / 2 ? left : right;
            std::copy(c, c + 3, &rgb[p * 3]);
        }
        Hq2xFilter filter;
        std::string frames;
        for (u32 scale : {2u, 3u, 4u}) {
            SCOPED_TRACE(scale);
            const u8* out = filter.apply(rgb.data(), kW, kH, scale);
            frames += out ? 'S' : '-';
            if (!out) continue;
            u32 wrong = 0, smoothed = 0;
            for (u32 y = 0; y < kH * scale; ++y) {
                for (u32 x = 0; x < kW * scale; ++x) {
                    const u8* got = &out[(size_t{y} * kW * scale + x) * 3];
                    if (x / scale == kDotX && y / scale == kDotY) {
                        smoothed += !std::equal(got, got + 3, dot);
                        continue;
                    }
                    wrong += !std::equal(got, got + 3, x < kW / 2 * scale ? left : right);
                }
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_GT(smoothed, 0u);
        }
        std::printf("frames=%s\n", frames.c_str());
        return;
    }
    // The build puts the library beside the program, where the loader looks.
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::path(KV_HQX_LIBRARY_BUILT).parent_path(), fs::path(KV_SUNVAULT_EXE).parent_path());
    EXPECT_EQ(fs::path(KV_HQX_LIBRARY_BUILT).filename(), "korvane-hqx.so");
    const kvtest::ChildResult r = kvtest::run_test_in_child(
        "HqxFilterLibrary.TheProjectLibraryScalesAFullFrameAtEveryScale", {{"KV_TEST_HQX_LIBRARY", KV_HQX_LIBRARY_BUILT}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("frames=SSS\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("HQ2x: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Pixel smoothing: "), std::string::npos) << r.err;
}

}  // namespace
