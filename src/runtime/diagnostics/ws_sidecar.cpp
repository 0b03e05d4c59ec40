#include "src/runtime/diagnostics/ws_sidecar.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_wide_view_hooks.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/diagnostics/ws_probe_env.h"
#include "src/platform/log.h"

namespace korvane {

u64 g_prov_calls = 0;
u64 g_prov_hits = 0;

namespace {

constexpr const char* kSidecarTag = "[ws-sidecar] ";
constexpr int kSlots = 2048;
constexpr int kSidecarNativeColumns = 30;
// The routine draws each block at offset 0 of these maps, in VRAM past the
// game's own, while the table points at them.
constexpr u32 kScratch[3] = {0x0600C000, 0x0600C800, 0x0600D000};
constexpr u32 kScratchBytes = 128;
// The fill's return address: no guest code lives there.
constexpr u32 kFillReturn = 0xF0000001;

constexpr u32 kEwram = 0x02000000, kEwramSize = 0x40000;
constexpr u32 kIwram = 0x03000000, kIwramSize = 0x8000;
constexpr u32 kVram = 0x06000000, kVramSize = 0x18000;

constexpr u32 kSidecarDispcnt = 0x000;
constexpr u32 bg_cnt(int n) { return 0x008 + 2 * static_cast<u32>(n); }
constexpr u32 sidecar_bg_hofs(int n) { return 0x010 + 4 * static_cast<u32>(n); }
constexpr u32 sidecar_bg_vofs(int n) { return 0x012 + 4 * static_cast<u32>(n); }

bool g_sidecar_env_read = false;
SidecarState g_state;


bool inside(u32 address, u32 size, u32 base, u32 region) {
    return address >= base && address - base <= region - size;
}

// The bytes of work RAM (either region) at `address` when all `size` of them
// lie in it; else null.
template <class Bus>
auto work_ram_bytes(Bus& bus, u32 address, u32 size) -> decltype(&bus.ewram[0]) {
    if (inside(address, size, kEwram, kEwramSize)) return bus.ewram + (address - kEwram);
    if (inside(address, size, kIwram, kIwramSize)) return bus.iwram + (address - kIwram);
    return nullptr;
}

// The same for work RAM and VRAM, which the sidecar reads.
const u8* guest_bytes(const gba::GbaBus& bus, u32 address, u32 size) {
    if (const u8* p = work_ram_bytes(bus, address, size)) return p;
    if (inside(address, size, kVram, kVramSize)) return bus.vram + (address - kVram);
    return nullptr;
}

u16 rd16(const gba::GbaBus& bus, u32 address) {
    const u8* p = guest_bytes(bus, address, 2);
    return p != nullptr ? static_cast<u16>(p[0] | p[1] << 8) : 0;
}

u32 rd32(const gba::GbaBus& bus, u32 address) {
    return u32{rd16(bus, address)} | u32{rd16(bus, address + 2)} << 16;
}

u16 io16(const u8* io, u32 offset) { return static_cast<u16>(io[offset] | io[offset + 1] << 8); }

// A word written into work RAM as a guest store would be, counted for the
// RAM templates on its page.
void write_work_ram32(gba::GbaBus& bus, u32 address, u32 value) {
    u8* p = work_ram_bytes(bus, address, 4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(value >> (8 * i));
    bus.note_ram_write(address);
    bus.note_ram_write(address + 3);
}

int floor_div8(int v) { return v >> 3; }  // arithmetic shift: floor also for negative sums

// Everything the fill changes that the game must get back.
struct FillSaved {
    ArmCpuState cpu;
    u32 pointers[3];
    int shadow_tick;
    u64 shadow_cycles;
    u8 scratch[3][kScratchBytes];
};

void call_tile_draw(SidecarState& s, u32 map, int c, int r) {
    g_cpu.R[0] = map;
    g_cpu.R[1] = 0;
    g_cpu.R[2] = static_cast<u32>(c);
    g_cpu.R[3] = static_cast<u32>(r);
    g_cpu.cpsr |= CPSR_T_BIT;
    g_cpu.R[14] = kFillReturn;
    runtime_call_push_return(kFillReturn);
    runtime_dispatch_from_host(s.draw_pc | 1);
    runtime_call_cancel_return(kFillReturn);
    ++s.active_calls;
}

}  // namespace

void SidecarState::clear_cache() {
    for (Owner& o : owner) o = {};
    for (auto& layer : cache) std::fill(std::begin(layer), std::end(layer), u16{0});
    std::fill(std::begin(cache_valid), std::end(cache_valid), u8{0});
    std::fill(std::begin(cache_world), std::end(cache_world), 0xFFFFFFFFu);
}

void sidecar_record(SidecarState& s, u32 entry_pc, u32 r1, u32 r2, u32 r3) {
    if (entry_pc != s.draw_pc || s.in_active_fill) return;
    const u32 o = r1 & 1023;
    const int x = static_cast<int>(r2), y = static_cast<int>(r3);
    if (s.log_draws) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                    "[ws-draw] off=%u col=%u row=%u mtx=%d mty=%d wtileTL=(%d,%d)\n", o, r1 & 31,
                                    o >> 5, x, y, 2 * x, 2 * y);
    }
    ++s.draws;
    const u32 steps[4] = {0, 1, 32, 33};
    for (int i = 0; i < 4; ++i) {
        const int dx = i & 1, dy = i >> 1;
        s.owner[(o + steps[i]) % 1024] = {static_cast<i16>(2 * x + dx), static_cast<i16>(2 * y + dy), true};
    }
}

