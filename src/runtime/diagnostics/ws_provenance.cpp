#include "src/runtime/diagnostics/ws_provenance.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "machine/core/gba_bus.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/ws_probe_env.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

constexpr int kMapSide = 32;
constexpr int kMapSlots = kMapSide * kMapSide;
constexpr int kNativeColumns = 30;  // 240 pixels of 8-pixel tiles
constexpr u32 kIwramStart = 0x03000000;
constexpr u32 kIwramEnd = 0x03007FFF;

// I/O register offsets.
constexpr u32 kDispcnt = 0x000;
constexpr u32 bg_hofs(int n) { return 0x010 + 4 * static_cast<u32>(n); }
constexpr u32 bg_vofs(int n) { return 0x012 + 4 * static_cast<u32>(n); }

// The process's probe; the environment is read once, and arms it or not.
bool g_env_read = false;
bool g_armed = false;
ProvenanceProbe g_probe;


bool in_iwram(u32 address, u32 size) { return address >= kIwramStart && address <= kIwramEnd - (size - 1); }

u32 iwram_bytes(const gba::GbaBus& bus, u32 address, u32 size) {
    if (!in_iwram(address, size)) return 0;
    u32 value = 0;
    for (u32 i = 0; i < size; ++i) value |= u32{bus.iwram[address - kIwramStart + i]} << (8 * i);
    return value;
}

bool read_number(const char* name, u32* out) { return read_probe_address("[ws-probe] ", name, out); }

// Columns (or rows) whose valid slots do not all share the first one's world
// x (or y).
int incoherent_lines(const ProvenanceProbe& probe, bool columns) {
    int count = 0;
    for (int line = 0; line < kMapSide; ++line) {
        bool seen = false;
        bool coherent = true;
        i16 first = 0;
        for (int i = 0; i < kMapSide; ++i) {
            const ProvenanceProbe::Owner& slot = probe.owner[columns ? i * kMapSide + line : line * kMapSide + i];
            if (!slot.valid) continue;
            const i16 value = columns ? slot.world_x : slot.world_y;
            if (!seen) first = value;
            else if (value != first) coherent = false;
            seen = true;
        }
        if (!coherent) ++count;
    }
    return count;
}

}  // namespace

void provenance_record(ProvenanceProbe& probe, u32 entry_pc, u32 r1, u32 r2, u32 r3) {
    if (entry_pc != probe.draw_pc) return;
    ++probe.draws;
    const ProvenanceProbe::Owner owner{static_cast<i16>(r2), static_cast<i16>(r3), true};
    for (u32 step : {0u, 1u, 32u, 33u}) probe.owner[(r1 + step) % kMapSlots] = owner;
}

