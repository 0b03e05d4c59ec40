// The debug server's extension handler and the diagnostic replay's host
// slots over a session on a real machine.
#include "src/runtime/session/debug_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/runtime/overlay/overlay_adoption.h"
#include "src/runtime/overlay/overlay_service.h"
#include "src/runtime/session/rewind_history.h"
#include "tests/src/runtime/overlay/overlay_loader_kit.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using namespace korvane;

// The game's debug-command hook of the test launch record: answers "echo".
int echo_debug_hook(const char* request, void (*append)(void*, const char*, std::size_t), void* context) {
    if (std::strstr(request, "\"echo\"") == nullptr) return 0;
    append(context, "{\"ok\":true,", 11);
    append(context, "\"echo\":1}", 9);
    return 1;
}

// The keys of an overlay-key text, in any order.
std::set<u64> overlay_keys_of(const std::string& text) {
    std::set<u64> keys;
    std::istringstream in(text);
    std::string word;
    while (in >> word) keys.insert(std::stoull(word, nullptr, 16));
    return keys;
}

class DebugCallbacks : public session_test::SessionFixture {
protected:
    DebugCallbacks() {
        bind_runtime();
        host = session_replay_host(session);
    }
    std::string extension(const std::string& line, bool expect_handled = true) {
        std::string reply = "untouched";
        EXPECT_EQ(session_debug_extension(session, line, reply), expect_handled) << line;
        return reply;
    }
    DiagnosticReplayHost host;
};

TEST_F(DebugCallbacks, ExtensionAnswersTouchCheatsAndTheGamesCommands) {
    EXPECT_NE(extension(R"({"cmd":"touch_status"})").find("\"ok\""), std::string::npos);

    EXPECT_EQ(extension(R"({"cmd":"mod_cheats"})"), R"({"ok":true,"active":false,"frames_applied":0,"cheats":[]})");
    session.mod_cheats_enabled = true;
    session.cheat_frames_applied = 42;
    // No mod commits cheats in this build, so the list stays empty.
    EXPECT_EQ(extension(R"({"cmd":"mod_cheats"})"), R"({"ok":true,"active":true,"frames_applied":42,"cheats":[]})");

    EXPECT_EQ(extension(R"({"cmd":"echo"})", false), "untouched");
    options.debug_command_hook = echo_debug_hook;
    EXPECT_EQ(extension(R"({"cmd":"echo"})"), R"({"ok":true,"echo":1})");
    EXPECT_EQ(extension(R"({"cmd":"regs"})", false), "untouched");
}

TEST_F(DebugCallbacks, SchedulingTextRoundTripsAndDamagedTextsChangeNothing) {
    runtime_restore_timing_values({1000, 5, 4, 12, -7});
    EXPECT_EQ(host.scheduling_text(), "1000 5 4 12 -7");
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"2000 6 5 3 99", true},
        {"2000 6 5 3", false},          // four numbers
        {"2000 6 5 3 99 x", false},     // text after them
        {"2000 6 5 3 99x", false},
        {"2000 -6 5 3 99", false},      // only the budget is signed
        {"2000 6 5 3 99999999999999999999", false},
        {"", false},
    };
    for (const auto& c : cases) {
        runtime_restore_timing_values({1000, 5, 4, 12, -7});
        EXPECT_EQ(host.apply_scheduling(c.text), c.ok) << c.text;
        EXPECT_EQ(host.scheduling_text(), c.ok ? std::string(c.text) : "1000 5 4 12 -7") << c.text;
    }
}

TEST_F(DebugCallbacks, FingerprintRegionsAndSaveMemory) {
    std::vector<DiagnosticRegion> regions(3);
    host.fingerprint_regions(regions);
    const struct {
        const char* name;
        const void* data;
        u64 size;
        bool flagged;
    } expected[] = {
        {"EWRAM", bus->ewram, 262144, false}, {"IWRAM", bus->iwram, 32768, false},
        {"CPU", &g_cpu, 180, false},          {"IO", bus->io.regs, 1024, false},
        {"call-stack", nullptr, 0, true},     {"VRAM", bus->vram, 98304, false},
        {"palette", bus->palette, 1024, false}, {"OAM", bus->oam, 1024, false},
    };
    ASSERT_EQ(regions.size(), std::size(expected));
    for (size_t i = 0; i < regions.size(); ++i) {
        EXPECT_STREQ(regions[i].name, expected[i].name);
        if (expected[i].data != nullptr) {
            EXPECT_EQ(regions[i].data, expected[i].data) << expected[i].name;
            EXPECT_EQ(regions[i].size, expected[i].size) << expected[i].name;
        }
        EXPECT_EQ(regions[i].host_bookkeeping, expected[i].flagged) << expected[i].name;
    }
    EXPECT_EQ(regions[4].size, u64{4} * runtime_call_stack_depth());

    std::vector<u8> memory = {1, 2, 3};
    host.save_memory(memory);
    EXPECT_TRUE(memory.empty());
    // With SRAM and Flash both set up, the bytes the battery file holds.
    bus->save.configure_flash(65536);
    bus->save.configure_sram(32768);
    bus->save.sram_write(3, 0x5A);
    host.save_memory(memory);
    ASSERT_EQ(memory.size(), 32768u);
    EXPECT_EQ(memory[3], 0x5A);
    const u64 count = host.save_counter();
    bus->save.sram_write(4, 0x5B);
    EXPECT_EQ(host.save_counter(), count + 1);
}

