// No guest program takes the host down: every test image the project
// builds, and images of random instruction words entered in ARM and Thumb
// state from ROM and from IWRAM, run a bounded run of 60 frames on the
// interpreter bridge, forced through the interpreter and with every missed
// function made native, and each ends with exit 0 and its summary line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tests/game/session_e2e.h"

namespace {

using e2e::contains;
using e2e::Scratch;

constexpr u32 kSoakFrames = 60;

struct SoakPath {
    const char* name;
    std::map<std::string, std::string> env;
    bool overlays;
};

const SoakPath kSoakPaths[] = {
    {"bridge", {}, false},
    {"forced interpreter", {{"KORVANE_FORCE_INTERP", "1"}}, false},
    {"overlays", {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_RAM_OVERLAY_HEAL", "1"}}, true},
};

void expect_bounded_run_ends(const std::string& rom) {
    for (const SoakPath& path : kSoakPaths) {
        SCOPED_TRACE(path.name);
        Scratch s;
        if (path.overlays) s.with_overlays();
        const auto r = s.run(s.boot(rom, {"--frames", std::to_string(kSoakFrames)}), path.env);
        EXPECT_EQ(r.exit_code, 0) << rom << "\n" << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
        EXPECT_TRUE(contains(r.out, "bounded_run start_frame=0 end_frame=" + std::to_string(kSoakFrames) + " "))
            << rom;
    }
}

TEST(GuestSoak, EveryTestImageEndsItsBoundedRun) {
    // Every source file or folder in tests/roms is one image.
    std::vector<std::string> roms;
    for (const auto& entry : std::filesystem::directory_iterator(kvtest::source_path("tests/roms"))) {
        const std::string name = entry.path().stem().string();
        const std::string extension = entry.path().extension().string();
        if (name == "common" || extension == ".toml") continue;
        roms.push_back(kvtest::rom_path(name));
    }
    std::sort(roms.begin(), roms.end());
    ASSERT_FALSE(roms.empty());
    for (const std::string& rom : roms) {
        SCOPED_TRACE(rom);
        expect_bounded_run_ends(rom);
    }
}

// The cartridge header of a project image, then at 0xC0 a start that copies
// 4 KiB from 0x08000100 to 0x03000000 and branches with exchange to
// `target`, or nothing (the random words from 0xC0 run in ARM state), then
// random words from a fixed seed.
std::vector<u8> random_image(u32 seed, u32 target) {
    std::vector<u8> image = kvtest::read_bytes(kvtest::rom_path("runner_mode3"));
    image.resize(0x10000);
    u32 x = seed;
    for (size_t i = 0xC0; i < image.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image[i] = static_cast<u8>(x);
    }
    if (target == 0) return image;
    const u32 start[] = {
        0xE59F001Cu,  // ldr r0, =0x08000100
        0xE59F101Cu,  // ldr r1, =0x03000000
        0xE59F201Cu,  // ldr r2, =1024
        0xE4903004u,  // 1: ldr r3, [r0], #4
        0xE4813004u,  // str r3, [r1], #4
        0xE2522001u,  // subs r2, r2, #1
        0x1AFFFFFBu,  // bne 1b
        0xE59F000Cu,  // ldr r0, =target
        0xE12FFF10u,  // bx r0
        0x08000100u, 0x03000000u, 1024u, target,
    };
    std::memcpy(image.data() + 0xC0, start, sizeof start);
    return image;
}

TEST(GuestSoak, RandomInstructionWordsEndTheirBoundedRun) {
    struct Entry {
        const char* what;
        u32 target;  // 0: ARM from 0x080000C0
    };
    const Entry entries[] = {
        {"ARM in ROM", 0},
        {"Thumb in ROM", 0x08000101u},
        {"ARM in IWRAM", 0x03000000u},
        {"Thumb in IWRAM", 0x03000001u},
    };
    kvtest::TempDir dir;
    u32 seed = 0x8282u;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        const std::string rom = dir.file(std::string("random_") + std::to_string(seed) + ".gba");
        kvtest::write_bytes(rom, random_image(seed++, e.target));
        expect_bounded_run_ends(rom);
    }
}

// A main loop in IWRAM through four functions that never return, each made
// native by the overlay compiler, which leaves calls in tail position as
// calls: the host stack stays within its budget for the loop's 600 frames,
// so no frame end has to unwind for it, and the loop counts every frame.
TEST(GuestSoak, OverlayCycleInIwramKeepsTheHostStackBounded) {
    Scratch s;
    s.with_overlays();
    const auto r = s.run(s.boot(kvtest::rom_path("runner_iwram_cycle"), {"--frames", "602", "--dump-state", "end.state"}),
                         kSoakPaths[2].env);
    ASSERT_EQ(r.exit_code, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    EXPECT_FALSE(contains(r.err, "host-stack unwind")) << r.err;
    const auto state = e2e::state_sections(s.file("end.state"));
    const std::vector<u8>& bus = state.at("BUS0");
    EXPECT_EQ(e2e::word_at(bus, 0), 0x600DF00Du) << "done";
    EXPECT_EQ(e2e::word_at(bus, 4), 600u) << "frames counted by the loop";
}

}  // namespace
