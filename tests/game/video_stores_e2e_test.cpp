// Palette RAM, VRAM and OAM written and read from a hot loop of the
// cartridge (runner_video_stores: every width, the byte-store rules, the
// mirrors and the bitmap modes' hole, in modes 0 and 3), run through
// Sunvault as a user runs it: the forced interpreter, the bridge without
// overlays, and the default path with the loop made native (whose straight
// run makes those accesses in line), from an empty overlay cache and a warm
// one. Every path must leave the same machine, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

struct VideoStoresEnd {
    std::map<std::string, std::vector<u8>> sections;
    std::vector<u8> ewram;
    std::string out;
};

VideoStoresEnd run_video_stores(const Scratch& s, const std::string& tag, std::map<std::string, std::string> env) {
    env.insert(e2e::kRtc.begin(), e2e::kRtc.end());
    env["KORVANE_EWRAM_DUMP"] = s.file(tag + ".ewram");
    const auto r = s.run(
        s.boot(kvtest::rom_path("runner_video_stores"), {"--frames", "4", "--dump-state", s.file(tag + ".state")}), env);
    EXPECT_EQ(r.exit_code, 0) << tag << "\n" << r.out << r.err;
    VideoStoresEnd end{e2e::state_sections(s.file(tag + ".state")), kvtest::read_bytes(s.file(tag + ".ewram")), r.out};
    end.sections.erase("META");
    end.sections.erase("TIME");
    return end;
}

u32 video_stores_word(const VideoStoresEnd& end, size_t index) {
    const size_t at = 4 * index;
    if (end.ewram.size() < at + 4) return 0;
    return u32{end.ewram[at]} | u32{end.ewram[at + 1]} << 8 | u32{end.ewram[at + 2]} << 16 |
           u32{end.ewram[at + 3]} << 24;
}

unsigned long long interpreted_count(const std::string& out) {
    const size_t at = out.find("interpreted=");
    return at == std::string::npos ? ~0ull : std::stoull(out.substr(at + 12));
}

TEST(VideoStoresEndToEnd, EveryPathLeavesTheSameVideoMemory) {
    Scratch plain;
    Scratch with;
    with.with_overlays();
    const VideoStoresEnd forced = run_video_stores(plain, "forced", {{"KORVANE_FORCE_INTERP", "1"}});
    ASSERT_TRUE(forced.sections.count("CPU0") && forced.sections.count("BUS0")) << forced.out;
    EXPECT_EQ(video_stores_word(forced, 2), 0x600DF00Du) << "all passes ran";
    EXPECT_EQ(video_stores_word(forced, 0), 8u);
    const VideoStoresEnd bridge = run_video_stores(plain, "bridge", {});
    const VideoStoresEnd cold = run_video_stores(with, "cold", {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}});
    const VideoStoresEnd warm = run_video_stores(with, "warm", {});
    for (const auto& [name, end] : {std::pair<const char*, const VideoStoresEnd*>{"bridge", &bridge},
                                    {"default, empty cache", &cold},
                                    {"default, warm cache", &warm}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(video_stores_word(*end, 1), video_stores_word(forced, 1)) << "the checksum of the loads";
        ASSERT_EQ(end->sections.size(), forced.sections.size());
        for (const auto& [tag, bytes] : forced.sections) {
            EXPECT_TRUE(end->sections.at(tag) == bytes) << "section " << tag << " differs";
        }
    }
    // The loop ran native: the warm run interprets far less than the bridge.
    EXPECT_LT(interpreted_count(warm.out), interpreted_count(bridge.out) / 4) << warm.out;
}

}  // namespace
