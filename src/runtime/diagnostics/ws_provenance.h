// The wide-view provenance probe: a developer tool that watches the game's
// tile-draw routine through the function-entry hook, records which world
// block last drew each entry of the 32 x 32 tile map, and at exit writes a
// report that checks the owner grid and lists, column by column across the
// widened span, whether the tile map holds the world column the view needs.
// It only reads guest state.
//
// Armed by KORVANE_WS_PROBE_TILE_DRAW (the routine's entry address), with
// KORVANE_WS_PROBE_CAMERA, KORVANE_WS_PROBE_MAIN_STATE and
// KORVANE_WS_PROBE_FIELD_CALLBACK for the report; numbers are decimal, "0x"
// hex or leading-0 octal.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace gba {
class GbaBus;
}  // namespace gba

namespace korvane {

// What the probe was given and what it recorded. At the routine's entry r1
// holds the tile-map offset of the block's top-left entry, r2 and r3 the
// world block's x and y (blocks of 2 x 2 tiles).
struct ProvenanceProbe {
    u32 draw_pc = 0;         // bit 0 clear
    u32 camera = 0;          // 0: not given
    u32 main_state = 0;      // its word at +4 is the current screen's callback
    u32 field_callback = 0;  // bit 0 clear
    u64 draws = 0;
    struct Owner {
        i16 world_x = 0;
        i16 world_y = 0;
        bool valid = false;
    };
    Owner owner[1024];       // by tile-map offset, row * 32 + column
};

// Records one entry of `entry_pc` with the routine's registers r1 to r3.
void provenance_record(ProvenanceProbe& probe, u32 entry_pc, u32 r1, u32 r2, u32 r3);

struct ProvenanceReport {
    std::string text;
    int alias = 0;  // columns the span shows twice
};

// The report over the I/O registers and IWRAM of `bus`; `extra_px` is the
// wider of the view's two side margins.
ProvenanceReport provenance_report(const ProvenanceProbe& probe, const gba::GbaBus& bus, int extra_px);

// Arms the process's probe from the environment, which only the first call
// reads: installs the hook in g_runtime_fn_entry_hook and prints the
// "[ws-probe] armed:" line. A variable that is set but is no whole number
// leaves it unarmed with one line.
void ws_provenance_init_from_env();
bool ws_provenance_armed();

// Writes the report of the process's probe to `path` over the active bus.
// False, writing nothing, when the probe is not armed, the path is null or
// empty, no bus is active or the file cannot be written.
bool ws_provenance_dump(const char* path, int extra_px);

}  // namespace korvane

// The function-entry hook: records the entries of the tile-draw routine.
extern "C" void ws_prov_fn_entry_hook(u32 entry_pc);
