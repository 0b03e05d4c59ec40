// State slot, suspend state and marker names; the suspend marker; autosave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "machine/core/sha1.h"
#include "src/runtime/session/battery_save.h"
#include "src/runtime/session/guest_slice.h"
#include "src/runtime/session/state_slots.h"
#include "src/runtime/session/suspend_marker.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using namespace korvane;

TEST(StateSlotPaths, InsideTheStateFolder) {
    Args args;
    args.state_dir = "saves/states";
    args.rom_path = "roms/game.gba";
    EXPECT_EQ(session_state_slot_path(args, 1), "saves/states/state1");
    EXPECT_EQ(session_state_slot_path(args, 9), "saves/states/state9");
    EXPECT_EQ(session_state_slot_path(args, -2), "saves/states/state-2");
    EXPECT_EQ(session_suspend_state_path(args), "saves/states/suspend.state");
    EXPECT_EQ(session_suspend_marker_path(args), "saves/states/suspend.pending");
}

TEST(StateSlotPaths, BesideTheRomWithoutAStateFolder) {
    Args args;
    args.rom_path = "roms/game.gba";
    EXPECT_EQ(session_state_slot_path(args, 2), "roms/game.state2");
    EXPECT_EQ(session_suspend_state_path(args), "roms/game.suspend.state");
    EXPECT_EQ(session_suspend_marker_path(args), "roms/game.suspend.pending");
    args.rom_path = "roms/game";
    EXPECT_EQ(session_state_slot_path(args, 3), "roms/game.state3");
    args.rom_path = "roms/my.game.gba";
    EXPECT_EQ(session_suspend_state_path(args), "roms/my.game.suspend.state");
}

TEST(SuspendMarker, FingerprintsAndMatching) {
    kvtest::TempDir dir;
    const std::string marker = dir.file("suspend.pending");
    const std::string save = dir.file("game.sav");
    EXPECT_EQ(suspend_battery_fingerprint(""), "disabled");
    EXPECT_EQ(suspend_battery_fingerprint(save), "missing");
    EXPECT_EQ(suspend_battery_fingerprint(dir.path()), "");  // a folder has no readable size

    ASSERT_TRUE(write_suspend_marker(marker, save, 77));
    EXPECT_EQ(kvtest::read_text(marker), "77\nmissing\n");
    EXPECT_TRUE(suspend_marker_matches_battery(marker, save));
    kvtest::write_bytes(save, {1, 2, 3});
    EXPECT_FALSE(suspend_marker_matches_battery(marker, save));

    const std::string digest = gba::sha1("\x01\x02\x03", 3).hex();
    EXPECT_EQ(suspend_battery_fingerprint(save), digest);
    kvtest::write_text(marker, "  12 \r\n" + digest + "\r\n");
    EXPECT_TRUE(suspend_marker_matches_battery(marker, save));
    kvtest::write_text(marker, "12\n");
    EXPECT_FALSE(suspend_marker_matches_battery(marker, save));
    EXPECT_FALSE(suspend_marker_matches_battery(dir.file("none"), save));
    EXPECT_FALSE(write_suspend_marker(marker, dir.path(), 1));
}

class Autosave : public session_test::SessionFixture {
protected:
    Autosave() {
        args.state_dir = dir.file("states");
        args.save_path = dir.file("game.sav");
        std::filesystem::create_directories(args.state_dir);
        options.autosave_seconds = 2;
        options.suspend_resume = true;
        ppu->frame_counter = 500;
        session.sync_frames = 500;
        session_autosave_begin(session, true, 500);
    }

