// The wide-view provenance probe: arming from the environment, what the
// function-entry hook records, and the report over a small machine state.
#include "src/runtime/diagnostics/ws_provenance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "machine/core/gba_machine.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/support/test_support.h"

namespace {

using korvane::ProvenanceProbe;

constexpr u32 kDrawPc = 0x08000100;

std::vector<std::string> report_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool has_line(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = report_lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The probe's child: arms (twice), records through the hook, dumps.
TEST(WsProvenanceChild, ArmRecordDump) {
    if (!kvtest::in_child()) GTEST_SKIP() << "runs in a child of WsProvenance.ArmingFromTheEnvironment";
    g_runtime_fn_entry_hook = nullptr;
    korvane::ws_provenance_init_from_env();
    const bool hooked = g_runtime_fn_entry_hook == ws_prov_fn_entry_hook;
    korvane::ws_provenance_init_from_env();
    std::printf("armed=%d hook=%d\n", korvane::ws_provenance_armed() ? 1 : 0, hooked ? 1 : 0);

    g_cpu.R[1] = 1023;
    g_cpu.R[2] = 0x12345;  // world x 0x2345 as s16
    g_cpu.R[3] = 0xFFFF;   // world y -1
    if (hooked) {
        ws_prov_fn_entry_hook(kDrawPc);
        ws_prov_fn_entry_hook(kDrawPc + 4);
        ws_prov_fn_entry_hook(kDrawPc | 1);
    }

    const std::string report = std::getenv("KV_PROBE_REPORT");
    korvane::set_active_bus(nullptr);
    std::printf("no_bus=%d\n", korvane::ws_provenance_dump(report.c_str(), 16) ? 1 : 0);
    gba::GbaMachine machine = gba::build_machine();
    korvane::set_active_bus(machine.bus.get());
    std::printf("empty_path=%d null_path=%d\n", korvane::ws_provenance_dump("", 16) ? 1 : 0,
                korvane::ws_provenance_dump(nullptr, 16) ? 1 : 0);
    std::printf("dump=%d\n", korvane::ws_provenance_dump(report.c_str(), 16) ? 1 : 0);
    korvane::set_active_bus(nullptr);
}

TEST(WsProvenance, ArmingFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string armed_line;  // empty: not armed
        std::string message;     // the one "[ws-probe]" line of a refusal, or none
    };
    const std::string bad_draw = "[ws-probe] ignoring KORVANE_WS_PROBE_TILE_DRAW='0x0800010z' (expected a number)\n";
    const Case cases[] = {
        {{}, "", ""},
        {{{"KORVANE_WS_PROBE_TILE_DRAW", ""}}, "", ""},
        {{{"KORVANE_WS_PROBE_TILE_DRAW", "0"}, {"KORVANE_WS_PROBE_CAMERA", "0x03000000"}}, "", ""},
        {{{"KORVANE_WS_PROBE_TILE_DRAW", "0x08000101"},
          {"KORVANE_WS_PROBE_CAMERA", "0x03000010"},
          {"KORVANE_WS_PROBE_MAIN_STATE", "050"},
          {"KORVANE_WS_PROBE_FIELD_CALLBACK", "134222389"}},
         "[ws-probe] armed: tile_draw=0x08000100 camera=0x03000010 main_state=0x00000028 field_callback=0x08001234\n",
         ""},
        {{{"KORVANE_WS_PROBE_TILE_DRAW", "134217984"}, {"KORVANE_WS_PROBE_CAMERA", ""}},
         "[ws-probe] armed: tile_draw=0x08000100 camera=0x00000000 main_state=0x00000000 field_callback=0x00000000\n",
         ""},
        {{{"KORVANE_WS_PROBE_TILE_DRAW", "0x0800010z"}}, "", bad_draw},
        {{{"KORVANE_WS_PROBE_TILE_DRAW", "0x08000100"}, {"KORVANE_WS_PROBE_CAMERA", "camera"}}, "",
         "[ws-probe] ignoring KORVANE_WS_PROBE_CAMERA='camera' (expected a number)\n"},
        {{{"KORVANE_WS_PROBE_TILE_DRAW", "0x08000100"}, {"KORVANE_WS_PROBE_MAIN_STATE", "0x100000000"}}, "",
         "[ws-probe] ignoring KORVANE_WS_PROBE_MAIN_STATE='0x100000000' (expected a number)\n"},
        {{{"KORVANE_WS_PROBE_TILE_DRAW", "0x08000100"}, {"KORVANE_WS_PROBE_FIELD_CALLBACK", "-4"}}, "",
         "[ws-probe] ignoring KORVANE_WS_PROBE_FIELD_CALLBACK='-4' (expected a number)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.armed_line + c.message);
        kvtest::TempDir dir;
        std::map<std::string, std::string> env = c.env;
        env["KV_PROBE_REPORT"] = dir.file("report.txt");
        const kvtest::ChildResult r = kvtest::run_test_in_child("WsProvenanceChild.ArmRecordDump", env);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const bool armed = !c.armed_line.empty();
        EXPECT_NE(r.out.find(armed ? "armed=1 hook=1\n" : "armed=0 hook=0\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("no_bus=0\nempty_path=0 null_path=0\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(armed ? "dump=1\n" : "dump=0\n"), std::string::npos) << r.out;

        // Exactly the armed line (once) or the refusal, then the dump's line.
        std::string probe_lines;
        for (const std::string& line : report_lines(r.err)) {
            if (line.rfind("[ws-probe] ", 0) == 0) probe_lines += line + "\n";
        }
        const std::string wrote = "[ws-probe] wrote " + dir.file("report.txt") + " (draws=1 alias=1)\n";
        EXPECT_EQ(probe_lines, armed ? c.armed_line + wrote : c.message);
        if (!armed) {
            EXPECT_FALSE(kvtest::file_exists(dir.file("report.txt")));
            continue;
        }
        // One draw at offset 1023 owns slots 1023, 0, 31 and 32; the span
        // shows column 31 at o = -1 and again, as an alias, at o = 31.
        const std::string report = kvtest::read_text(dir.file("report.txt"));
        EXPECT_TRUE(has_line(report, "tile_draw=0x08000100  draws_recorded=1  extra_px=16")) << report;
        EXPECT_TRUE(has_line(report, "valid_slots=4/1024  incoherent_cols=0  incoherent_rows=0")) << report;
        EXPECT_TRUE(has_line(report, "  -1       31   (9029,-1)  9028  RED(wrong-owner)  <margin>")) << report;
        EXPECT_TRUE(has_line(report, "   0        0   (9029,-1)  9029  green(ok)")) << report;
    }
}

TEST(WsProvenance, DrawsMarkFourSlotsWithTheirOwner) {
    struct Case {
        u32 offset;
        u32 slots[4];
    };
    const Case cases[] = {
        {0, {0, 1, 32, 33}},
        {1023, {1023, 0, 31, 32}},
        {991, {991, 992, 1023, 0}},
        {0xFFFFFFFF, {1023, 0, 31, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ProvenanceProbe probe;
        probe.draw_pc = kDrawPc;
        korvane::provenance_record(probe, kDrawPc + 2, c.offset, 1, 1);
        EXPECT_EQ(probe.draws, 0u);
        korvane::provenance_record(probe, kDrawPc, c.offset, 0x18000, 0x7FFF);
        EXPECT_EQ(probe.draws, 1u);
        int valid = 0;
        for (int slot = 0; slot < 1024; ++slot) valid += probe.owner[slot].valid ? 1 : 0;
        EXPECT_EQ(valid, 4);
        for (u32 slot : c.slots) {
            EXPECT_TRUE(probe.owner[slot].valid) << slot;
            EXPECT_EQ(probe.owner[slot].world_x, -32768) << slot;
            EXPECT_EQ(probe.owner[slot].world_y, 32767) << slot;
        }
    }
}

class WsProvenanceReport : public testing::Test {
protected:
    void SetUp() override { machine = gba::build_machine(); }
    gba::GbaBus& bus() { return *machine.bus; }
    void io16(u32 offset, u16 value) { bus().write16(0x04000000 + offset, value); }
    void iwram16(u32 address, u16 value) {
        bus().iwram[address - 0x03000000] = static_cast<u8>(value);
        bus().iwram[address - 0x03000000 + 1] = static_cast<u8>(value >> 8);
    }
    void draw(ProvenanceProbe& probe, u32 offset, int x, int y) {
        korvane::provenance_record(probe, probe.draw_pc, offset, static_cast<u32>(x), static_cast<u32>(y));
    }

    gba::GbaMachine machine;
};

// Every status in one span: row 0 holds world columns 0..7 in tile columns
// 0..15, a wrong block in 16 and 17, nothing from 18 on; the span of 3 extra
// tiles each side wraps onto columns 29..31 on the left and 0 on the right.
TEST_F(WsProvenanceReport, EveryStatusInOneSpan) {
    io16(0x000, 0x0200);
    io16(0x010, 5);
    io16(0x012, 300);
    io16(0x018, 0x1FF);
    for (u32 i = 0; i < 8; ++i) iwram16(0x03007FF0 + 2 * i, static_cast<u16>(i + 1));
    ProvenanceProbe probe;
    probe.draw_pc = kDrawPc;
    probe.camera = 0x03007FF0;      // its last four fields lie past IWRAM
    probe.main_state = 0x02000000;  // not in IWRAM
    probe.field_callback = 0x08001234;
    for (int bx = 0; bx < 8; ++bx) draw(probe, 2 * bx, bx, 0);
    draw(probe, 16, 99, 0);
    draw(probe, 4 * 32 + 0, 5, 7);  // columns 0 and 1 now hold two world columns
    draw(probe, 4 * 32 + 4, 2, 9);  // rows 4 and 5 now hold two world rows

    const korvane::ProvenanceReport report = korvane::provenance_report(probe, bus(), 24);
    const std::string head =
        "# widescreen tilemap-provenance report\n"
        "tile_draw=0x08000100  draws_recorded=11  extra_px=24\n"
        "DISPCNT=0x0200  mode=0\n"
        "BG0 HOFS=5 VOFS=300 (tilecol=0 tilerow=5)\n"
        "BG1 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)\n"
        "BG2 HOFS=511 VOFS=0 (tilecol=31 tilerow=0)\n"
        "BG3 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)\n"
        "main_state_callback=0x00000000  field_screen=no/unknown\n"
        "camera@0x03007FF0: 0001 0002 0003 0004 0005 0006 0007 0008 0000 0000 0000 0000\n"
        "\n"
        "# owner-grid coherence (valid slots only)\n"
        "valid_slots=44/1024  incoherent_cols=2  incoherent_rows=2\n"
        "\n"
        "# expanded-span alias map: BG1, base_col=0 base_row=0 ref_world_x=0 extra_tiles=3\n"
        "# o  tmap_col  owner(wx,wy)  expected_wx  status\n"
        "  -3       29   (0,0)  -2  MAGENTA(untracked)  <margin>\n";
    EXPECT_EQ(report.text.substr(0, head.size()), head) << report.text;
    for (const char* line : {
             "   0        0   (0,0)  0  green(ok)",
             "  15       15   (7,0)  7  green(ok)",
             "  16       16   (99,0)  8  RED(wrong-owner)",
             "  29       29   (0,0)  14  MAGENTA(untracked)",  // listed before, but drawn by nobody
             "  32        0   (0,0)  16  YELLOW(alias)  <margin>",
             "",
             "SUMMARY: span=36 tiles  green=16  alias=1  wrong=2  untracked=17",
             "  central(30 tiles): correct=16 incorrect=14   margins(6 tiles): seam(alias|wrong|untracked)=6",
             "  verdict: central correct=16 incorrect=14, margin seam=6 of 6",
         }) {
        EXPECT_TRUE(has_line(report.text, line)) << line << "\n" << report.text;
    }
    // 15 lines before the columns, 36 columns, an empty line and three more.
    EXPECT_EQ(report_lines(report.text).size(), 15u + 36u + 4u);
    EXPECT_EQ(report.alias, 1);
}

TEST_F(WsProvenanceReport, NoDrawsAndNoMargins) {
    ProvenanceProbe probe;
    probe.draw_pc = kDrawPc;
    const korvane::ProvenanceReport report = korvane::provenance_report(probe, bus(), 0);
    const std::vector<std::string> lines = report_lines(report.text);
    EXPECT_TRUE(has_line(report.text, "valid_slots=0/1024  incoherent_cols=0  incoherent_rows=0"));
    EXPECT_TRUE(has_line(report.text, "# expanded-span alias map: BG1, base_col=0 base_row=0 ref_world_x=0 extra_tiles=0"));
    int columns = 0;
    for (const std::string& line : lines) {
        if (line.find("MAGENTA(untracked)") != std::string::npos) ++columns;
        EXPECT_EQ(line.find("<margin>"), std::string::npos) << line;
    }
    EXPECT_EQ(columns, 30);
    EXPECT_TRUE(has_line(report.text, "SUMMARY: span=30 tiles  green=0  alias=0  wrong=0  untracked=30"));
    EXPECT_TRUE(has_line(report.text,
                         "  central(30 tiles): correct=0 incorrect=30   margins(0 tiles): seam(alias|wrong|untracked)=0"));
    EXPECT_EQ(report.text.find("main_state"), std::string::npos);
    EXPECT_EQ(report.text.find("camera@"), std::string::npos);
}

// The conclusion stands only when its premise holds: the central view all
// correct and every margin column alias, wrong or untracked.
TEST_F(WsProvenanceReport, ConclusionOnlyWhenTheCountsBearItOut) {
    io16(0x014, 16);  // BG1 scrolled by two tiles
    ProvenanceProbe probe;
    probe.draw_pc = kDrawPc;
    for (int bx = 1; bx < 16; ++bx) draw(probe, 2 * bx, 40 + bx, 3);  // columns 2..31

    const std::string conclusion = "  ring cannot supply a 256-px span. Step C extended-tilemap injection is";
    const korvane::ProvenanceReport faithful = korvane::provenance_report(probe, bus(), 8);
    EXPECT_TRUE(has_line(faithful.text, "   0        2   (41,3)  41  green(ok)")) << faithful.text;
    EXPECT_TRUE(has_line(faithful.text, "  -1        1   (0,0)  40  MAGENTA(untracked)  <margin>")) << faithful.text;
    EXPECT_TRUE(has_line(faithful.text, "  30        0   (0,0)  56  MAGENTA(untracked)  <margin>")) << faithful.text;
    EXPECT_TRUE(has_line(faithful.text, conclusion)) << faithful.text;
    EXPECT_EQ(faithful.text.find("verdict:"), std::string::npos);

    // A margin column that is right after all: no conclusion.
    draw(probe, 0, 40, 3);
    const korvane::ProvenanceReport seamless = korvane::provenance_report(probe, bus(), 8);
    EXPECT_FALSE(has_line(seamless.text, conclusion));
    EXPECT_TRUE(has_line(seamless.text, "  verdict: central correct=30 incorrect=0, margin seam=1 of 2")) << seamless.text;

    // A span so narrow it lists nothing.
    const korvane::ProvenanceReport empty = korvane::provenance_report(probe, bus(), -200);
    EXPECT_TRUE(has_line(empty.text, "SUMMARY: span=-18 tiles  green=0  alias=0  wrong=0  untracked=0")) << empty.text;
}

TEST_F(WsProvenanceReport, MainStateCallback) {
    struct Case {
        u32 main_state;
        u32 field;
        std::string line;
    };
    iwram16(0x03000104, 0x1235);
    iwram16(0x03000106, 0x0800);
    iwram16(0x03007FFC, 0x1234);
    const Case cases[] = {
        {0x03000100, 0x08001234, "main_state_callback=0x08001235  field_screen=YES"},
        {0x03000100, 0x08001238, "main_state_callback=0x08001235  field_screen=no/unknown"},
        {0x03000100, 0, "main_state_callback=0x08001235  field_screen=no/unknown"},
        {0x03007FFC, 0x08001234, "main_state_callback=0x00000000  field_screen=no/unknown"},
        {0x03007FFA, 0x1234, "main_state_callback=0x00000000  field_screen=no/unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ProvenanceProbe probe;
        probe.draw_pc = kDrawPc;
        probe.main_state = c.main_state;
        probe.field_callback = c.field;
        EXPECT_TRUE(has_line(korvane::provenance_report(probe, bus(), 0).text, c.line));
    }
}

TEST(WsProvenance, NoReportWithoutArming) {
    kvtest::TempDir dir;
    gba::GbaMachine machine = gba::build_machine();
    korvane::set_active_bus(machine.bus.get());
    EXPECT_FALSE(korvane::ws_provenance_dump(dir.file("report.txt").c_str(), 0));
    korvane::set_active_bus(nullptr);
    EXPECT_FALSE(kvtest::file_exists(dir.file("report.txt")));
}

}  // namespace
