// Battery-save flush: what is written where, the backup of a file of another
// size, the messages and results, and the debounce.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/runtime/session/battery_save.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using korvane::session_flush_battery_save;
using korvane::session_save_flush_tick;
using ::testing::HasSubstr;

// Fixture for a session whose save memory is 0x8000 bytes of SRAM and whose save path lies in a
// folder that does not exist yet. A flush returns 0 when there is nothing to do, 1 when the file
// was written and 2 when it failed.
class BatterySave : public session_test::SessionFixture {
protected:
    BatterySave() {
        args.save_path = dir.file("saves/game.sav");
        bus->save.configure_sram(0x8000);
    }

    // One stored change of the save memory, as the game's write would make.
    void game_writes(u32 offset, u8 value) { bus->save.sram_write(offset, value); }

    int flush_quietly(std::string* err = nullptr) {
        testing::internal::CaptureStderr();
        const int result = session_flush_battery_save(session);
        const std::string text = testing::internal::GetCapturedStderr();
        if (err) *err = text;
        return result;
    }

    // Frames [from, to) with the tick, recording the frames that flushed.
    std::vector<u64> run_ticks(u64 from, u64 to, bool write_each_frame = false) {
        // A flush is seen as the dirty flag going from set to clear within one tick. A failed
        // attempt keeps the flag set, so it is not recorded here.
        std::vector<u64> flushed;
        for (u64 f = from; f < to; ++f) {
            // The write comes before the tick of its frame, so the tick already sees it and a
            // flush on that frame includes it.
            if (write_each_frame) game_writes(static_cast<u32>(f % 0x8000), static_cast<u8>(f));
            const bool was_dirty = bus->save.dirty;
            session_save_flush_tick(session, f);
            if (was_dirty && !bus->save.dirty) flushed.push_back(f);
        }
        return flushed;
    }
};

// The first flush has a path but no change, the second a change but no path. The second must keep
// the memory dirty, so the change can still be saved once a path is set.
TEST_F(BatterySave, CleanMemoryOrNoPathNeverTouchesTheDisk) {
    EXPECT_EQ(session_flush_battery_save(session), 0);
    game_writes(0, 1);
    args.save_path.clear();
    EXPECT_EQ(session_flush_battery_save(session), 0);
    EXPECT_TRUE(bus->save.dirty);
    EXPECT_FALSE(std::filesystem::exists(dir.file("saves")));
}

