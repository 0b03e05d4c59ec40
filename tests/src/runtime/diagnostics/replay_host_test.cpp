// What the replay is given: the records and the host type, the config.ini
// switch, the executable hash and the engine revision.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "src/runtime/diagnostics/replay_hash.h"
#include "src/runtime/diagnostics/replay_host.h"
#include "tests/src/runtime/diagnostics/toy_replay_host.h"
#include "tests/support/test_support.h"

namespace {

using namespace korvane;

bool is_hex(const std::string& s, size_t digits) {
    return s.size() == digits && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A program found on PATH, or "" when there is none.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && std::filesystem::is_regular_file(candidate)) return candidate;
        at = end + 1;
    }
    return "";
}

TEST(DiagnosticReplayRecords, FieldOrderAndDefaults) {
    const DiagnosticFrameInput defaults;
    EXPECT_EQ(defaults.keys, 0x3ff);
    EXPECT_EQ(defaults.gyro_offset, 0);
    EXPECT_EQ(defaults.solar_level, -1);
    EXPECT_EQ(defaults.rtc_offset, INT64_MIN);
    EXPECT_EQ(defaults.width, 240);
    EXPECT_EQ(defaults.height, 160);
    EXPECT_EQ(defaults.left + defaults.right + defaults.top + defaults.bottom, 0);

    // Aggregate initialisation in the documented order.
    const DiagnosticFrameInput in{0x155, -3, 200, 3600, 244, 170, 1, 3, 4, 6};
    EXPECT_EQ(in.keys, 0x155);
    EXPECT_EQ(in.gyro_offset, -3);
    EXPECT_EQ(in.solar_level, 200);
    EXPECT_EQ(in.rtc_offset, 3600);
    EXPECT_EQ(in.width, 244);
    EXPECT_EQ(in.height, 170);
    EXPECT_EQ(in.left, 1);
    EXPECT_EQ(in.right, 3);
    EXPECT_EQ(in.top, 4);
    EXPECT_EQ(in.bottom, 6);

    const u8 bytes[4] = {1, 2, 3, 4};
    const DiagnosticRegion region{"call-stack", bytes, sizeof bytes, true};
    EXPECT_STREQ(region.name, "call-stack");
    EXPECT_EQ(region.data, bytes);
    EXPECT_EQ(region.size, 4u);
    EXPECT_TRUE(region.host_bookkeeping);

    const DiagnosticReplayConfig config{"dir", "name", "rom", "rev", "hash", "title", {{"a", ".a"}}, {{"t", ".t"}}, 8};
    EXPECT_EQ(config.directory + config.name + config.rom_id + config.engine_revision + config.executable_hash +
                  config.title,
              "dirnameromrevhashtitle");
    EXPECT_EQ(config.copies.front().second, ".a");
    EXPECT_EQ(config.writes.front().first, "t");
    EXPECT_EQ(config.checkpoint_budget, 8u);
    EXPECT_EQ(DiagnosticReplayConfig{}.checkpoint_budget, 268435456u);
}