void sidecar_sync(SidecarState& s, const gba::GbaBus& bus) {
    u32 pointers[3];
    for (int n = 0; n < 3; ++n) pointers[n] = rd32(bus, s.tilemap_ptrs + 4 * static_cast<u32>(n));
    if (pointers[0] != 0) {
        for (int slot = 0; slot < 1024; ++slot) {
            const SidecarState::Owner& o = s.owner[slot];
            if (!o.valid) continue;
            const int idx = sidecar_slot(o.x, o.y);
            for (int n = 0; n < 3; ++n) s.cache[n][idx] = rd16(bus, pointers[n] + 2 * static_cast<u32>(slot));
            if (!s.cache_valid[idx]) ++s.cache_fills;
            s.cache_valid[idx] = 1;
        }
    }
    ++s.syncs;
}

void sidecar_active_fill(SidecarState& s, gba::GbaBus& bus) {
    if (s.map_record == 0) return;
    if (s.main_state != 0 && s.field_callback != 0 && (rd32(bus, s.main_state + 4) & ~1u) != s.field_callback) {
        g_ws_pillarbox = 1;
        return;
    }
    g_ws_pillarbox = 0;
    if (s.curcoords == 0) {
        s.cam_valid = false;
        return;
    }
    const int cam_x = static_cast<i16>(rd16(bus, s.curcoords));
    const int cam_y = static_cast<i16>(rd16(bus, s.curcoords + 2));
    const u32 map = rd32(bus, s.map_record);
    if (map == 0) {
        s.cam_valid = false;
        return;
    }
    s.cam_w0x = 2 * cam_x - s.center_x;
    s.cam_w0y = 2 * cam_y - s.center_y;
    s.io_raw = bus.io.regs;
    s.cam_valid = true;
    const int bx = s.cam_w0x >> 1, by = s.cam_w0y >> 1;

    // The routine must draw into the scratch maps, never the game's own: all
    // three table entries are redirected, or the fill does not run.
    for (u32 n = 0; n < 3; ++n) {
        if (work_ram_bytes(bus, s.tilemap_ptrs + 4 * n, 4) != nullptr) continue;
        if (!s.skip_noted) {
            korvane::platform::log_line(korvane::platform::LogCategory::kWsSidecar, korvane::platform::LogLevel::kError,
                                        "fill skipped: tile-map table not in work RAM\n");
            s.skip_noted = true;
        }
        return;
    }

    FillSaved saved;
    saved.cpu = g_cpu;
    for (u32 n = 0; n < 3; ++n) saved.pointers[n] = rd32(bus, s.tilemap_ptrs + 4 * n);
    saved.shadow_tick = g_runtime_shadow_tick;
    saved.shadow_cycles = g_runtime_shadow_cycles;
    for (int n = 0; n < 3; ++n) std::copy_n(bus.vram + (kScratch[n] - kVram), kScratchBytes, saved.scratch[n]);
    for (u32 n = 0; n < 3; ++n) write_work_ram32(bus, s.tilemap_ptrs + 4 * n, kScratch[n]);
    g_runtime_shadow_tick = 1;
    runtime_attention_refresh();
    s.in_active_fill = true;

    auto fill_block = [&](int c, int r) {
        const int tx = 2 * c, ty = 2 * r;
        const int first = sidecar_slot(tx, ty);
        if (s.cache_valid[first] && s.cache_world[first] == sidecar_world_key(tx, ty)) return;
        call_tile_draw(s, map, c, r);
        for (int i = 0; i < 4; ++i) {
            const int dx = i & 1, dy = i >> 1;
            const int idx = sidecar_slot(tx + dx, ty + dy);
            for (int n = 0; n < 3; ++n) s.cache[n][idx] = rd16(bus, kScratch[n] + 2 * static_cast<u32>(dy * 32 + dx));
            if (!s.cache_valid[idx]) ++s.cache_fills;
            s.cache_valid[idx] = 1;
            s.cache_world[idx] = sidecar_world_key(tx + dx, ty + dy);
        }
    };
    for (int r = by - 1; r <= by + 11; ++r) {
        for (int c = bx - 4; c <= bx - 1; ++c) fill_block(c, r);
        for (int c = bx + 15; c <= bx + 19; ++c) fill_block(c, r);
    }

    s.in_active_fill = false;
    g_runtime_shadow_tick = saved.shadow_tick;
    g_runtime_shadow_cycles = saved.shadow_cycles;
    for (u32 n = 0; n < 3; ++n) write_work_ram32(bus, s.tilemap_ptrs + 4 * n, saved.pointers[n]);
    for (int n = 0; n < 3; ++n) std::copy_n(saved.scratch[n], kScratchBytes, bus.vram + (kScratch[n] - kVram));
    g_cpu = saved.cpu;
    runtime_attention_refresh();
}

