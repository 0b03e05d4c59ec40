// The project's images, each translated by korvane_translate under its own
// prefix and linked into this executable (tests.cmake beside this file),
// against the forced interpreter: both paths run the same frames on the
// guest-slice machine and must show the same pixels in every frame and leave
// the same machine at every frame boundary, with idle-loop elision on and
// (in a child process, since the switch is read before main) off. Translated
// code must cover the cartridge, work RAM and the BIOS (the translated
// stand-in, linked here too): a miss there fails the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/runtime/core/bios_hle.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_control.h"
#include "tests/generated/translated_images.h"
#include "tests/support/differential_run.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::TranslatedImage;

constexpr u64 kFrames = 40;

// Instructions that discovery leaves to the interpreter on purpose: the
// undefined ones, which it takes for data.
struct ExpectedMiss {
    const char* image;
    u32 pc;
};
constexpr ExpectedMiss kExpectedMisses[] = {
    {"runner_undefined", 0x0800015C},
    {"runner_undefined", 0x08000188},
    {"runner_undefined", 0x080001C0},
};

bool expected_miss(const TranslatedImage& image, u32 pc) {
    for (const ExpectedMiss& m : kExpectedMisses) {
        if (image.name == m.image && pc == m.pc) return true;
    }
    return false;
}

// Both paths over one image, the BIOS calls served natively as in a session
// run with --bios-hle; failures name the first frame that differs and what
// differs in it, and every address in the cartridge, work RAM or BIOS that the
// translated run sent to the miss path.
void expect_paths_agree(const TranslatedImage& image) {
    const gba::BiosHleMode mode = gba::bios_hle_mode();
    gba::bios_hle_set_mode(gba::BiosHleMode::kHle);
    const kvtest::DifferentialRun run = kvtest::run_differential(kvtest::read_bytes(image.rom), image.program, kFrames);
    gba::bios_hle_set_mode(mode);
    for (const auto& [pc, record] : run.misses) {
        if (expected_miss(image, pc)) continue;
        if (pc >= 0x02000000 || pc < 0x4000) ADD_FAILURE() << "translated run missed at 0x" << std::hex << pc;
    }
    EXPECT_EQ(kvtest::first_difference(run), "");
}

class TranslatedImages : public ::testing::TestWithParam<TranslatedImage> {};

TEST_P(TranslatedImages, MatchTheInterpreterWithIdleElision) {
    ASSERT_TRUE(g_idle_elision_on);
    expect_paths_agree(GetParam());
}

TEST_P(TranslatedImages, MatchTheInterpreterWithoutIdleElision) {
    if (kvtest::in_child()) {
        ASSERT_EQ(g_idle_elision_on, false);
        expect_paths_agree(GetParam());
        return;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const kvtest::ChildResult r = kvtest::run_test_in_child(
        std::string(info->test_suite_name()) + "." + info->name(), {{"KORVANE_IDLE_ELISION", "0"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// The quick copies of straight runs change nothing a guest can see: with
// them taken (their groups of instructions without a budget test each, or
// with every instruction tested) and with every instruction's frame kept,
// the translated runs agree frame by frame, each against the same
// interpreter run and each against the first.
TEST_P(TranslatedImages, StraightRunsChangeNothing) {
    struct Seams {
        const char* what;
        int runs;
        int groups;
    };
    const Seams cases[] = {
        {"straight runs with groups", 1, 1},
        {"straight runs testing every instruction", 1, 0},
        {"straight runs off", 0, 1},
    };
    const gba::BiosHleMode mode = gba::bios_hle_mode();
    gba::bios_hle_set_mode(gba::BiosHleMode::kHle);
    const std::vector<u8> rom = kvtest::read_bytes(GetParam().rom);
    std::vector<kvtest::DifferentialRun> runs;
    for (const Seams& c : cases) {
        g_runtime_straight_runs = c.runs;
        g_runtime_straight_run_groups = c.groups;
        runs.push_back(kvtest::run_differential(rom, GetParam().program, kFrames));
    }
    g_runtime_straight_runs = 1;
    g_runtime_straight_run_groups = 1;
    gba::bios_hle_set_mode(mode);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(kvtest::first_difference(runs[i]), "") << cases[i].what;
        if (i == 0) continue;
        kvtest::DifferentialRun pair;
        pair.translated = runs[0].translated;
        pair.translated_sections = runs[0].translated_sections;
        pair.interpreted = runs[i].translated;
        pair.interpreted_sections = runs[i].translated_sections;
        EXPECT_EQ(kvtest::first_difference(pair), "") << cases[0].what << " against " << cases[i].what;
    }
}

// The same for the fast paths of dispatch: each switched off in turn, the
// translated run agrees with the interpreter and with the run that takes it.
struct FastPath {
    const char* name;
    int* on;
};
const FastPath kDispatchFastPaths[] = {
    {"trusted RAM templates entered without the full resolve", &g_runtime_dispatch_ram_fast},
};

TEST_P(TranslatedImages, DispatchFastPathsChangeNothing) {
    const gba::BiosHleMode mode = gba::bios_hle_mode();
    gba::bios_hle_set_mode(gba::BiosHleMode::kHle);
    const std::vector<u8> rom = kvtest::read_bytes(GetParam().rom);
    const kvtest::DifferentialRun with = kvtest::run_differential(rom, GetParam().program, kFrames);
    for (const FastPath& path : kDispatchFastPaths) {
        *path.on = 0;
        kvtest::DifferentialRun without = kvtest::run_differential(rom, GetParam().program, kFrames);
        *path.on = 1;
        EXPECT_EQ(kvtest::first_difference(without), "") << path.name << " off";
        without.interpreted = with.translated;
        without.interpreted_sections = with.translated_sections;
        EXPECT_EQ(kvtest::first_difference(without), "") << path.name << " off against on";
    }
    gba::bios_hle_set_mode(mode);
}

INSTANTIATE_TEST_SUITE_P(Images, TranslatedImages, ::testing::ValuesIn(kvtest::translated_images()),
                         [](const ::testing::TestParamInfo<TranslatedImage>& info) { return info.param.name; });

}  // namespace
