// Chosen rectangles of the native mode-0 picture drawn into separate planes:
// the whole picture, the picture without the selected layers and sprites, and
// a mask of where background 0 is opaque with tile data below 0x10000.
#pragma once

#include <cstddef>

#include "src/platform/types.h"

namespace gba {

struct GbaUiLayerRect {
    i32 x, y, width, height;
};

struct GbaUiLayerJob {
    const u8* io = nullptr;
    size_t io_size = 0;
    const u8* vram = nullptr;
    size_t vram_size = 0;
    const u8* oam = nullptr;
    size_t oam_size = 0;
    const u8* palette = nullptr;
    size_t palette_size = 0;
    const GbaUiLayerRect* rects = nullptr;
    size_t rect_count = 0;
    u8 layer_mask = 0;           // bit n = background n, bit 4 = sprites: left out of the second plane
    bool check_obj_selection = false;
    bool obj_selected[128] = {};
};

struct GbaUiLayerOutput {
    u8* full = nullptr;          // RGB888, 240 x 160
    size_t full_size = 0;
    u8* without = nullptr;       // RGB888, 240 x 160, without the masked layers
    size_t without_size = 0;
    u8* bg0_opaque = nullptr;    // one byte a pixel, 240 x 160
    size_t bg0_opaque_size = 0;
};

// False without drawing when the job is malformed or the picture is not a
// plain mode-0 picture (see the .cpp); true after drawing every covered line.
bool render_ui_layers(const GbaUiLayerJob& job, const GbaUiLayerOutput& output);

}  // namespace gba
