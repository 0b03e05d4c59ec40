// Pictures that a mod plug-in adds to the console's own rendering: a full
// screen background, an OBJ focus transform and a small screen overlay.
//
// The two records are part of the plug-in interface: plain little-endian
// layouts, every field at its natural alignment. The picture processor keeps
// one borrowed pointer per kind and never copies, frees or changes a record;
// the mod runtime checks a record before it publishes it and the compositors
// check it again on every use.
#pragma once

#include <cstddef>

#include "src/platform/types.h"

// 68 bytes: the two u64 masks sit at 8-byte offsets, but the record carries no
// tail padding, so it is packed to 4-byte alignment.
#pragma pack(push, 4)
struct GbaForeignObjFocusTransform {
    u32 version;             // must be 9
    i16 source_x;            // focus centre on the native screen
    i16 source_y;
    i16 target_x;            // where the focus centre is drawn
    i16 target_y;
    u16 half_width;          // at most 240
    u16 half_height;         // at most 160
    u32 flags;               // bits 0..5; 0x20 requires 0x04
    u16 tile_first;          // selected OBJ tile range
    u16 tile_count;
    u16 zoom_tile_first;     // second range; count 0 = none
    u16 zoom_tile_count;
    u16 zoom;                // 256ths: 0 = none, else 128..256 (needs flag 0x04)
    u16 reserved0;
    u64 keep_mask_low;       // OAM entries 0..63 kept under flag 0x20
    u64 keep_mask_high;      // OAM entries 64..127
    u8 capture_layers;       // bit n = BGn, at most 15
    u8 capture_enabled;      // 0 or 1
    u16 reserved1;
    u16 capture_map_x;       // captured map rectangle, in tiles
    u16 capture_map_y;
    u16 capture_map_width;
    u16 capture_map_height;
    u16 capture_screen_x;    // screen rectangle in which captured pixels count
    u16 capture_screen_y;
    u16 capture_screen_width;
    u16 capture_screen_height;
};
#pragma pack(pop)

struct GbaForeignScreenOverlay {
    u32 version;             // must be 1
    const u16* colors;       // BGR555 cells, row stride `stride`
    const u8* alpha;         // coverage 0..16 per cell
    i16 x;                   // native column of the left edge
    i16 y;                   // native line of the top row
    u16 width;               // 1..64
    u16 height;              // 1..64
    u16 stride;              // width..64
    u16 reserved0;
    u32 reserved1;
};

static_assert(sizeof(GbaForeignObjFocusTransform) == 68);
static_assert(offsetof(GbaForeignObjFocusTransform, flags) == 16);
static_assert(offsetof(GbaForeignObjFocusTransform, keep_mask_low) == 32);
static_assert(offsetof(GbaForeignObjFocusTransform, capture_layers) == 48);
static_assert(offsetof(GbaForeignObjFocusTransform, capture_map_x) == 52);
static_assert(offsetof(GbaForeignObjFocusTransform, capture_screen_height) == 66);
static_assert(sizeof(GbaForeignScreenOverlay) == 40);
static_assert(offsetof(GbaForeignScreenOverlay, colors) == 8);
static_assert(offsetof(GbaForeignScreenOverlay, alpha) == 16);
static_assert(offsetof(GbaForeignScreenOverlay, x) == 24);
static_assert(offsetof(GbaForeignScreenOverlay, reserved1) == 36);

namespace gba {

namespace foreign_presentation_internal {

// The three process-wide slots, initially null. The background is 240 x 160
// BGR555 pixels, row-major, stride 240.
extern const u16* g_foreign_background;
extern const GbaForeignObjFocusTransform* g_foreign_obj_focus;
extern const GbaForeignScreenOverlay* g_foreign_screen_overlay;

void set_background(const u16* pixels);
const u16* background();
void set_obj_focus(const GbaForeignObjFocusTransform* record);
const GbaForeignObjFocusTransform* obj_focus();
void set_screen_overlay(const GbaForeignScreenOverlay* record);
const GbaForeignScreenOverlay* screen_overlay();
void clear();

// True while any of the three slots holds a record.
inline bool any_published() {
    return g_foreign_background || g_foreign_obj_focus || g_foreign_screen_overlay;
}

}  // namespace foreign_presentation_internal

// The overlay checks the compositors repeat on every use: version, both
// arrays, width, height, stride and the reserved fields. Coverage bytes are
// not looked at here; a byte above 16 is drawn as transparent.
bool usable_foreign_screen_overlay(const GbaForeignScreenOverlay* overlay);

// Read-only wide background providers: accepted and ignored. A provider
// fills runs of remapped source columns for one layer and line.
struct WsBgXSpan {
    i32 column;   // first view column of the run
    i32 count;    // columns in the run
    i32 src_x;    // source x of the first column
};
using WsBgXSpanProvider = int (*)(unsigned layer, int line, WsBgXSpan* spans, int capacity);

void publish_read_only_wide_bg_providers(WsBgXSpanProvider provider, bool enabled);
void clear_read_only_wide_bg_providers();

}  // namespace gba
