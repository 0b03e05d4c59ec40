// The upload form of a deferred high-resolution draw frame for the GPU
// compositor: integer planes the fragment shader reads with texelFetch.
//
//   top plane     W x H   RGBA32I: colour, key, flags, native RGB of an
//                         upscaled row (r | g << 8 | b << 16); flags = layer |
//                         t1 << 3 | t2 << 4 | valid << 5 | window << 8 |
//                         blank << 14
//   second plane  W x H   RGBA32I: colour, key, flags (layer, t1, t2, valid), 0
//   metadata      8 x H   RGBA32I per row: (kind, left, BLDCNT, BLDALPHA),
//                         (EVY, filter, 0, 0), then for BG2 and BG3 each
//                         (valid, control, x, y), (pa, pc, dx, dy),
//                         (dpa, dpc, 0, 0)
//   palette plane 256 x H R16UI: the row's BG palette
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "machine/ppu/gba_high_resolution_frame.h"
#include "src/platform/types.h"

namespace korvane {

struct HdGpuUpload {
    using IndexedSurface = gba::GbaHighResolutionFrame::IndexedSurface;

    u32 width = 0, height = 0, scale = 0;
    std::vector<i32> top;       // W x H x 4
    std::vector<i32> second;    // W x H x 4
    std::vector<i32> metadata;  // 8 x H x 4
    std::vector<u16> palette;   // 256 x H
    // Per row, the index images of BG2 and BG3 (null where the layer is off).
    std::vector<std::array<std::shared_ptr<const IndexedSurface>, 2>> images;
};

// Fills `out` from `frame`; false (and `out` unusable) for a frame the shader
// cannot draw exactly as the CPU would: a size, scale or job count outside
// the CPU's bounds, a view side or index image above `texture_limit`, a
// malformed row, or affine values whose 32-bit arithmetic would overflow.
bool hd_gpu_pack(const gba::GbaHighResolutionFrame::DrawFrame& frame, u32 texture_limit, HdGpuUpload& out);

}  // namespace korvane