bool sidecar_tile_entry(const SidecarState& s, int layer, int x, int y, u16* out) {
    ++g_prov_calls;
    if (!s.enabled || layer < 1 || layer > 3 || out == nullptr || s.io_raw == nullptr || !s.cam_valid) return false;
    const int hofs = io16(s.io_raw, sidecar_bg_hofs(layer));
    const int vofs = io16(s.io_raw, sidecar_bg_vofs(layer));
    int col0 = ((hofs & 0xFF) >> 3) + s.center_x_c2;
    while (col0 - s.cam_w0x > 16) col0 -= 32;
    while (s.cam_w0x - col0 > 16) col0 += 32;
    int row0 = ((vofs & 0xFF) >> 3) + s.center_y_c2;
    while (row0 - s.cam_w0y > 16) row0 -= 32;
    while (s.cam_w0y - row0 > 16) row0 += 32;
    const int tx = floor_div8(x + hofs) + col0 - (hofs >> 3);
    const int ty = floor_div8(y + vofs) + row0 - (vofs >> 3);
    const int idx = sidecar_slot(tx, ty);
    if (!s.cache_valid[idx] || s.cache_world[idx] != sidecar_world_key(tx, ty)) return false;
    *out = s.cache[layer - 1][idx];
    ++g_prov_hits;
    return true;
}