TEST_F(BatterySave, WritesTheConfiguredMemoryIntoANewFolder) {
    game_writes(3, 0xAB);
    args.quiet = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(session_flush_battery_save(session), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "save_flushed path=\"" + args.save_path + "\" size=32768\n");
    const std::vector<u8> file = kvtest::read_bytes(args.save_path);
    ASSERT_EQ(file.size(), 32768u);
    EXPECT_EQ(file[3], 0xAB);
    EXPECT_FALSE(bus->save.dirty);
    EXPECT_FALSE(kvtest::file_exists(args.save_path + ".tmp"));
    EXPECT_FALSE(kvtest::file_exists(args.save_path + ".prev-size.bak"));

    // Quiet: the same flush prints nothing.
    args.quiet = true;
    // The first flush cleared the dirty flag, so without a new write this one would return 0 and
    // the silence would prove nothing.
    game_writes(4, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(session_flush_battery_save(session), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The file size tells which memory was written: 0x10000 bytes for flash while EEPROM is configured
// too, then 512 for EEPROM once flash is off. The dirty flag is set by hand before each flush
// because no game write happens here.
TEST_F(BatterySave, SramWinsOverFlashAndFlashOverEeprom) {
    bus->save.configure_eeprom(512);
    bus->save.configure_flash(0x10000);
    bus->save.sram_enabled = false;
    bus->save.dirty = true;
    EXPECT_EQ(flush_quietly(), 1);
    EXPECT_EQ(kvtest::read_bytes(args.save_path).size(), 0x10000u);
    bus->save.flash_enabled = false;
    bus->save.dirty = true;
    EXPECT_EQ(flush_quietly(), 1);
    EXPECT_EQ(kvtest::read_bytes(args.save_path).size(), 512u);
}

TEST_F(BatterySave, EveryResizeTakesANewBackupAndSameSizeTakesNone) {
    std::filesystem::create_directories(dir.file("saves"));
    kvtest::write_bytes(args.save_path, std::vector<u8>(0x20000, 0x11));
    bus->save.sram_enabled = false;
    bus->save.configure_flash(0x10000);
    bus->save.dirty = true;
    ASSERT_EQ(flush_quietly(), 1);
    EXPECT_EQ(kvtest::read_bytes(args.save_path + ".prev-size.bak"), std::vector<u8>(0x20000, 0x11));

    // Same size again: no new backup.
    bus->save.dirty = true;
    ASSERT_EQ(flush_quietly(), 1);
    // The backup still has the first file's 0x20000 bytes. One taken now would have only 0x10000.
    EXPECT_EQ(kvtest::read_bytes(args.save_path + ".prev-size.bak").size(), 0x20000u);

    // A second shrink: the file just before it goes to the next free name,
    // and the first backup stays as it was.
    const std::vector<u8> before = kvtest::read_bytes(args.save_path);
    bus->save.configure_eeprom(8192);
    bus->save.flash_enabled = false;
    bus->save.dirty = true;
    ASSERT_EQ(flush_quietly(), 1);
    EXPECT_EQ(kvtest::read_bytes(args.save_path + ".prev-size.bak"), std::vector<u8>(0x20000, 0x11));
    EXPECT_EQ(kvtest::read_bytes(args.save_path + ".prev-size.1.bak"), before);
    EXPECT_EQ(kvtest::read_bytes(args.save_path).size(), 8192u);
}

// The save memory is 32768 bytes, so the 8192-byte file grows and the 65536-byte file shrinks.
TEST_F(BatterySave, AFileOfAnotherSizeIsBackedUpWhicheverWayItChanges) {
    std::filesystem::create_directories(dir.file("saves"));
    for (const size_t old_size : {size_t{8192}, size_t{0x10000}}) {
        SCOPED_TRACE(old_size);
        // Frees the first backup name for each round. Otherwise the second round's backup would go
        // to the next free name and the check below would read the old one.
        std::filesystem::remove(args.save_path + ".prev-size.bak");
        const std::vector<u8> old_bytes(old_size, 0x33);
        kvtest::write_bytes(args.save_path, old_bytes);
        bus->save.dirty = true;
        ASSERT_EQ(flush_quietly(), 1);
        EXPECT_EQ(kvtest::read_bytes(args.save_path + ".prev-size.bak"), old_bytes);
        EXPECT_EQ(kvtest::read_bytes(args.save_path).size(), 0x8000u);
    }
}

// Both directions of a size change must stop before the save file is touched when its backup
// fails. The memory stays dirty, so the second round and later flushes still have something to
// write.
TEST_F(BatterySave, FailedBackupLeavesTheSaveFileAlone) {
    std::filesystem::create_directories(dir.file("saves"));
    // The backup's temporary file cannot be made where a folder stands.
    std::filesystem::create_directories(args.save_path + ".prev-size.bak.tmp." + std::to_string(::getpid()) +
                                        "/blocker");
    const struct {
        size_t size;
        const char* change;
    } cases[] = {{0x10000, "shrinking"}, {512, "growing"}};
    for (const auto& c : cases) {
        kvtest::write_bytes(args.save_path, std::vector<u8>(c.size, 0x22));
        bus->save.dirty = true;
        std::string err;
        EXPECT_EQ(flush_quietly(&err), 2);
        EXPECT_THAT(err, HasSubstr("[korvane:runtime] save not written: could not back up " + args.save_path +
                                   " before " + c.change + " it ("));
        EXPECT_EQ(kvtest::read_bytes(args.save_path), std::vector<u8>(c.size, 0x22));
        EXPECT_TRUE(bus->save.dirty);
    }
}

// Two separate failures: first the parent of the save path is a plain file, so no folder can be
// made there, then a folder stands where the temporary file should be opened.
TEST_F(BatterySave, UnwritableTemporaryFileFailsWithItsMessage) {
    kvtest::write_text(dir.file("plain"), "x");
    args.save_path = dir.file("plain/game.sav");
    game_writes(0, 1);
    std::string err;
    EXPECT_EQ(flush_quietly(&err), 2);
    EXPECT_THAT(err, HasSubstr("[korvane:runtime] could not create save directory " + dir.file("plain") + ": "));
    EXPECT_THAT(session.error, HasSubstr("could not create save directory "));
    EXPECT_TRUE(bus->save.dirty);

    args.save_path = dir.file("game.sav");
    std::filesystem::create_directories(args.save_path + ".tmp");
    // No new write is needed, since the failed flush above left the memory dirty.
    EXPECT_EQ(flush_quietly(&err), 2);
    EXPECT_EQ(err, "[korvane:runtime] could not open save file for write " + args.save_path + ".tmp\n");
}

// The write is seen by the tick of frame 110, and 110 + 60 gives 170. The run goes on to 400 to
// show that no second flush follows.
TEST_F(BatterySave, OneWriteFlushesAfterSixtyQuietFrames) {
    korvane::session_battery_begin(session, 100);
    run_ticks(100, 110);
    game_writes(0, 1);
    EXPECT_EQ(run_ticks(110, 400), std::vector<u64>{170});
}

TEST_F(BatterySave, ContinuousWritesFlushSixHundredFramesAfterTheFirst) {
    // The last write is on frame 99, so the quiet period ends at 99 + 60 = 159, well before the
    // 600-frame limit.
    korvane::session_battery_begin(session, 0);
    // Writes on 100 consecutive frames, then quiet.
    std::vector<u64> flushed = run_ticks(0, 100, true);
    const std::vector<u64> later = run_ticks(100, 300);
    flushed.insert(flushed.end(), later.begin(), later.end());
    EXPECT_EQ(flushed, std::vector<u64>{159});

    // Writes on every frame for longer than 600 frames.
    EXPECT_EQ(run_ticks(1000, 2300, true), (std::vector<u64>{1600, 2200}));
}

// A failure starts a new 60-frame wait instead of retrying on each frame, which would print the
// message again and again.
TEST_F(BatterySave, FailedFlushRetriesAfterTheNextQuietPeriod) {
    kvtest::write_text(dir.file("plain"), "x");
    args.save_path = dir.file("plain/game.sav");
    korvane::session_battery_begin(session, 0);
    game_writes(0, 1);
    testing::internal::CaptureStderr();
    // Ends after the attempt at 180 and before the one due at 240.
    run_ticks(0, 200);
    const std::string err = testing::internal::GetCapturedStderr();
    // Series starts at 0: attempts at 60, 120 and 180.
    size_t lines = 0;
    // Each search starts one character past the last hit, so the same message is not counted
    // twice.
    for (size_t at = err.find("could not create"); at != std::string::npos; at = err.find("could not create", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
}

// The quiet frames from before the load do not count. The series starts again at the first frame
// ticked after it, and 400 + 60 gives 460.
TEST_F(BatterySave, StateLoadStartsAFreshSeries) {
    korvane::session_battery_begin(session, 1000);
    game_writes(0, 1);
    run_ticks(1000, 1030);
    // A state load takes the frame counter back and leaves the memory dirty.
    ++g_runtime_state_epoch;
    EXPECT_EQ(run_ticks(400, 470), std::vector<u64>{460});
}

}  // namespace