ProvenanceReport provenance_report(const ProvenanceProbe& probe, const gba::GbaBus& bus, int extra_px) {
    ProvenanceReport report;
    std::string& out = report.text;
    const gba::GbaIo& io = bus.io;
    out += "# widescreen tilemap-provenance report\n";
    probe_appendf(out, "tile_draw=0x%08X  draws_recorded=%llu  extra_px=%d\n", probe.draw_pc,
            static_cast<unsigned long long>(probe.draws), extra_px);
    const u16 dispcnt = io.reg16(kDispcnt);
    probe_appendf(out, "DISPCNT=0x%04X  mode=%u\n", dispcnt, dispcnt & 7u);
    for (int n = 0; n < 4; ++n) {
        const u16 h = io.reg16(bg_hofs(n));
        const u16 v = io.reg16(bg_vofs(n));
        probe_appendf(out, "BG%d HOFS=%u VOFS=%u (tilecol=%u tilerow=%u)\n", n, h, v, (h >> 3) & 31u, (v >> 3) & 31u);
    }
    if (probe.main_state != 0) {
        const u32 address = probe.main_state + 4;
        const bool readable = in_iwram(address, 4);
        const u32 callback = readable ? iwram_bytes(bus, address, 4) : 0;
        const bool field = readable && probe.field_callback != 0 && (callback & ~1u) == probe.field_callback;
        probe_appendf(out, "main_state_callback=0x%08X  field_screen=%s\n", callback, field ? "YES" : "no/unknown");
    }
    if (probe.camera != 0) {
        probe_appendf(out, "camera@0x%08X:", probe.camera);
        for (u32 i = 0; i < 12; ++i) probe_appendf(out, " %04X", iwram_bytes(bus, probe.camera + 2 * i, 2));
        out += "\n";
    }

    int valid = 0;
    for (const ProvenanceProbe::Owner& slot : probe.owner) valid += slot.valid ? 1 : 0;
    out += "\n# owner-grid coherence (valid slots only)\n";
    probe_appendf(out, "valid_slots=%d/1024  incoherent_cols=%d  incoherent_rows=%d\n", valid, incoherent_lines(probe, true),
            incoherent_lines(probe, false));

    const int base_col = (io.reg16(bg_hofs(1)) >> 3) & 31;
    const int base_row = (io.reg16(bg_vofs(1)) >> 3) & 31;
    const ProvenanceProbe::Owner& reference = probe.owner[base_row * kMapSide + base_col];
    const int ref_world_x = reference.valid ? reference.world_x : 0;
    const int extra_tiles = (extra_px + 7) / 8;
    probe_appendf(out, "\n# expanded-span alias map: BG%d, base_col=%u base_row=%u ref_world_x=%d extra_tiles=%d\n", 1,
            static_cast<unsigned>(base_col), static_cast<unsigned>(base_row), ref_world_x, extra_tiles);
    out += "# o  tmap_col  owner(wx,wy)  expected_wx  status\n";

    // A column's status: shown before in this span, holding the expected
    // world column, holding another, or drawn by no recorded call.
    enum Status { kAlias, kOk, kWrong, kUntracked };
    static constexpr const char* kStatusNames[] = {"YELLOW(alias)", "green(ok)", "RED(wrong-owner)",
                                                   "MAGENTA(untracked)"};
    bool listed[kMapSide] = {};
    int counts[4] = {};
    int correct = 0, incorrect = 0, margins = 0, seam = 0;
    for (int o = -extra_tiles; o <= kNativeColumns - 1 + extra_tiles; ++o) {
        const int k = base_col + o;
        const int column = k & 31;
        const ProvenanceProbe::Owner& slot = probe.owner[base_row * kMapSide + column];
        const int expected_wx = ref_world_x + (k >> 1) - (base_col >> 1);
        Status status = kUntracked;
        if (slot.valid) status = listed[column] ? kAlias : slot.world_x == expected_wx ? kOk : kWrong;
        if (status != kAlias) listed[column] = true;
        ++counts[status];
        const bool margin = o < 0 || o >= kNativeColumns;
        if (margin) {
            ++margins;
            seam += status == kOk ? 0 : 1;
        } else {
            (status == kOk ? correct : incorrect) += 1;
        }
        probe_appendf(out, "%4d  %7u   (%d,%d)  %d  %s%s\n", o, static_cast<unsigned>(column), slot.valid ? slot.world_x : 0,
                slot.valid ? slot.world_y : 0, expected_wx, kStatusNames[status], margin ? "  <margin>" : "");
    }
    const int green = counts[kOk], alias = counts[kAlias], wrong = counts[kWrong], untracked = counts[kUntracked];
    probe_appendf(out, "\nSUMMARY: span=%d tiles  green=%d  alias=%d  wrong=%d  untracked=%d\n", kNativeColumns + 2 * extra_tiles,
            green, alias, wrong, untracked);
    probe_appendf(out, "  central(30 tiles): correct=%d incorrect=%d   margins(%d tiles): seam(alias|wrong|untracked)=%d\n",
            correct, incorrect, margins, seam);
    if (incorrect == 0 && seam == margins) {
        probe_appendf(out,
                "  central correct + margin seam confirms: the central 240px view is\n"
                "  faithful, but every margin tile is alias/wrong/untracked \xe2\x80\x94 the 256px\n"
                "  ring cannot supply a %d-px span. Step C extended-tilemap injection is\n"
                "  required (camera panning alone cannot fix it: text BGs wrap mod 256).\n",
                240 + 2 * extra_px);
    } else {
        probe_appendf(out, "  verdict: central correct=%d incorrect=%d, margin seam=%d of %d\n", correct, incorrect, seam,
                margins);
    }
    report.alias = alias;
    return report;
}

void ws_provenance_init_from_env() {
    if (g_env_read) return;
    g_env_read = true;
    u32 draw = 0;
    if (!read_number("KORVANE_WS_PROBE_TILE_DRAW", &draw) || draw == 0) return;
    u32 camera = 0, main_state = 0, field = 0;
    // Every variable is read, so each mistyped one is named.
    bool good = read_number("KORVANE_WS_PROBE_CAMERA", &camera);
    good &= read_number("KORVANE_WS_PROBE_MAIN_STATE", &main_state);
    good &= read_number("KORVANE_WS_PROBE_FIELD_CALLBACK", &field);
    if (!good) return;
    g_probe = {};
    g_probe.draw_pc = draw & ~1u;
    g_probe.camera = camera;
    g_probe.main_state = main_state;
    g_probe.field_callback = field & ~1u;
    g_armed = true;
    g_runtime_fn_entry_hook = ws_prov_fn_entry_hook;
    korvane::platform::log_line(
        korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
        "[ws-probe] armed: tile_draw=0x%08X camera=0x%08X main_state=0x%08X field_callback=0x%08X\n", g_probe.draw_pc,
        g_probe.camera, g_probe.main_state, g_probe.field_callback);
}

bool ws_provenance_armed() { return g_armed; }

bool ws_provenance_dump(const char* path, int extra_px) {
    const gba::GbaBus* bus = active_bus();
    if (!g_armed || path == nullptr || *path == '\0' || bus == nullptr) return false;
    const ProvenanceReport report = provenance_report(g_probe, *bus, extra_px);
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    const bool written = std::fwrite(report.text.data(), 1, report.text.size(), f) == report.text.size();
    if (std::fclose(f) != 0 || !written) return false;
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                "[ws-probe] wrote %s (draws=%llu alias=%d)\n", path,
                                static_cast<unsigned long long>(g_probe.draws), report.alias);
    return true;
}

}  // namespace korvane

extern "C" void ws_prov_fn_entry_hook(u32 entry_pc) {
    if (entry_pc != korvane::g_probe.draw_pc) return;
    korvane::provenance_record(korvane::g_probe, entry_pc, g_cpu.R[1], g_cpu.R[2], g_cpu.R[3]);
}