// The sixteen slots in order: each position only accepts its own signature.
TEST(DiagnosticReplayRecords, HostSlotsCopyAndMove) {
    std::vector<int> called;
    DiagnosticReplayHost host{
        [&] { called.push_back(0); return u64{10}; },
        [&] { called.push_back(1); return u64{11}; },
        [&](std::vector<u8>&, std::string&) { called.push_back(2); return true; },
        [&](const std::vector<u8>&, std::string&) { called.push_back(3); return true; },
        [&] { called.push_back(4); return std::string("1 2 3 4 5"); },
        [&](const std::string&) { called.push_back(5); return true; },
        [&](std::vector<DiagnosticRegion>&) { called.push_back(6); },
        [&](std::vector<u8>&) { called.push_back(7); },
        [&] { called.push_back(8); return u64{18}; },
        [&](DiagnosticFrameInput&) { called.push_back(9); },
        [&](const DiagnosticFrameInput&) { called.push_back(10); },
        [&] { called.push_back(11); },
        [&] { called.push_back(12); return std::string(); },
        [&] { called.push_back(13); return std::string(); },
        [&] { called.push_back(14); },
        [&](const std::string&, std::string&) { called.push_back(15); return true; },
    };
    auto call_all = [](const DiagnosticReplayHost& h) {
        std::vector<u8> bytes;
        std::string text;
        std::vector<DiagnosticRegion> regions;
        DiagnosticFrameInput in;
        h.frame_number();
        h.state_epoch();
        h.serialize(bytes, text);
        h.load_checkpoint(bytes, text);
        h.scheduling_text();
        h.apply_scheduling(text);
        h.fingerprint_regions(regions);
        h.save_memory(bytes);
        h.save_counter();
        h.sample_input(in);
        h.apply_input(in);
        h.request_present_unwind();
        h.adopt_parked_overlays();
        h.active_overlays();
        h.end_overlay_control();
        h.set_active_overlays(text, text);
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const DiagnosticReplayHost copy = host;
    call_all(copy);
    EXPECT_EQ(called, all);
    called.clear();
    call_all(host);
    EXPECT_EQ(called, all) << "the copy left the original whole";
    called.clear();
    DiagnosticReplayHost moved;
    moved = std::move(host);
    call_all(moved);
    EXPECT_EQ(called, all);
}

TEST(DiagnosticReplaySetting, ReadsTheSwitchOfConfigIni) {
    struct Case {
        const char* name;
        const char* text;
        bool default_value;
        bool expected;
    };
    const Case cases[] = {
        {"0 turns capture off", "[Diagnostics]\nreplay_capture=0\n", true, false},
        {"false", "[Diagnostics]\nreplay_capture = false\n", true, false},
        {"OFF in capitals", "[Diagnostics]\nreplay_capture = OFF\n", true, false},
        {"No", "[Diagnostics]\nreplay_capture = No\n", true, false},
        {"1 turns it on", "[Diagnostics]\nreplay_capture = 1\n", false, true},
        {"any other word turns it on", "[Diagnostics]\nreplay_capture = yes please\n", false, true},
        {"00 is not 0", "[Diagnostics]\nreplay_capture = 00\n", false, true},
        {"an empty value turns it on", "[Diagnostics]\nreplay_capture =\n", false, true},
        {"spaces and tabs around the =", "[Diagnostics]\n  replay_capture \t=\t 0  \r\n", true, false},
        // Only whole lines are comments: the value is "0  # off", not "0".
        {"a '#' after the value is part of it", "[Diagnostics]\nreplay_capture = 0  # off\n", false, true},
        {"the last line wins", "[Diagnostics]\nreplay_capture = 0\nreplay_capture = 1\n", false, true},
        {"the last section's line wins", "[Diagnostics]\nreplay_capture = 1\n[Audio]\n[diagnostics]\nreplay_capture = no\n",
         true, false},
        {"section and key in any case", "[DIAGNOSTICS]\nREPLAY_CAPTURE = off\n", true, false},
        {"comment lines are skipped", "[Diagnostics]\n; replay_capture = 0\n# replay_capture = 0\n", true, true},
        {"a key outside the section", "replay_capture = 0\n[Launcher]\nreplay_capture = 0\n", true, true},
        {"no such key", "[Diagnostics]\nother = 0\n", false, false},
    };
    kvtest::TempDir dir;
    for (const Case& c : cases) {
        kvtest::write_text(dir.file("config.ini"), c.text);
        EXPECT_EQ(diagnostic_replay_setting(dir.file("config.ini"), c.default_value), c.expected) << c.name;
    }
    std::filesystem::create_directory(dir.file("folder.ini"));
    for (bool d : {false, true}) {
        EXPECT_EQ(diagnostic_replay_setting(dir.file("missing.ini"), d), d);
        EXPECT_EQ(diagnostic_replay_setting(dir.file("folder.ini"), d), d);
    }
}

TEST(DiagnosticIdentity, FileHash) {
    kvtest::TempDir dir;
    std::vector<u8> bytes(3u << 20);  // several read pieces
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i * 13 + (i >> 12));
    kvtest::write_bytes(dir.file("a.bin"), bytes);
    kvtest::write_bytes(dir.file("b.bin"), bytes);
    const std::string hash = diagnostic_file_hash(dir.file("a.bin"));
    EXPECT_TRUE(is_hex(hash, 16)) << hash;
    EXPECT_EQ(hash, diagnostic_file_hash(dir.file("b.bin")));
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx",
                  static_cast<unsigned long long>(debug::replay_hash(bytes.data(), bytes.size())));
    EXPECT_EQ(hash, expected);
    kvtest::write_bytes(dir.file("empty.bin"), {});
    EXPECT_EQ(diagnostic_file_hash(dir.file("empty.bin")), "b8cb396de59eab6a");
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_EQ(diagnostic_file_hash(dir.file("folder")), "unknown");
    EXPECT_EQ(diagnostic_file_hash(dir.file("missing")), "unknown");
    EXPECT_EQ(diagnostic_file_hash(""), "unknown");
}

TEST(DiagnosticIdentity, EngineRevisionIsFixedAtConfigure) {
    const std::string revision = diagnostic_engine_revision();
    EXPECT_TRUE(is_hex(revision, 12)) << revision;
    EXPECT_EQ(diagnostic_engine_revision(), diagnostic_engine_revision());

    // The configure step's revision script: twelve zeros outside a checkout
    // (an unpacked archive), the checkout's commit inside one.
    const std::string cmake = on_path("cmake");
    if (cmake.empty()) GTEST_SKIP() << "cmake is not on PATH";
    const std::string script = kvtest::source_path("cmake/EngineRevision.cmake");
    kvtest::TempDir unpacked;
    const kvtest::ChildResult outside =
        kvtest::run_program({cmake, "-DKV_REVISION_SOURCE_DIR=" + unpacked.path(), "-P", script}, unpacked.path());
    EXPECT_EQ(outside.exit_code, 0) << outside.err;
    EXPECT_EQ(outside.err, "000000000000\n");

    const std::string git = on_path("git");
    const kvtest::ChildResult head =
        git.empty() ? kvtest::ChildResult{} : kvtest::run_program({git, "rev-parse", "HEAD"}, kvtest::source_path(""));
    if (head.exit_code != 0) return;  // the sources are no checkout
    const kvtest::ChildResult inside = kvtest::run_program(
        {cmake, "-DKV_REVISION_SOURCE_DIR=" + kvtest::source_path(""), "-P", script}, unpacked.path());
    EXPECT_EQ(inside.exit_code, 0) << inside.err;
    EXPECT_EQ(inside.err, head.out.substr(0, 12) + "\n");
}

}  // namespace
