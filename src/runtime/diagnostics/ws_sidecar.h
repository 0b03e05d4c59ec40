// The wide-view sidecar: an experimental supply of real world tiles for the
// margins of the widened view. The game keeps only the part of its 32 x 32
// tile maps up to date that the native 240 pixels show; the sidecar keeps its
// own cache of tile-map entries by world tile (64 columns x 32 rows, for
// backgrounds 1 to 3), filled from the game's own draws (passive) or by
// calling the game's tile-draw routine out of band for the margin blocks
// (active), and answers the wide compositor's tile-map hook for margin
// pixels. Outside the field screen it pillarboxes the margins. At exit it
// writes a verify report.
//
// Armed by KORVANE_WS_SIDECAR with KORVANE_WS_SC_TILE_DRAW and
// KORVANE_WS_SC_TILEMAP_PTRS (both required); KORVANE_WS_SC_MAP_RECORD,
// KORVANE_WS_SC_MAIN_STATE, KORVANE_WS_SC_FIELD_CALLBACK and
// KORVANE_WS_SC_CURCOORDS name the game's records, KORVANE_WS_SC_ACTIVE and
// KORVANE_WS_SC_LOG_DRAWS switch the active fill and the draw log, and
// KORVANE_WS_SC_CENTERX, _CENTERY, _C2X and _C2Y move the camera's centre
// offsets. Guest thread only.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace gba {
class GbaBus;
}  // namespace gba

namespace korvane {

// Provider calls and answers of the process.
extern u64 g_prov_calls;
extern u64 g_prov_hits;

// The sidecar's state. Coordinates are in tiles unless named blocks (2 x 2
// tiles, as the tile-draw routine takes them).
struct SidecarState {
    bool enabled = false;
    bool active_mode = false;
    bool log_draws = false;
    u32 draw_pc = 0;         // bit 0 clear
    u32 tilemap_ptrs = 0;    // three u32 pointers: the tile maps of BG1, BG2, BG3
    u32 map_record = 0;      // a word holding the current map record (r0 of the routine)
    u32 main_state = 0;      // its word at +4 is the current screen's callback
    u32 field_callback = 0;  // bit 0 clear
    u32 curcoords = 0;       // camera block x (s16) at +0, y at +2
    int center_x = 14, center_y = 9;         // camera block to the view's top-left tile
    int center_x_c2 = 12, center_y_c2 = 14;  // a background's scroll tile to the world tile

    struct Owner {
        i16 x = 0, y = 0;  // world tile
        bool valid = false;
    };
    Owner owner[1024];  // by tile-map offset, row * 32 + column

    // By slot (world y & 31) * 64 + (world x & 63); cache[0..2] = BG1..BG3.
    u16 cache[3][2048] = {};
    u8 cache_valid[2048] = {};
    u32 cache_world[2048];  // world_key of the tile the slot holds, ~0 for none

    // The camera snapshot the provider answers from: the world tile of the
    // view's top-left and the I/O registers it reads the scroll from.
    i32 cam_w0x = 0, cam_w0y = 0;
    bool cam_valid = false;
    const u8* io_raw = nullptr;

    bool in_active_fill = false;
    bool skip_noted = false;  // the "fill skipped" line was printed
    u64 draws = 0, syncs = 0, active_calls = 0, cache_fills = 0;

    SidecarState() { clear_cache(); }
    // Owner grid and cache emptied.
    void clear_cache();
};

constexpr u32 sidecar_world_key(int x, int y) { return static_cast<u32>(y) << 16 | (static_cast<u32>(x) & 0xFFFFu); }
constexpr int sidecar_slot(int x, int y) { return (y & 31) * 64 + (x & 63); }

// The tile-draw routine's entry with its registers r1 to r3 (recorded only
// when `entry_pc` is the routine's and the fill is not the caller).
void sidecar_record(SidecarState& s, u32 entry_pc, u32 r1, u32 r2, u32 r3);
// Copies the owned entries of the game's tile maps into the cache.
void sidecar_sync(SidecarState& s, const gba::GbaBus& bus);
// Calls the tile-draw routine for the margin blocks the cache lacks.
void sidecar_active_fill(SidecarState& s, gba::GbaBus& bus);
// The map entry of background `layer` (1..3) at (x, y) relative to the native
// window's top-left pixel; counts in g_prov_calls and g_prov_hits.
bool sidecar_tile_entry(const SidecarState& s, int layer, int x, int y, u16* out);

struct SidecarReport {
    std::string text;
    int filled = 0, resolved = 0, span = 0;
    bool origin_found = false;
};
SidecarReport sidecar_report(const SidecarState& s, const gba::GbaBus& bus, int extra_px);

// The process's sidecar, for tests and benchmarks.
SidecarState& ws_sidecar_state();

// Arms the process's sidecar from the environment (once): installs the
// function-entry hook and the tile-map provider.
void ws_sidecar_init_from_env();
bool ws_sidecar_enabled();
bool ws_sidecar_active_mode();
bool ws_sidecar_tilemap_entry(int layer, int x, int y, u16* out);
// Per-frame work over the active bus.
void ws_sidecar_sync_frame();
void ws_sidecar_active_fill();
// Writes the report; false, writing nothing, when not armed, the path is null
// or empty, no bus is active or the file cannot be written.
bool ws_sidecar_dump(const char* path, int extra_px);

}  // namespace korvane

extern "C" {
void ws_sidecar_fn_entry_hook(u32 entry_pc);
int ws_sidecar_provider_adapter(unsigned layer, int x, int y, u16* out);
}