SidecarReport sidecar_report(const SidecarState& s, const gba::GbaBus& bus, int extra_px) {
    SidecarReport report;
    std::string& out = report.text;
    const u8* io = bus.io.regs;
    for (const u8 v : s.cache_valid) report.filled += v ? 1 : 0;
    out += "# widescreen sidecar verify report\n";
    probe_appendf(out, "draws=%llu syncs=%llu active_calls=%llu cache_filled=%d/%d extra_px=%d\n",
            static_cast<unsigned long long>(s.draws), static_cast<unsigned long long>(s.syncs),
            static_cast<unsigned long long>(s.active_calls), report.filled, kSlots, extra_px);
    probe_appendf(out, "provider_calls=%llu provider_hits=%llu pillarbox=%d\n", static_cast<unsigned long long>(g_prov_calls),
            static_cast<unsigned long long>(g_prov_hits), g_ws_pillarbox);
    const u16 dispcnt = io16(io, kSidecarDispcnt);
    probe_appendf(out, "DISPCNT=0x%04X mode=%d\n", dispcnt, dispcnt & 7);
    static constexpr const char* kSizes[4] = {"256x256", "512x256", "256x512", "512x512"};
    for (int n = 0; n < 4; ++n) {
        const u16 cnt = io16(io, bg_cnt(n));
        const int char_base = (cnt >> 2) & 3, screen_base = (cnt >> 8) & 31;
        probe_appendf(out, "BG%dCNT=0x%04X prio=%d charBase=%d(0x%05X) scrBase=%d(0x%05X) size=%d(%s)\n", n, cnt, cnt & 3,
                char_base, char_base << 14, screen_base, screen_base << 11, cnt >> 14, kSizes[cnt >> 14]);
    }

    // The world tile at the top-left of the view, from the owned slot nearest
    // to BG1's scroll tile.
    const int hofs = io16(io, sidecar_bg_hofs(1)), vofs = io16(io, sidecar_bg_vofs(1));
    const int base_col = (hofs >> 3) & 31, base_row = (vofs >> 3) & 31;
    int best = -1, origin_x = 0, origin_y = 0, owned = 0;
    for (int row = 0; row < 32; ++row) {
        for (int col = 0; col < 32; ++col) {
            const SidecarState::Owner& o = s.owner[row * 32 + col];
            if (!o.valid) continue;
            ++owned;
            if (best == 0) continue;
            const int dr = ((base_row - row + 16) & 31) - 16;
            const int dc = ((base_col - col + 16) & 31) - 16;
            const int distance = std::abs(dr) + std::abs(dc);
            if (best < 0 || distance < best) {
                best = distance;
                origin_x = o.x + dc;
                origin_y = o.y + dr;
            }
        }
    }
    if (best < 0) {
        out += "central slot not owned yet (no field draw seen)\n";
        return report;
    }
    report.origin_found = true;
    probe_appendf(out, "BG1 hofs=%d vofs=%d  world_origin(scan)=(%d,%d)\n", hofs, vofs, origin_x, origin_y);
    const int rc = ((hofs >> 3) + 15) & 31, rr = ((vofs >> 3) + 10) & 31;
    const SidecarState::Owner& centre = s.owner[rr * 32 + rc];
    probe_appendf(out, "owner_slots=%d/%d  center_slot(rc=%d,rr=%d) owned=%s ref_world=(%d,%d)\n", owned, 1024, rc, rr,
            centre.valid ? "YES" : "NO", centre.x, centre.y);
    if (centre.valid) {
        const int cx = centre.x - 15, cy = centre.y - 10;
        probe_appendf(out, "world_origin(center-sample)=(%d,%d)%s\n", cx, cy,
                cx == origin_x && cy == origin_y ? "  == scan" : "  != scan (ORIGIN MISMATCH)");
    } else {
        out += "world_origin(center-sample)=FALLBACK-TO-ANCHOR\n";
    }
    probe_appendf(out, "# expanded-span resolution at screen_y=%d (o = output tile col; central 0..29, margins outside)\n",
            80);
    out += "# o  world_tile(x,y)  cached  entry\n";
    const int extra_tiles = (extra_px + 7) / 8;
    bool consecutive = true, first = true;
    int previous_x = 0;
    for (int o = -extra_tiles; o <= kSidecarNativeColumns - 1 + extra_tiles; ++o) {
        const int wx = origin_x + floor_div8(8 * o + hofs) - (hofs >> 3);
        const int wy = origin_y + 10;
        const int idx = sidecar_slot(wx, wy);
        const bool cached = s.cache_valid[idx] != 0;
        if (!first && wx != previous_x + 1) consecutive = false;
        first = false;
        previous_x = wx;
        report.resolved += cached ? 1 : 0;
        ++report.span;
        probe_appendf(out, "%4d  (%d,%d)  %s  0x%04X%s\n", o, wx, wy, cached ? "YES" : "no", cached ? s.cache[0][idx] : 0,
                o < 0 || o >= kSidecarNativeColumns ? "  <margin>" : "");
    }
    probe_appendf(out, "\nSUMMARY: span=%d  resolved_from_cache=%d  world_tiles_consecutive(no-alias)=%s\n", report.span,
            report.resolved, consecutive ? "YES" : "NO");
    out += "  resolved==span AND consecutive == sidecar supplies the TRUE extended world (Step B seam eliminated).\n";
    return report;
}

SidecarState& ws_sidecar_state() { return g_state; }

