// The OBJ window of one line, and the OBJ focus transform a mod plug-in can
// publish: its validity rules and how it moves, zooms or hides one sprite.
// None of these routines keeps state between calls.
#pragma once

#include "machine/ppu/gba_foreign_presentation.h"
#include "src/platform/types.h"

namespace gba {

// Sets mask[x] for every column 0..239 that an opaque texel of an OBJ-window
// sprite covers on `line`; never clears an entry. `mosaic` is the MOSAIC
// register, used by the sprites that ask for mosaic.
void mark_obj_window_scanline(bool* mask, unsigned line, u16 dispcnt, const u8* vram, const u8* oam, u16 mosaic = 0);

// Whether a published focus record may be used at all (null is not).
bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* t);

enum ObjFocusStatus : u32 { kObjFocusKeep = 0, kObjFocusMoved = 1, kObjFocusHide = 2 };

struct ObjFocusResult {
    u32 status;  // ObjFocusStatus
    i32 zoom;    // 256ths; 256 unless moved with a zoom
};

// Applies the published focus record to one sprite at (*x, *y) of the given
// size (its affine box for affine sprites); `tile` is attribute 2 bits 0-9.
ObjFocusResult apply_foreign_obj_focus(int* x, int* y, int width, int height, unsigned tile, bool zoom_allowed,
                                       unsigned oam_index);

}  // namespace gba
