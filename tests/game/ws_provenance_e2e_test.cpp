// The wide-view provenance probe through Sunvault: armed at start, fed by the
// run-time translated tile-draw routine's entries, its report written at exit.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

TEST(WsProvenanceEndToEnd, ReportAtExit) {
    struct Case {
        const char* name;
        std::string report;  // inside the scratch folder
        int exit_code;
    };
    const Case cases[] = {
        {"written", "report.txt", 0},
        {"a folder that does not exist", "missing/report.txt", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.with_overlays();
        const std::string report = s.file(c.report);
        const kvtest::ChildResult r =
            s.run(s.boot(kvtest::rom_path("ws_tile_draw"), {"--frames", "20"}),
                  {{"KORVANE_SYNC_OVERLAY_HEAL", "1"},
                   {"KORVANE_WS_PROBE_TILE_DRAW", "0x08000801"},
                   {"KORVANE_WS_PROBE_CAMERA", "0x03001040"},
                   {"KORVANE_WS_PROBE_MAIN_STATE", "0x03001030"},
                   {"KORVANE_WS_PROBE_FIELD_CALLBACK", "0x08000901"},
                   {"KORVANE_WS_PROBE_DUMP", report}});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_TRUE(e2e::contains(r.err, "[ws-probe] armed: tile_draw=0x08000800 camera=0x03001040 "
                                         "main_state=0x03001030 field_callback=0x08000900\n"))
            << r.err;
        EXPECT_TRUE(e2e::contains(r.out, "bounded_run start_frame=0 end_frame=20")) << r.out;
        if (c.exit_code != 0) {
            EXPECT_TRUE(e2e::contains(r.err, "[ws-probe] could not write the provenance report \"" + report + "\"\n"))
                << r.err;
            continue;
        }
        // Row 0 of the map holds the 16 blocks the field screen draws each
        // frame (world columns 0..15), and the field screen is current.
        const std::string text = kvtest::read_text(report);
        EXPECT_TRUE(e2e::contains(text, "\nvalid_slots=64/1024  incoherent_cols=0  incoherent_rows=0\n")) << text;
        EXPECT_TRUE(e2e::contains(text, "\nmain_state_callback=0x08000901  field_screen=YES\n")) << text;
        EXPECT_TRUE(e2e::contains(text, "\n  29       29   (14,0)  14  green(ok)\n")) << text;
        EXPECT_TRUE(e2e::contains(r.err, "[ws-probe] wrote " + report + " (draws=")) << r.err;
    }
}

}  // namespace
