// The values the machine returns to a guest, checked by self-checking test
// images run through Sunvault on the interpreter bridge and forced through
// the interpreter: each image compares what it reads with what the hardware
// gives (its expected values and their sources are in its comment) and
// leaves its tally in EWRAM (tests/roms/common/hw_check.h). Both paths must
// also end in the same machine state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/core/gba_io.h"
#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;
using e2e::word_at;
using kvtest::rom_path;

struct ValueTally {
    std::vector<u8> ewram;
    std::map<std::string, std::vector<u8>> state;
};

// `bios_code`: the BIOS calls run the stand-in BIOS's own code rather than
// the runtime's versions of them.
ValueTally run_value_image(const Scratch& s, const std::string& rom, bool forced, bool bios_code = false) {
    const std::string tag = std::string(forced ? "f" : "b") + (bios_code ? "c" : "");
    std::map<std::string, std::string> env = e2e::kRtc;
    env["KORVANE_EWRAM_DUMP"] = s.file(tag + ".ewram");
    if (forced) env["KORVANE_FORCE_INTERP"] = "1";
    std::vector<std::string> args = s.boot(rom_path(rom), {"--frames", "10", "--dump-state", tag + ".state"});
    if (bios_code) std::erase(args, std::string("--bios-hle"));
    const auto r = s.run(args, env);
    EXPECT_EQ(r.exit_code, 0) << rom << (forced ? " forced" : " bridge") << "\n" << r.err;
    ValueTally t;
    t.ewram = kvtest::read_bytes(s.file(tag + ".ewram"));
    t.state = e2e::state_sections(s.file(tag + ".state"));
    t.state.erase("META");
    t.state.erase("TIME");
    return t;
}

void check_value_tally(const ValueTally& t, u32 checks) {
    ASSERT_GE(t.ewram.size(), 0x100u);
    EXPECT_EQ(word_at(t.ewram, 0), 0x600DF00Du) << "the image did not finish its checks";
    EXPECT_EQ(word_at(t.ewram, 4 * 4), checks) << "checks made";
    EXPECT_EQ(word_at(t.ewram, 4 * 1), 0u) << "failed checks; the first is number " << word_at(t.ewram, 4 * 2)
                                           << ", which observed 0x" << std::hex << word_at(t.ewram, 4 * 3);
}

struct ValueImage {
    const char* rom;
    u32 checks;              // every check the image makes
    bool bios_code = false;  // also run with the BIOS calls in the stand-in BIOS's code
};

void PrintTo(const ValueImage& c, std::ostream* os) { *os << c.rom; }

class HardwareValues : public ::testing::TestWithParam<ValueImage> {};

TEST_P(HardwareValues, BridgeAndForcedInterpreterReadWhatTheHardwareGives) {
    const ValueImage& c = GetParam();
    Scratch s;
    const ValueTally bridge = run_value_image(s, c.rom, false);
    const ValueTally forced = run_value_image(s, c.rom, true);
    {
        SCOPED_TRACE("bridge");
        check_value_tally(bridge, c.checks);
    }
    {
        SCOPED_TRACE("forced interpreter");
        check_value_tally(forced, c.checks);
    }
    ASSERT_EQ(bridge.state.size(), forced.state.size());
    for (const auto& [tag, bytes] : bridge.state) EXPECT_TRUE(bytes == forced.state.at(tag)) << tag;
    if (!c.bios_code) return;
    for (bool path : {false, true}) {
        SCOPED_TRACE(path ? "forced interpreter, BIOS code" : "bridge, BIOS code");
        check_value_tally(run_value_image(s, c.rom, path, true), c.checks);
    }
}

const ValueImage kImages[] = {
    {"runner_io_reads", 154},
    {"runner_open_bus", 61},
    {"runner_timer_values", 30},
    {"runner_load_store", 158},
    {"runner_dma_rules", 22},
    {"runner_bios_copy", 23, true},
    {"runner_serial_regs", 26},
    {"runner_line_timing", 7},
    {"runner_io_cycle", 7},
    {"runner_clock_port", 4},
};

INSTANTIATE_TEST_SUITE_P(TestImages, HardwareValues, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<ValueImage>& info) { return std::string(info.param.rom); });

}  // namespace

namespace {

// A state written before the register file kept the DMA read latches (its
// I/O section 16 bytes shorter) loads and runs on to the end a state of
// today reaches, the latches restored as 0.
TEST(HardwareValueStates, AStateWithoutTheDmaLatchesLoadsAndContinues) {
    Scratch s;
    const std::string rom = rom_path("runner_dma_rules");
    ASSERT_EQ(s.run(s.boot(rom, {"--frames", "10", "--dump-state", "a.state"}), e2e::kRtc).exit_code, 0);

    // The same file with the I/O section cut to its older length.
    const std::vector<u8> d = kvtest::read_bytes(s.file("a.state"));
    ASSERT_GE(d.size(), 52u);
    auto u32_at = [&](size_t at) { return u32{d[at]} | u32{d[at + 1]} << 8 | u32{d[at + 2]} << 16 | u32{d[at + 3]} << 24; };
    std::vector<u8> old(d.begin(), d.begin() + 52);
    bool cut = false;
    for (size_t at = 52, i = 0, n = u32_at(48); i < n; ++i) {
        const std::string tag(d.begin() + at, d.begin() + at + 4);
        u32 length = u32_at(at + 4);
        const size_t payload = at + 8;
        if (tag == "IO_0") {
            ASSERT_EQ(length, gba::GbaIo::kSnapshotBytes);
            length = gba::GbaIo::kSnapshotBytesBeforeDmaLatch;
            cut = true;
        }
        old.insert(old.end(), d.begin() + at, d.begin() + at + 4);
        for (int b = 0; b < 4; ++b) old.push_back(static_cast<u8>(length >> (8 * b)));
        old.insert(old.end(), d.begin() + payload, d.begin() + payload + length);
        at = payload + u32_at(at + 4);
    }
    ASSERT_TRUE(cut);
    kvtest::write_bytes(s.file("old.state"), old);

    for (const char* from : {"a.state", "old.state"}) {
        SCOPED_TRACE(from);
        const std::string end = std::string("end_") + from;
        const auto r = s.run(s.boot(rom, {"--load-state", from, "--frames", "10", "--dump-state", end}), e2e::kRtc);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(e2e::contains(r.out, " ppu_frames=20 ")) << r.out;
    }
    auto a = e2e::state_sections(s.file("end_a.state"));
    auto b = e2e::state_sections(s.file("end_old.state"));
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [tag, bytes] : a) {
        if (tag == "META" || tag == "TIME") continue;
        std::vector<u8> ours = bytes, theirs = b.at(tag);
        if (tag == "IO_0") {
            ASSERT_EQ(theirs.size(), ours.size());
            constexpr size_t kOlder = gba::GbaIo::kSnapshotBytesBeforeDmaLatch;
            ours.resize(kOlder);
            theirs.resize(kOlder);
            EXPECT_EQ(std::vector<u8>(b.at(tag).begin() + kOlder, b.at(tag).end()), std::vector<u8>(16, 0));
        }
        EXPECT_TRUE(ours == theirs) << tag;
    }
}

}  // namespace