TEST_F(DebugCallbacks, FrameInputRoundTripsThroughTheMachine) {
    bus->gyro.active = true;
    bus->solar.active = true;
    bus->rtc.present = true;
    DiagnosticFrameInput recorded;
    recorded.keys = 0x2F5;
    recorded.gyro_offset = -300;
    recorded.solar_level = 77;
    recorded.rtc_offset = 1700000000;
    recorded.left = 10;
    recorded.right = 14;
    recorded.width = 264;
    recorded.top = 2;
    recorded.bottom = 6;
    recorded.height = 168;
    bus->io.set_synthesized_keyinput(0x3FE);  // a game-layer key the replay does not add
    host.apply_input(recorded);

    DiagnosticFrameInput sampled;
    host.sample_input(sampled);
    EXPECT_EQ(sampled.keys, recorded.keys);
    EXPECT_EQ(sampled.gyro_offset, recorded.gyro_offset);
    EXPECT_EQ(sampled.solar_level, recorded.solar_level);
    EXPECT_EQ(sampled.rtc_offset, recorded.rtc_offset);
    EXPECT_EQ(bus->rtc.current_seconds(), 1700000000 + bus->rtc.offset);
    EXPECT_EQ(std::vector<u16>({sampled.width, sampled.left, sampled.right, sampled.height, sampled.top, sampled.bottom}),
              std::vector<u16>({264, 10, 14, 168, 2, 6}));
    EXPECT_EQ(session.frame_buffer.size(), size_t{264} * 168 * 3);

    // A damaged record's geometry is not taken; the rest still is.
    DiagnosticFrameInput damaged = recorded;
    damaged.keys = 0x3FF;
    damaged.width = 2000;
    damaged.left = 1760;
    host.apply_input(damaged);
    host.sample_input(sampled);
    EXPECT_EQ(sampled.keys, 0x3FF);
    EXPECT_EQ(sampled.width, 264);
    EXPECT_EQ(sampled.left, 10);

    // Without the devices their fields keep the replay's defaults.
    bus->gyro.active = bus->solar.active = bus->rtc.present = false;
    DiagnosticFrameInput bare;
    host.sample_input(bare);
    EXPECT_EQ(bare.gyro_offset, 0);
    EXPECT_EQ(bare.solar_level, -1);
    EXPECT_EQ(bare.rtc_offset, INT64_MIN);
}

TEST_F(DebugCallbacks, CheckpointLoadRestoresAndEmptiesTheRewindHistory) {
    std::string error;
    bus->ewram[9] = 0x33;
    ppu->frame_counter = 50;
    std::vector<u8> checkpoint;
    ASSERT_TRUE(host.serialize(checkpoint, error)) << error;

    session.rewind.capacity = 4;
    session.rewind.interval = 10;
    std::vector<u8> point = checkpoint;
    rewind_history_push(session.rewind, 60, point);
    bus->ewram[9] = 0x44;
    ppu->frame_counter = 70;
    const u64 epoch = g_runtime_state_epoch;

    std::vector<u8> damaged = checkpoint;
    damaged.resize(damaged.size() / 2);
    EXPECT_FALSE(host.load_checkpoint(damaged, error));
    EXPECT_EQ(error.rfind("snapshot: ", 0), 0u) << error;
    EXPECT_EQ(bus->ewram[9], 0x44);
    EXPECT_EQ(session.rewind.points.size(), 1u);
    EXPECT_EQ(g_runtime_state_epoch, epoch);

    error.clear();
    ASSERT_TRUE(host.load_checkpoint(checkpoint, error)) << error;
    EXPECT_EQ(bus->ewram[9], 0x33);
    EXPECT_EQ(ppu->frame_counter, 50u);
    EXPECT_EQ(session.sync_frames, 50u);
    EXPECT_NE(g_runtime_state_epoch, epoch);
    EXPECT_TRUE(session.rewind.points.empty());
    EXPECT_EQ(session.rewind.next_capture, 60u);
}

TEST(DebugCallbacksOverlays, NativeSetRecordsDriveTheActiveOverlays) {
    kvtest::LoaderKit kit;
    kit.start();
    korvane::SessionState unused;
    const DiagnosticReplayHost host = session_replay_host(unused);
    const u64 a = overlay_key(kit.image.at("arm_after_pool"), false);
    const u64 b = overlay_key(kit.image.at("thumb_only"), true);
    char text[64];
    std::snprintf(text, sizeof text, "%llx %llx", static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    char comma[64];
    std::snprintf(comma, sizeof comma, "%llx,%llx", static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));

    overlay_set_adoption_mode(OverlayAdoptionMode::replay_controlled);
    std::string error;
    ASSERT_TRUE(host.set_active_overlays(text, error)) << error;
    const std::string active = host.active_overlays();
    EXPECT_EQ(overlay_keys_of(active), std::set<u64>({a, b})) << active;
    EXPECT_FALSE(host.set_active_overlays(comma, error));
    EXPECT_EQ(error, "invalid native-set record");
    EXPECT_EQ(host.active_overlays(), active);
    ASSERT_TRUE(host.set_active_overlays("", error)) << error;
    EXPECT_EQ(host.active_overlays(), "");
    EXPECT_EQ(host.adopt_parked_overlays(), "");
    host.end_overlay_control();
    EXPECT_EQ(overlay_service().adoption, OverlayAdoptionMode::immediate);
}

}  // namespace
