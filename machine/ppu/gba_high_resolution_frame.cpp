/*
 * Manages a frame from sizing to latch and sets up each of its lines. A row arrives either through
 * begin_line, window, submit and resolve, or through upscale_line, and wrote_line tallies the
 * distinct rows so that latch accepts only a full picture. Rows are drawn into rgb_work in
 * immediate mode and recorded as jobs in current_frame_ in deferred mode, where pixels renders
 * them on first request. Candidate rows, window mask and register copies are shared by all lines,
 * so a line must be resolved before the next one begins.
 */
#include "machine/ppu/gba_high_resolution_frame.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "machine/ppu/gba_video_memory.h"

namespace gba {

using video::rd16;
using video::rd32;
using video::sext28;

GbaHighResolutionFrame::GbaHighResolutionFrame(u32 s) : scale(s) {
    if (s < 2 || s > 128) throw std::invalid_argument("high-resolution frame scale must be from 2 through 128");
}

// An unchanged size returns at once, which makes a call per line cheap. A new size discards the
// latched picture and restarts the frame; both checks come before the first assignment, so a
// refused size leaves the old one in force.
void GbaHighResolutionFrame::configure(u32 width, u32 height) {
    if (width == view_width && height == view_height) return;
    if (width < 240 || width > 1280 || height < 160 || height > 864)
        throw std::invalid_argument("invalid high-resolution presentation dimensions");
    // At most 2 x 128^2 x 1280 x 864 x 3 bytes: no 64-bit overflow.
    const u64 surface_bytes = u64{scale} * width * scale * height * 3;
    // The factor 2 covers the work and latched surfaces: at scale 4 a 240 x 160 view needs 2 x
    // 1843200 bytes. Deferred mode is held to the same limit although it does not allocate them.
    if (2 * surface_bytes > surface_budget)
        throw std::length_error("high-resolution RGB surfaces exceed the memory budget");
    view_width = width;
    view_height = height;
    top_row.resize(width, kEmpty);
    second_row.resize(width, kEmpty);
    window_mask.resize(width, 0);
    blank_columns.resize(width, 0);
    row_written.resize(height, 0);
    if (!deferred_) {
        rgb_work.resize(surface_bytes, 0);
        rgb_latched.resize(surface_bytes, 0);
    }
    native_scratch.resize(size_t{width} * height * 3, 0);
    reset_surfaces_and_latch();
}

// Forgets the latched picture and the cached index images and starts a new
// frame.
void GbaHighResolutionFrame::reset_surfaces_and_latch() {
    latched = false;
    current_frame_.reset();
    latched_frame_.reset();
    rendered_.clear();
    // No masked control value equals -1, so the key marks the cache as empty.
    surfaces[0].key = surfaces[1].key = -1;
    begin_frame();
}

// Clears the previous lines so that no step is measured across two frames. Deferred mode allocates
// a fresh DrawFrame, leaving the latched one intact for pixels.
void GbaHighResolutionFrame::begin_frame() {
    previous_line[0] = previous_line[1] = GbaAffineLine{};
    std::fill(row_written.begin(), row_written.end(), u8{0});
    lines_written = 0;
    if (!deferred_) {
        current_frame_.reset();
        return;
    }
    auto frame = std::make_shared<DrawFrame>();
    frame->view_width = view_width;
    frame->view_height = view_height;
    frame->scale = scale;
    frame->lines.resize(view_height);
    current_frame_ = std::move(frame);
}

bool GbaHighResolutionFrame::begin_line(int line, u32 left, u32 top, u16 dispcnt, const u8* io, const u8* vram_in,
                                        const u8* palette_in, bool (*sampler)(int, int), bool filter_on) {
    // Cleared before the first exit, so after a false return resolve does nothing.
    active_layers = 0;
    current_line[0] = current_line[1] = GbaAffineLine{};
    if (sampler == nullptr || line < 0 || line > 159 || (dispcnt & 0x80)) {
        previous_line[0] = previous_line[1] = GbaAffineLine{};
        return false;
    }
    const unsigned mode = dispcnt & 7;
    for (u32 slot = 0; slot < 2; ++slot) {
        const bool enabled = (dispcnt & (0x400u << slot)) != 0;
        const bool affine = mode == 2 || (mode == 1 && slot == 0);
        if (!enabled || !affine || !sampler(static_cast<int>(2 + slot), line)) {
            // Breaks the chain: when the layer returns, its first line falls back to the register
            // steps.
            previous_line[slot] = GbaAffineLine{};
            continue;
        }
        const u8* p = io + (slot == 0 ? video::kBg2Pa : video::kBg3Pa);
        GbaAffineLine r;
        r.valid = true;
        r.control = rd16(io + video::kBg0Cnt + 4 + 2 * slot);
        r.slot = slot;
        r.line = line;
        const i64 pb = static_cast<i16>(rd16(p + 2)), pd = static_cast<i16>(rd16(p + 6));
        r.pa = static_cast<i16>(rd16(p));
        r.pc = static_cast<i16>(rd16(p + 4));
        r.x = sext28(rd32(p + 8)) + i64{line} * pb;
        r.y = sext28(rd32(p + 12)) + i64{line} * pd;
        r.dx = pb;
        r.dy = pd;
        const GbaAffineLine& prev = previous_line[slot];
        // On consecutive lines with equal control the step is measured instead of taken from pb
        // and pd, so it includes a reference point rewritten between lines. With pb = 0 and a
        // reference moved by 512, dx becomes 512. pa going from 256 to 260 gives dpa = 4.
        if (prev.valid && prev.line == line - 1 && prev.control == r.control) {
            r.dx = sext28(static_cast<u32>(r.x - prev.x));
            r.dy = sext28(static_cast<u32>(r.y - prev.y));
            r.dpa = r.pa - prev.pa;
            r.dpc = r.pc - prev.pc;
        }
        current_line[slot] = r;
        previous_line[slot] = r;
        active_layers |= 4u << slot;
    }
    if (active_layers == 0) return false;

    ++affine_lines;
    line_row = static_cast<u32>(line) + top;
    line_left = left;
    // Only the pointers are kept; both memories must stay readable until resolve, which reads
    // them.
    vram = vram_in;
    palette = palette_in;
    filter = filter_on;
    bldcnt = rd16(io + video::kBldcnt);
    bldalpha = rd16(io + video::kBldalpha);
    const u32 bldy = rd16(io + video::kBldy) & 0x1F;
    evy = (bldy & 0x10) ? 16 : bldy;
    // The backdrop key is below that of kEmpty but above those of the affine layers, so those
    // layers cover it. Its blend flag assumes effects are enabled, matching the 0x3F mask below,
    // until window says otherwise.
    const Pixel backdrop{rd16(palette), kBackdropKey, 5, (bldcnt & 0x20) != 0, (bldcnt & 0x2000) != 0, true};
    std::fill(top_row.begin(), top_row.end(), backdrop);
    std::fill(second_row.begin(), second_row.end(), kEmpty);
    std::fill(window_mask.begin(), window_mask.end(), u8{0x3F});
    std::fill(blank_columns.begin(), blank_columns.end(), u8{0});
    return true;
}

// Must run before the column's first submit, because it edits the blend flag of whatever is on
// top, which should still be the backdrop. Bits 0x1F lack bit 5 and clear that flag.
void GbaHighResolutionFrame::window(u32 x, u8 window_bits) {
    if (x >= view_width) return;
    window_mask[x] = window_bits;
    top_row[x].t1 = (window_bits & 0x20) && (bldcnt & 0x20);
}

// Drops native pixels of a supersampled layer, which is sampled again per sub-pixel. With
// active_layers = 4, layer 2 is ignored and layer 3 is kept.
void GbaHighResolutionFrame::submit(u32 x, u16 color, int key, u8 layer, bool t1, bool t2) {
    if (x >= view_width || layer > 7 || ((active_layers >> layer) & 1)) return;
    insert(top_row[x], second_row[x], Pixel{color, key, layer, t1, t2, true});
}

void GbaHighResolutionFrame::resolve() {
    if (active_layers == 0) return;
    prepare_surfaces_palette();
    if (deferred_)
        capture_line();
    else
        resolve_prepared();
}

void GbaHighResolutionFrame::prepare_surfaces_palette() {
    for (const GbaAffineLine& l : current_line)
        if (l.valid) surfaces[l.slot].update(l.control, vram);
    for (unsigned i = 0; i < 256; ++i) {
        const u16 c = rd16(palette + 2 * i);
        palette_copy[i] = c;
        palette_wide[i] = u64{c & 31u} | (u64{(c >> 5) & 31u} << 21) | (u64{(c >> 10) & 31u} << 42);
    }
}

void GbaHighResolutionFrame::upscale_line(u32 row, const u8* rgb_row) {
    if (deferred_) {
        DrawLine& job = job_at(row);
        // A full reset releases index images and candidates from an earlier capture of this row.
        job = DrawLine{};
        job.kind = 2;
        job.rgb.assign(rgb_row, rgb_row + size_t{view_width} * 3);
        ++captured_lines;
        wrote_line(row);
        return;
    }
    if (row >= view_height) return;
    const size_t out_stride = size_t{scale} * view_width * 3;
    // Each native row covers `scale` output rows. At scale 4 and width 240 the stride is 2880
    // bytes, so row 10 starts at 4 x 10 x 2880 = 115200.
    u8* out = rgb_work.data() + size_t{scale} * row * out_stride;
    u8* o = out;
    for (u32 x = 0; x < view_width; ++x) {
        const u8 r = rgb_row[3 * x], g = rgb_row[3 * x + 1], b = rgb_row[3 * x + 2];
        for (u32 k = 0; k < scale; ++k, o += 3) {
            o[0] = r;
            o[1] = g;
            o[2] = b;
        }
    }
    for (u32 i = 1; i < scale; ++i) std::memcpy(out + i * out_stride, out, out_stride);
    wrote_line(row);
}

// A row written twice counts once, so lines_written equals the view height only when no row is
// missing.
void GbaHighResolutionFrame::wrote_line(u32 row) {
    if (row >= view_height || row_written[row]) return;
    row_written[row] = 1;
    ++lines_written;
}

void GbaHighResolutionFrame::latch() {
    // An incomplete frame also withdraws the previous picture: pixels returns null until a full
    // frame is latched.
    if (lines_written != view_height || view_height == 0) {
        latched = false;
        return;
    }
    if (deferred_) {
        // A repeated latch without begin_frame finds the frame already moved and keeps the latched
        // picture.
        if (!current_frame_) return;
        latched_frame_ = std::move(current_frame_);
        rendered_.clear();
    } else {
        // Every row of the next frame is drawn again before it is latched,
        // so the two surfaces can trade places instead of being copied.
        rgb_work.swap(rgb_latched);
    }
    ++complete_frames;
    latched = true;
}

// The pointer refers to internal storage, so use it before the next latch, invalidate, resize or
// mode switch. Deferred mode renders once per latched frame and reuses the result.
const u8* GbaHighResolutionFrame::pixels() const {
    if (!latched) return nullptr;
    if (!deferred_) return rgb_latched.data();
    if (!latched_frame_) return nullptr;
    if (rendered_.empty()) {
        rendered_ = render_jobs(*latched_frame_);
        ++cpu_materializations;
    }
    return rendered_.data();
}

void GbaHighResolutionFrame::invalidate() { reset_surfaces_and_latch(); }

void GbaHighResolutionFrame::set_deferred_rendering(bool on) {
    if (on == deferred_) return;
    // Set before the reset, since begin_frame reads it to decide whether to create a draw frame.
    deferred_ = on;
    if (on) {
        std::vector<u8>().swap(rgb_work);
        std::vector<u8>().swap(rgb_latched);
    } else {
        const size_t bytes = size_t{scale} * view_width * scale * view_height * 3;
        rgb_work.assign(bytes, 0);
        rgb_latched.assign(bytes, 0);
    }
    reset_surfaces_and_latch();
}

const char* GbaHighResolutionFrame::sampler_implementation() { return "HLE (cached indexed affine surface)"; }

}  // namespace gba
