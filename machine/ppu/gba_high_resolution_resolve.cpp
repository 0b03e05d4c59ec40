// Drawing one view row of the high-resolution frame: affine samples per
// sub-pixel, composited with the row's candidates, and the colour effects.
#include <algorithm>
#include <cstring>

#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_high_resolution_pixels.h"

namespace gba {

using hires::AffineLayerRun;

namespace {

// Marks an entry of the supersampled column list as a direct column.
constexpr u32 kDirectColumn = 0x80000000u;

}  // namespace

// Works in two passes: the first resolves each column once and lists those an affine sample could
// change, the second writes the S sub-rows, sampling only the listed columns. The row check keeps
// every write inside rgb_work.
void GbaHighResolutionFrame::resolve_prepared() {
    if (line_row >= view_height) return;
    const u32 S = scale, W = view_width;
    const hires::Effects fx = hires::effects(bldcnt, bldalpha, evy);

    AffineLayerRun runs[2];
    unsigned run_count = 0;
    for (u32 slot = 0; slot < 2; ++slot) {
        const GbaAffineLine& l = current_line[slot];
        if (!l.valid || !((active_layers >> (2 + slot)) & 1)) continue;
        const IndexedSurface* over = surface_override[slot];
        runs[run_count++] = over ? hires::affine_layer_run(l, bldcnt, over->index.data(), over->size)
                                 : hires::affine_layer_run(l, bldcnt, surfaces[slot].image.data(), surfaces[slot].size);
    }

    // Which columns can depend on an affine sample: the others are resolved
    // once here and replicated. A supersampled column is "direct" when its
    // one affine layer lies in front of every candidate and no effect can
    // touch it: each sub-pixel is then the texel's colour or, without a
    // texel, the column's own resolved colour.
    column_rgb_.resize(size_t{W} * 3);
    super_columns_.clear();
    bool all_super = true;
    for (u32 j = 0; j < W; ++j) {
        const Pixel& t = top_row[j];
        u8* rgb = &column_rgb_[3 * j];
        // A blank column is black and never listed, so no affine sample reaches it.
        if (blank_columns[j]) {
            std::memset(rgb, 0, 3);
            all_super = false;
            continue;
        }
        // Needed for listed columns too: a direct column falls back to this colour wherever the
        // affine layer has no texel.
        hires::write_color(rgb, t, second_row[j], fx);
        const u8 win = window_mask[j];
        // A first-target top may blend with what lies beneath it, in mode 1 or, for layer 4, in
        // any mode. An affine sample then matters even from behind the top.
        bool super = t.t1 && (fx.mode == 1 || t.layer == 4);
        for (unsigned r = 0; r < run_count && !super; ++r) super = (win & runs[r].window_bit) && runs[r].key < t.key;
        if (!super) {
            all_super = false;
            continue;
        }
        bool direct = false;
        // With a single run in front of t, t is what the sample would blend with. In mode 1 a
        // first-target sample therefore stays unblended when t is no valid second target.
        if (run_count == 1 && (win & runs[0].window_bit) && runs[0].key < t.key) {
            const bool t1 = runs[0].t1 && (win & 0x20);
            direct = !t1 || fx.mode == 0 || (fx.mode == 1 && !(t.valid && t.t2));
        }
        super_columns_.push_back(j | (direct ? kDirectColumn : 0));
    }

    const size_t stride = size_t{S} * W * 3;
    // Each view row owns S output rows. With S = 4 and W = 240 the stride is 2880 bytes, so
    // line_row 10 starts at 4 * 10 * 2880 = 115200.
    u8* first_row = rgb_work.data() + size_t{S} * line_row * stride;
    offsets_.resize(size_t{S} * 4);
    u64 taken = 0;
    for (u32 i = 0; i < S; ++i) {
        u8* row = first_row + i * stride;
        if (i == 0) {
            if (!all_super) {
                u8* o = row;
                for (u32 j = 0; j < W; ++j) {
                    const u8* c = &column_rgb_[3 * j];
                    for (u32 k = 0; k < S; ++k, o += 3) std::memcpy(o, c, 3);
                }
            }
        } else if (!all_super) {
            // Sub-row 0 already holds its affine pixels, so this copy carries them along. Both
            // branches below must therefore write all S pixels of every listed column.
            std::memcpy(row, first_row, stride);
        }
        if (super_columns_.empty()) continue;

        // Start point of column 0 and the sub-column offsets of sub-row i.
        for (unsigned r = 0; r < run_count; ++r) {
            // The runs are packed, so run 0 may belong to slot 1; the layer number leads back to
            // the right line record.
            const GbaAffineLine& l = current_line[runs[r].layer - 2];
            // Sub-row i takes i/S of the change to the next line: with S = 4, i = 2 and dpa = 8,
            // pa grows by 4.
            const i64 pa = l.pa + (i64{i} * l.dpa) / S, pc = l.pc + (i64{i} * l.dpc) / S;
            runs[r].pa = pa;
            runs[r].pc = pc;
            runs[r].x = l.x + (i64{i} * l.dx) / S - i64{line_left} * pa;
            runs[r].y = l.y + (i64{i} * l.dy) / S - i64{line_left} * pc;
            i64* off = offsets_.data() + r * 2 * S;
            for (u32 k = 0; k < S; ++k) {
                // Multiplying before dividing keeps the fraction: for pa = 258, S = 4 and k = 3
                // the offset is 193, where 3 * (258 / 4) would give 192.
                off[k] = (i64{k} * pa) / S;
                off[S + k] = (i64{k} * pc) / S;
            }
        }

        for (const u32 entry : super_columns_) {
            const u32 j = entry & ~kDirectColumn;
            u8* o = row + size_t{j} * S * 3;
            // A direct entry exists only when there is one run, hence runs[0] and the first offset
            // block.
            if (entry & kDirectColumn) {
                const AffineLayerRun& run = runs[0];
                const i64 cx = run.x + i64{j} * run.pa, cy = run.y + i64{j} * run.pc;
                const i64* off = offsets_.data();
                const u8* own = &column_rgb_[3 * j];
                for (u32 k = 0; k < S; ++k, o += 3) {
                    u16 c;
                    if (hires::affine_texel(run, cx + off[k], cy + off[S + k], palette_copy, palette_wide, filter, c)) {
                        o[0] = hires::kExpand5.v[c & 31];
                        o[1] = hires::kExpand5.v[(c >> 5) & 31];
                        o[2] = hires::kExpand5.v[(c >> 10) & 31];
                    } else {
                        std::memcpy(o, own, 3);
                    }
                }
                taken += S;
                continue;
            }
            const Pixel top0 = top_row[j], second0 = second_row[j];
            const u8 win = window_mask[j];
            i64 cx[2], cy[2];
            bool on[2];
            for (unsigned r = 0; r < run_count; ++r) {
                cx[r] = runs[r].x + i64{j} * runs[r].pa;
                cy[r] = runs[r].y + i64{j} * runs[r].pc;
                on[r] = (win & runs[r].window_bit) != 0;
                // Counts lookups, whether or not they find a texel.
                if (on[r]) taken += S;
            }
            for (u32 k = 0; k < S; ++k, o += 3) {
                // Fresh copies for each sub-pixel, so that a sample inserted for one does not leak
                // into the next.
                Pixel t = top0, s = second0;
                for (unsigned r = 0; r < run_count; ++r) {
                    if (!on[r]) continue;
                    const i64* off = offsets_.data() + r * 2 * S;
                    u16 c;
                    if (hires::affine_texel(runs[r], cx[r] + off[k], cy[r] + off[S + k], palette_copy, palette_wide,
                                            filter, c))
                        insert(t, s, Pixel{c, runs[r].key, runs[r].layer, runs[r].t1 && (win & 0x20), runs[r].t2, true});
                }
                hires::write_color(o, t, s, fx);
            }
        }
    }
    samples += taken;
    wrote_line(line_row);
}

}  // namespace gba
