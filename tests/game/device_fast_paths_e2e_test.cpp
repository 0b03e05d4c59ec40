// The device step's shortcuts end to end: Sunvault runs test images headless
// with them (the default) and without them (KORVANE_DEVICE_FAST_PATHS=0),
// through the bridge and the forced interpreter, and must write the same
// state file, last frame and sound output, and print the same summary.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

// The summary line "final_pc=... steps=... cycles=..." of standard output.
std::string summary_line(const std::string& out) {
    const size_t at = out.find("final_pc=");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

struct Output {
    std::string summary;
    std::vector<u8> state, picture, sound;
};

Output run(const Scratch& s, const std::string& rom, const char* forced, const char* fast) {
    const std::string tag = std::string(forced) + (fast != nullptr ? fast : "default");
    const std::vector<std::string> args =
        s.boot(kvtest::rom_path(rom),
               {"--frames", "20", "--dump-state", tag + ".state", "--dump-png", tag + ".png"});
    std::map<std::string, std::string> env{{"KORVANE_FORCE_INTERP", forced},
                                           {"KORVANE_AUDIO_RAW", s.file(tag + ".raw")},
                                           {"RECOMP_RTC_EPOCH", "1700000000"}};
    if (fast != nullptr) env["KORVANE_DEVICE_FAST_PATHS"] = fast;
    const auto r = s.run(args, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return {summary_line(r.out), kvtest::read_bytes(s.file(tag + ".state")), kvtest::read_bytes(s.file(tag + ".png")),
            kvtest::read_bytes(s.file(tag + ".raw"))};
}

void expect_same_files(const std::string& program, const std::string& rom, const char* forced) {
    SCOPED_TRACE(rom + " KORVANE_FORCE_INTERP=" + forced);
    Scratch s(program);
    const Output plain = run(s, rom, forced, "0");
    const Output fast = run(s, rom, forced, nullptr);
    ASSERT_NE(plain.summary, "");
    EXPECT_EQ(fast.summary, plain.summary);
    ASSERT_FALSE(plain.state.empty());
    EXPECT_TRUE(fast.state == plain.state) << "state files differ";
    ASSERT_FALSE(plain.picture.empty());
    EXPECT_TRUE(fast.picture == plain.picture) << "last frames differ";
    EXPECT_GE(plain.sound.size(), 20u * 270 * 4) << "sound frames of 20 video frames";
    EXPECT_TRUE(fast.sound == plain.sound) << "sound output differs";
}

// runner_sound_driver: timer 0 clocking both FIFOs through sound DMA (and
// halted between VBlanks); runner_psg_tone: the PSG channels;
// runner_vblank_counter: sound off, one VBlank interrupt a frame;
// runner_scroll_blocks: scroll registers stored by STM at every point of the
// line, some of its words after the line's HBlank has begun.
TEST(DeviceFastPathsE2e, WithAndWithoutTheShortcutsARunWritesTheSameFiles) {
    for (const char* rom : {"runner_sound_driver", "runner_psg_tone", "runner_vblank_counter", "runner_scroll_blocks"}) {
        for (const char* forced : {"0", "1"}) expect_same_files(kvtest::sunvault_exe(), rom, forced);
    }
}

// The Sunvault built with runner_mode3's translation runs that image's
// translated code, which settles the devices from its own in-line ticks.
TEST(DeviceFastPathsE2e, TranslatedCodeWithAndWithoutTheShortcutsWritesTheSameFiles) {
    expect_same_files(KV_TRANSLATED_SUNVAULT, "runner_mode3", "0");
}

}  // namespace
