// The files beside a chosen disc image: the SBI file and the tracks a cue
// sheet lists, over sheets written into a scratch folder.
#include "launcher/core/launcher_disc_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// How sheets are read: keywords in any case and indented, names quoted or
// bare, relative to the sheet or absolute; a byte-order mark; and the sheets
// that cannot be read, a pipe among them (read without waiting for a writer).
TEST(LauncherDiscFiles, TracksOfACueSheet) {
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("a.bin"), "x");
    kvtest::write_text(dir.file("b b.bin"), "x");
    fs::create_directories(dir.file("elsewhere"));
    kvtest::write_text(dir.file("elsewhere/c.bin"), "x");
    const struct Case {
        const char* name;
        std::string sheet;  // "" : the sheet is a folder, or with `pipe` a FIFO
        int tracks;
        bool ok;
        std::string note;
        bool pipe = false;
    } cases[] = {
        {"bare and quoted names, any case", "file a.bin binary\n\ttrack 01 mode1/2352\nFILE \"b b.bin\" BINARY\n"
                                            "  TRACK 02 AUDIO\n", 2, true, ""},
        {"a byte-order mark and an absolute name",
         "\xEF\xBB\xBF" "FILE \"" + dir.file("elsewhere/c.bin") + "\" BINARY\r\n  TRACK 01 MODE2/2352\r\n", 1, true,
         ""},
        {"a quote left open", "FILE \"b b.bin\n  TRACK 01 AUDIO\n", 1, true, ""},
        {"the first missing file is named", "FILE c.bin BINARY\n TRACK 01 AUDIO\nFILE d.bin BINARY\n TRACK 02 AUDIO\n",
         2, false, "A track file of this cue sheet is missing: c.bin"},
        {"a FILE line without a name", "FILE\n TRACK 01 AUDIO\n", 1, false,
         "A track file of this cue sheet is missing: (unnamed)"},
        {"TRACKS is no track", "FILE a.bin BINARY\nTRACKS 01\n", 0, false, "This cue sheet lists no tracks."},
        {"larger than a sheet", std::string(kCueSheetMaxBytes + 1, ' '), 0, false,
         "This file is too large to be a cue sheet."},
        {"a folder", "", 0, false, "This cue sheet could not be read."},
        {"a pipe no one writes to: refused, not waited on", "", 0, false, "This cue sheet could not be read.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheet = dir.file("disc.CUE");
        fs::remove_all(sheet);
        if (c.pipe) {
            kvtest::make_fifo(sheet);
        } else if (c.sheet.empty()) {
            fs::create_directories(sheet);
        } else {
            kvtest::write_text(sheet, c.sheet);
        }
        LauncherDiscInfo info{};
        launcher_disc_read_tracks(sheet.c_str(), &info);
        EXPECT_EQ(info.tracks_known, 1);
        EXPECT_EQ(info.track_count, c.tracks);
        EXPECT_EQ(info.tracks_ok != 0, c.ok);
        EXPECT_EQ(std::string(info.track_note), c.note);
    }

    // Anything but a cue sheet leaves the track fields clear.
    LauncherDiscInfo info{};
    info.track_count = 5;
    info.tracks_known = 1;
    launcher_disc_read_tracks(dir.file("a.bin").c_str(), &info);
    EXPECT_EQ(info.tracks_known, 0);
    EXPECT_EQ(info.track_count, 0);
    EXPECT_STREQ(info.track_note, "");
}

}  // namespace
