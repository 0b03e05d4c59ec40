/*
 * Draws chosen rectangles of a native mode-0 picture into planes owned by the caller. The whole
 * job is checked before the first pixel, so a refusal leaves the planes untouched. Each of the 160
 * lines then merges the rectangles crossing it into one column set for the shared scanline
 * renderer; lines without a rectangle are skipped and keep their old bytes.
 */
#include "machine/ppu/gba_ui_layers.h"

#include <algorithm>

#include "machine/ppu/gba_foreign_presentation.h"
#include "machine/ppu/gba_scanline_compositor.h"
#include "machine/ppu/gba_video_memory.h"

namespace gba {

using video::rd16;

namespace {

bool job_acceptable(const GbaUiLayerJob& job, const GbaUiLayerOutput& out) {
    if (job.io_size < 96 || job.vram_size != video::kVramSize || job.oam_size != 1024 || job.palette_size != 1024)
        return false;
    if (!job.io || !job.vram || !job.oam || !job.palette) return false;
    if (job.rect_count > 32 || (job.rect_count && !job.rects)) return false;
    if (!out.full || !out.without || !out.bg0_opaque) return false;
    // Three bytes a pixel make 240 * 160 * 3 = 115200; the one-byte mask needs 240 * 160 = 38400.
    if (out.full_size < 115200 || out.without_size < 115200 || out.bg0_opaque_size < 38400) return false;
    if (job.layer_mask > 31) return false;
    const u16 dispcnt = rd16(job.io);
    // Bits 0-2 are the mode, which must be 0, and bit 7 is forced blank.
    if (dispcnt & 0x87) return false;
    if (rd16(job.io + video::kBg0Cnt) & 0xC080) return false;
    if (foreign_presentation_internal::any_published()) return false;
    if (job.check_obj_selection) {
        for (unsigned i = 0; i < 128; ++i)
            if (job.obj_selected[i] && (rd16(job.oam + i * 8) & 0x0E00) == 0x0800) return false;
    }
    for (size_t i = 0; i < job.rect_count; ++i) {
        const GbaUiLayerRect& r = job.rects[i];
        if (r.width < 0 || r.width > 240 || r.height < 0 || r.height > 160) return false;
    }
    return true;
}

}  // namespace

bool render_ui_layers(const GbaUiLayerJob& job, const GbaUiLayerOutput& output) {
    if (!job_acceptable(job, output)) return false;
    const u16 dispcnt = rd16(job.io);
    for (unsigned line = 0; line < video::kScreenHeight; ++line) {
        bool columns[video::kScreenWidth] = {};
        bool any = false;
        for (size_t i = 0; i < job.rect_count; ++i) {
            const GbaUiLayerRect& r = job.rects[i];
            const i64 l = line;
            // The sums are 64-bit, so a position near the i32 limit cannot overflow. A rectangle
            // at x = -8 with width 20 marks columns 0 to 11.
            if (l < r.y || l >= i64{r.y} + r.height) continue;
            const i64 x0 = std::max<i64>(0, r.x), x1 = std::min<i64>(240, i64{r.x} + r.width);
            for (i64 x = x0; x < x1; ++x) columns[x] = any = true;
        }
        if (any)
            render_scanline_impl<false, true, true>(nullptr, line, dispcnt, job.io, job.vram, job.oam, job.palette,
                                                    &job, &output, columns);
    }
    return true;
}

}  // namespace gba