    std::string autosave_stderr(u64 frame) {
        testing::internal::CaptureStderr();
        session_autosave(session, frame);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Autosave, SetUpNeedsPeriodResumeAndPermission) {
    EXPECT_TRUE(session.autosave.enabled);
    EXPECT_EQ(session.autosave.interval_frames, 120u);
    EXPECT_EQ(session.autosave.next_frame, 620u);
    session_autosave_begin(session, false, 0);
    EXPECT_FALSE(session.autosave.enabled);
    options.suspend_resume = false;
    session_autosave_begin(session, true, 0);
    EXPECT_FALSE(session.autosave.enabled);
}

TEST_F(Autosave, WritesALoadableStateAndItsMarker) {
    bus->ewram[0x1234] = 0x5A;
    EXPECT_EQ(autosave_stderr(620), "");
    EXPECT_EQ(session.autosave.next_frame, 740u);
    EXPECT_EQ(kvtest::read_text(session_suspend_marker_path(args)), "620\nmissing\n");
    EXPECT_TRUE(suspend_marker_matches_battery(session_suspend_marker_path(args), args.save_path));

    bus->ewram[0x1234] = 0;
    ppu->frame_counter = 900;
    const u64 epoch = g_runtime_state_epoch;
    std::string error;
    ASSERT_TRUE(session_load_state_file(session, session_suspend_state_path(args), &error)) << error;
    EXPECT_EQ(bus->ewram[0x1234], 0x5A);
    EXPECT_EQ(ppu->frame_counter, 500u);
    EXPECT_EQ(session.sync_frames, 500u);
    EXPECT_GT(g_runtime_state_epoch, epoch);
    EXPECT_EQ(g_runtime_cycles, 0u);

    session_clear_suspend_marker(args);
    EXPECT_FALSE(kvtest::file_exists(session_suspend_marker_path(args)));
    session_clear_suspend_marker(args);  // a missing marker is fine
}

TEST_F(Autosave, FailureIsReportedOnceUntilASuccess) {
    std::filesystem::remove_all(args.state_dir);
    kvtest::write_text(args.state_dir, "not a folder");
    EXPECT_THAT(autosave_stderr(620), ::testing::StartsWith("[korvane:runtime] autosave FAILED: "));
    EXPECT_EQ(session.autosave.next_frame, 740u);
    EXPECT_EQ(autosave_stderr(740), "");

    std::filesystem::remove(args.state_dir);
    std::filesystem::create_directories(args.state_dir);
    EXPECT_EQ(autosave_stderr(860), "");
    std::filesystem::remove_all(args.state_dir);
    kvtest::write_text(args.state_dir, "not a folder");
    EXPECT_THAT(autosave_stderr(980), ::testing::StartsWith("[korvane:runtime] autosave FAILED: "));
}

TEST_F(Autosave, UnfingerprintableBatteryReportsTheMarkerEveryTime) {
    args.save_path = dir.path();
    EXPECT_EQ(autosave_stderr(620), "[korvane:runtime] autosave marker FAILED\n");
    EXPECT_TRUE(kvtest::file_exists(session_suspend_state_path(args)));
    EXPECT_EQ(autosave_stderr(740), "[korvane:runtime] autosave marker FAILED\n");
}

TEST_F(Autosave, FlushTickRunsItOnScheduleAndAfterEveryFlush) {
    bus->save.configure_sram(0x8000);
    session_battery_begin(session, 500);
    session_save_flush_tick(session, 619);
    EXPECT_FALSE(kvtest::file_exists(session_suspend_state_path(args)));
    session_save_flush_tick(session, 620);
    EXPECT_EQ(kvtest::read_text(session_suspend_marker_path(args)), "620\nmissing\n");

    bus->save.sram_write(0, 7);
    for (u64 f = 621; f <= 681; ++f) session_save_flush_tick(session, f);
    EXPECT_FALSE(bus->save.dirty);
    // Flushed at 681: the marker now names the battery file just written.
    const std::string digest = suspend_battery_fingerprint(args.save_path);
    EXPECT_EQ(kvtest::read_text(session_suspend_marker_path(args)), "681\n" + digest + "\n");
    EXPECT_EQ(session.autosave.next_frame, 801u);
}

}  // namespace
