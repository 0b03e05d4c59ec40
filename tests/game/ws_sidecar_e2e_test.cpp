// The wide-view sidecar through Sunvault: armed under KORVANE_WS_WIP with
// present-in-place off, its active fill calling the tile-draw image's routine
// between frames, the margins of the final picture drawn from its cache, and
// its verify report written at exit.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/session_e2e.h"

namespace {

using e2e::contains;
using e2e::Scratch;

// The image's records (tests/roms/ws_tile_draw.s). Its camera block (7, 5)
// under the default centre offsets puts world tile (0, 1) at the view's
// top-left; centre offsets of 32 from the scroll tiles agree with that, so the
// margins continue the world the native view shows.
std::map<std::string, std::string> sidecar_env(const std::string& report) {
    return {{"KORVANE_WS_WIP", "1"},
            {"KORVANE_WS_SIDECAR", "1"},
            {"KORVANE_WS_SC_TILE_DRAW", "0x08000801"},
            {"KORVANE_WS_SC_TILEMAP_PTRS", "0x03001000"},
            {"KORVANE_WS_SC_MAP_RECORD", "0x03001010"},
            {"KORVANE_WS_SC_MAIN_STATE", "0x03001030"},
            {"KORVANE_WS_SC_FIELD_CALLBACK", "0x08000901"},
            {"KORVANE_WS_SC_CURCOORDS", "0x03001040"},
            {"KORVANE_WS_SC_C2X", "32"},
            {"KORVANE_WS_SC_C2Y", "32"},
            {"KORVANE_WS_SC_ACTIVE", "1"},
            {"KORVANE_WS_SC_DUMP", report}};
}

const char* const kSidecarPresentInPlace = "present-in-place ON";

std::vector<std::string> sidecar_lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (text.compare(start, prefix.size(), prefix) == 0) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(WsSidecarEndToEnd, MarginsFromTheActiveFill) {
    // The reviewed picture: the native view shows the one block row the
    // field screen draws, the margins every row the fill drew there.
    const e2e::Image golden = e2e::read_png(kvtest::source_path("tests/game/golden/ws_sidecar_304x160.png"));
    ASSERT_EQ(golden.width, 304);
    ASSERT_EQ(golden.height, 160);
    struct Case {
        const char* name;
        bool overlays;  // the routine compiled at run time, whose fresh entry calls the hook
        std::map<std::string, std::string> env;
        std::string report;  // inside the scratch folder
        int exit_code;
    };
    const Case cases[] = {
        {"bridge", false, {}, "report.txt", 0},
        {"forced interpreter", false, {{"KORVANE_FORCE_INTERP", "1"}}, "report.txt", 0},
        {"overlays, draws logged", true, {{"KORVANE_SYNC_OVERLAY_HEAL", "1"}, {"KORVANE_WS_SC_LOG_DRAWS", "1"}},
         "report.txt", 0},
        {"a report folder that does not exist", false, {}, "missing/report.txt", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        if (c.overlays) s.with_overlays();
        const std::string report = s.file(c.report);
        std::map<std::string, std::string> env = sidecar_env(report);
        env.insert(c.env.begin(), c.env.end());
        const kvtest::ChildResult r = s.run(
            s.boot(kvtest::rom_path("ws_tile_draw"), {"--view-width", "304", "--frames", "60", "--dump-png", "f.png"}),
            env);
        ASSERT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "[ws-sidecar] armed: tile_draw=0x08000800 tilemap_ptrs=0x03001000 cache=64x32\n"
                                    "[ws-sidecar] active fill calls the game's routine between frames; guest RAM it "
                                    "writes is not restored\n"))
            << r.err;
        EXPECT_FALSE(contains(r.err, kSidecarPresentInPlace)) << r.err;
        EXPECT_TRUE(contains(r.out, "bounded_run start_frame=0 end_frame=60 presented=0 view_width=304")) << r.out;

        const e2e::Image picture = e2e::read_png(s.file("f.png"));
        ASSERT_EQ(picture.width, 304);
        ASSERT_EQ(picture.height, 160);
        EXPECT_TRUE(picture.rgb == golden.rgb) << "the final picture differs from the golden one";

        if (c.exit_code != 0) {
            EXPECT_TRUE(contains(r.err, "[ws-sidecar] could not write the verify report \"" + report + "\"\n"))
                << r.err;
            continue;
        }
        const std::string text = kvtest::read_text(report);
        // One fill drew 13 block rows of 9 margin blocks; the camera never
        // moved, so no later fill drew again.
        EXPECT_TRUE(contains(text, "# widescreen sidecar verify report\n")) << text;
        EXPECT_TRUE(contains(text, " active_calls=117 cache_filled=468/2048 extra_px=32\n")) << text;
        EXPECT_TRUE(contains(text, "\nBG1CNT=0x1000 prio=0 charBase=0(0x00000) scrBase=16(0x08000) size=0(256x256)\n"))
            << text;
        if (!c.overlays) {
            // The interpreter calls no entry hook: no draw was recorded.
            EXPECT_TRUE(contains(text, "draws=0 syncs=0 "));
            EXPECT_TRUE(text.ends_with("central slot not owned yet (no field draw seen)\n")) << text;
            continue;
        }
        // Only the field screen's draws are recorded and logged: row 0, block
        // columns 0..15, never the fill's own calls.
        const std::vector<std::string> draws = sidecar_lines_with(r.err, "[ws-draw]");
        ASSERT_FALSE(draws.empty()) << r.err;
        for (const std::string& line : draws) {
            int off = -1, col = -1, row = -1, x = -1, y = -1, tx = -1, ty = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "[ws-draw] off=%d col=%d row=%d mtx=%d mty=%d wtileTL=(%d,%d)", &off,
                                  &col, &row, &x, &y, &tx, &ty),
                      7)
                << line;
            EXPECT_TRUE(x >= 0 && x <= 15 && y == 0 && off == 2 * x && row == 0 && tx == 2 * x && ty == 0) << line;
        }
        EXPECT_TRUE(contains(text, "draws=" + std::to_string(draws.size()) + " syncs=0 ")) << text;
        // World row 10 across the span: the margins' 4 + 4 tiles come from
        // the cache.
        EXPECT_TRUE(contains(text, "\n  -4  (-4,10)  YES  0x023C  <margin>\n")) << text;
        EXPECT_TRUE(contains(text, "\n  33  (33,10)  YES  0x0261  <margin>\n")) << text;
        EXPECT_TRUE(contains(text, "\nSUMMARY: span=38  resolved_from_cache=8  world_tiles_consecutive(no-alias)=YES\n"))
            << text;
        EXPECT_TRUE(contains(r.err, "[ws-sidecar] wrote " + report + " (cache_filled=468 resolved=8/38)\n")) << r.err;
    }
}

TEST(WsSidecarEndToEnd, NothingWithoutTheWideViewSwitch) {
    Scratch s;
    const std::string report = s.file("report.txt");
    std::map<std::string, std::string> env = sidecar_env(report);
    env.erase("KORVANE_WS_WIP");
    const kvtest::ChildResult r = s.run(
        s.boot(kvtest::rom_path("ws_tile_draw"), {"--view-width", "304", "--frames", "60", "--dump-png", "f.png"}), env);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.err, "[ws-sidecar]")) << r.err;
    EXPECT_TRUE(contains(r.err, "[korvane:runtime] headless present-in-place ON")) << r.err;
    EXPECT_FALSE(kvtest::file_exists(report));
    // The game has not opted in to a wider view.
    EXPECT_EQ(e2e::png_size(s.file("f.png")), (std::pair<u32, u32>{240, 160}));
}

}  // namespace