void ws_sidecar_init_from_env() {
    if (g_sidecar_env_read) return;
    g_sidecar_env_read = true;
    u32 on = 0;
    if (!read_probe_address(kSidecarTag, "KORVANE_WS_SIDECAR", &on) || on == 0) return;

    SidecarState& s = g_state;
    u32 draw = 0, field = 0;
    // Every variable is read, so each mistyped one is named.
    bool good = read_probe_address(kSidecarTag, "KORVANE_WS_SC_TILE_DRAW", &draw);
    good &= read_probe_address(kSidecarTag, "KORVANE_WS_SC_TILEMAP_PTRS", &s.tilemap_ptrs);
    good &= read_probe_address(kSidecarTag, "KORVANE_WS_SC_MAP_RECORD", &s.map_record);
    good &= read_probe_address(kSidecarTag, "KORVANE_WS_SC_MAIN_STATE", &s.main_state);
    good &= read_probe_address(kSidecarTag, "KORVANE_WS_SC_FIELD_CALLBACK", &field);
    good &= read_probe_address(kSidecarTag, "KORVANE_WS_SC_CURCOORDS", &s.curcoords);
    s.draw_pc = draw & ~1u;
    s.field_callback = field & ~1u;
    for (auto [name, flag] : {std::pair{"KORVANE_WS_SC_ACTIVE", &s.active_mode},
                              std::pair{"KORVANE_WS_SC_LOG_DRAWS", &s.log_draws}}) {
        *flag = platform::env_switch(name, *flag);
    }
    for (auto [name, offset] : {std::pair{"KORVANE_WS_SC_CENTERX", &s.center_x},
                                std::pair{"KORVANE_WS_SC_CENTERY", &s.center_y},
                                std::pair{"KORVANE_WS_SC_C2X", &s.center_x_c2},
                                std::pair{"KORVANE_WS_SC_C2Y", &s.center_y_c2}}) {
        int value = 0;
        good &= read_probe_offset(kSidecarTag, name, &value);
        if (value != 0) *offset = value;
    }
    if (!good) return;
    if (s.draw_pc == 0 || s.tilemap_ptrs == 0) {
        korvane::platform::log_line(korvane::platform::LogCategory::kWsSidecar, korvane::platform::LogLevel::kError,
                                    "NOT armed: need KORVANE_WS_SC_TILE_DRAW and KORVANE_WS_SC_TILEMAP_PTRS\n");
        return;
    }
    s.clear_cache();
    if (g_runtime_fn_entry_hook != nullptr && g_runtime_fn_entry_hook != ws_sidecar_fn_entry_hook) {
        korvane::platform::log_line(korvane::platform::LogCategory::kWsSidecar, korvane::platform::LogLevel::kWarning,
                                    "WARNING: fn-entry hook already installed by another probe; sidecar overriding\n");
    }
    g_runtime_fn_entry_hook = ws_sidecar_fn_entry_hook;
    g_ws_tilemap_provider = ws_sidecar_provider_adapter;
    s.enabled = true;
    korvane::platform::log_line(korvane::platform::LogCategory::kWsSidecar, korvane::platform::LogLevel::kInfo,
                                "armed: tile_draw=0x%08X tilemap_ptrs=0x%08X cache=%dx%d\n", s.draw_pc, s.tilemap_ptrs,
                                64, 32);
    if (s.active_mode) {
        korvane::platform::log_line(
            korvane::platform::LogCategory::kWsSidecar, korvane::platform::LogLevel::kInfo,
            "active fill calls the game's routine between frames; guest RAM it writes is not restored\n");
    }
}

bool ws_sidecar_enabled() { return g_state.enabled; }
bool ws_sidecar_active_mode() { return g_state.active_mode; }

bool ws_sidecar_tilemap_entry(int layer, int x, int y, u16* out) { return sidecar_tile_entry(g_state, layer, x, y, out); }

void ws_sidecar_sync_frame() {
    if (const gba::GbaBus* bus = active_bus(); g_state.enabled && bus != nullptr) sidecar_sync(g_state, *bus);
}

void ws_sidecar_active_fill() {
    if (gba::GbaBus* bus = active_bus(); g_state.enabled && bus != nullptr) sidecar_active_fill(g_state, *bus);
}

bool ws_sidecar_dump(const char* path, int extra_px) {
    if (!g_state.enabled || path == nullptr || *path == '\0') return false;
    if (platform::env_switch("KORVANE_WS_SC_ACTIVE")) ws_sidecar_active_fill();
    const gba::GbaBus* bus = active_bus();
    if (bus == nullptr) return false;
    const SidecarReport report = sidecar_report(g_state, *bus, extra_px);
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    const bool written = std::fwrite(report.text.data(), 1, report.text.size(), f) == report.text.size();
    if (std::fclose(f) != 0 || !written) return false;
    if (report.origin_found) {
        korvane::platform::log_line(korvane::platform::LogCategory::kWsSidecar, korvane::platform::LogLevel::kInfo,
                                    "wrote %s (cache_filled=%d resolved=%d/%d)\n", path, report.filled, report.resolved,
                                    report.span);
    }
    return true;
}

}  // namespace korvane

extern "C" void ws_sidecar_fn_entry_hook(u32 entry_pc) {
    korvane::SidecarState& s = korvane::g_state;
    if (entry_pc != s.draw_pc || s.in_active_fill) return;
    korvane::sidecar_record(s, entry_pc, g_cpu.R[1], g_cpu.R[2], g_cpu.R[3]);
}

extern "C" int ws_sidecar_provider_adapter(unsigned layer, int x, int y, u16* out) {
    return korvane::sidecar_tile_entry(korvane::g_state, static_cast<int>(layer), x, y, out) ? 1 : 0;
}
