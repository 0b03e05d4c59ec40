// Deferred mode of the high-resolution frame: every view row is recorded as a
// job while the guest runs, and a latched frame of jobs is drawn on demand.
#include <cstring>
#include <stdexcept>

#include "machine/ppu/gba_high_resolution_frame.h"
#include "machine/ppu/gba_high_resolution_pixels.h"

namespace gba {

namespace {

// Bounds of what begin_line can produce; a record beyond them is refused
// before its arithmetic could overflow.
bool plausible(const GbaAffineLine& l) {
    // Both bounds are exclusive. A 28-bit signed reference point reaches 2^27 in size and 159
    // lines of a 16-bit step add at most 159 x 32768 = 5210112, so x and y from begin_line stay
    // well below 2^30.
    auto within = [](i64 v, i64 limit) { return v > -limit && v < limit; };
    return within(l.x, i64{1} << 30) && within(l.y, i64{1} << 30) && within(l.dx, i64{1} << 28) &&
           within(l.dy, i64{1} << 28) && within(l.pa, i64{1} << 16) && within(l.pc, i64{1} << 16) &&
           within(l.dpa, i64{1} << 18) && within(l.dpc, i64{1} << 18);
}

}  // namespace

// The reference points into current_frame_ and dies when begin_frame replaces that frame. latch
// moves the frame away, so recording another row before the next begin_frame ends in the
// logic_error.
GbaHighResolutionFrame::DrawLine& GbaHighResolutionFrame::job_at(u32 row) {
    if (!current_frame_) throw std::logic_error("begin_frame required before deferred raster");
    if (row >= current_frame_->lines.size()) throw std::out_of_range("deferred raster row outside the view");
    return current_frame_->lines[row];
}

// Copies the line state by value because the next begin_line overwrites the same row buffers.
// resolve calls it after prepare_surfaces_palette, so the palette copy and index images already
// belong to this line.
void GbaHighResolutionFrame::capture_line() {
    DrawLine& job = job_at(line_row);
    job.kind = 1;
    job.left = line_left;
    job.bldcnt = bldcnt;
    job.bldalpha = bldalpha;
    job.evy = evy;
    job.filter = filter;
    for (u32 slot = 0; slot < 2; ++slot) {
        job.lines[slot] = current_line[slot];
        // Sharing the published image keeps it alive for as long as the job exists. An unused slot
        // is set to null, which also releases an image left by an earlier capture of the same row.
        job.surfaces[slot] = current_line[slot].valid ? surfaces[slot].publish() : nullptr;
    }
    std::memcpy(job.palette, palette_copy, sizeof job.palette);
    job.top = top_row;
    job.second = second_row;
    job.window = window_mask;
    job.blank = blank_columns;
    // Drops the native row that an earlier upscale_line may have recorded for this job.
    job.rgb.clear();
    ++captured_lines;
    wrote_line(line_row);
}

// Draws through a temporary frame in immediate mode, so the line being recorded in this object is
// not disturbed and the call can be const. The jobs replace begin_line, window and submit: their
// saved state is loaded straight into the temporary's members.
std::vector<u8> GbaHighResolutionFrame::render_jobs(const DrawFrame& frame) const {
    const u32 w = frame.view_width, h = frame.view_height;
    if (w < 240 || w > 1280 || h < 160 || h > 864 || frame.scale < 2 || frame.scale > 128 || frame.lines.size() != h)
        throw std::invalid_argument("invalid HD draw frame");
    GbaHighResolutionFrame f(frame.scale);
    // Must precede configure, which checks the budget; otherwise the temporary would be held to
    // the default.
    f.surface_budget = surface_budget;
    f.configure(w, h);
    // Only rgb_work is drawn into here. Swapping with an empty vector returns the memory at once,
    // whereas clear would keep the capacity.
    std::vector<u8>().swap(f.rgb_latched);

    for (u32 n = 0; n < h; ++n) {
        const DrawLine& job = frame.lines[n];
        if (job.kind == 2) {
            if (job.rgb.size() != size_t{w} * 3) throw std::invalid_argument("invalid HD upscale row");
            f.upscale_line(n, job.rgb.data());
            continue;
        }
        // A row that was never captured still has kind 0 and is refused here, as is a job whose
        // column vectors do not match the view width.
        if (job.kind != 1 || job.top.size() != w || job.second.size() != w || job.window.size() != w ||
            job.blank.size() != w)
            throw std::invalid_argument("incomplete HD draw row");
        f.active_layers = 0;
        for (u32 slot = 0; slot < 2; ++slot) {
            const GbaAffineLine& l = job.lines[slot];
            f.current_line[slot] = l;
            f.surface_override[slot] = nullptr;
            if (!l.valid) continue;
            const IndexedSurface* s = job.surfaces[slot].get();
            // The top two control bits select the map size: 0 gives 128 and 3 gives 128 << 3 =
            // 1024.
            const u32 size = 128u << (l.control >> 14);
            if (l.slot != slot || s == nullptr || s->size != size || s->index.size() != size_t{size} * size)
                throw std::invalid_argument("invalid HD indexed surface");
            if (!plausible(l) || job.left > 1280) throw std::invalid_argument("invalid HD affine line");
            // A raw pointer is enough, since the job in `frame` holds the shared image throughout
            // the call.
            f.surface_override[slot] = s;
            f.active_layers |= 4u << slot;
        }
        f.line_row = n;
        f.line_left = job.left;
        f.bldcnt = job.bldcnt;
        f.bldalpha = job.bldalpha;
        f.evy = job.evy > 16 ? 16 : job.evy;
        f.filter = job.filter;
        for (unsigned i = 0; i < 256; ++i) {
            const u16 c = job.palette[i];
            f.palette_copy[i] = c;
            // Each 5-bit colour gets a 21-bit lane. The bilinear weights sum to 65536, and 31 x
            // 65536 + 32768 = 2064384 is below 2^21 = 2097152, so no lane carries into the next.
            // Colour 0x0421 has a 1 in each lane.
            f.palette_wide[i] = u64{c & 31u} | (u64{(c >> 5) & 31u} << 21) | (u64{(c >> 10) & 31u} << 42);
        }
        f.top_row = job.top;
        f.second_row = job.second;
        f.window_mask = job.window;
        f.blank_columns = job.blank;
        f.resolve_prepared();
    }
    // A member is not moved implicitly on return, so without std::move the whole picture would be
    // copied.
    return std::move(f.rgb_work);
}

// Reads the job of line_row, so resolve must have captured the line first. Each refusal comes
// before the first write to `out`, leaving the caller's row untouched.
bool GbaHighResolutionFrame::try_render_native_line(u8* out, u16 dispcnt) {
    if (out == nullptr || !deferred_ || view_width != 240 || view_height != 160 || line_left != 0) return false;
    const unsigned mode = dispcnt & 7;
    u32 wanted = 0;
    if (mode == 1) wanted = (dispcnt & 0x400) ? 4 : 0;
    if (mode == 2) wanted = ((dispcnt & 0x400) ? 4 : 0) | ((dispcnt & 0x800) ? 8 : 0);
    // All enabled affine layers must be supersampled. In mode 2 with both on, wanted is 12; if the
    // sampler accepted only BG2, active_layers is 4 and the line is refused.
    if (wanted == 0 || (active_layers & wanted) != wanted) return false;
    if (!current_frame_ || line_row >= current_frame_->lines.size()) return false;
    const DrawLine& job = current_frame_->lines[line_row];
    if (job.kind != 1) return false;

    const hires::Effects fx = hires::effects(job.bldcnt, job.bldalpha, job.evy);
    hires::AffineLayerRun runs[2];
    unsigned run_count = 0;
    for (u32 slot = 0; slot < 2; ++slot) {
        const GbaAffineLine& l = job.lines[slot];
        const IndexedSurface* s = job.surfaces[slot].get();
        if (!l.valid || s == nullptr) continue;
        hires::AffineLayerRun& r = runs[run_count++];
        r = hires::affine_layer_run(l, job.bldcnt, s->index.data(), s->size);
        // affine_layer_run leaves start and step at zero; the native row takes them unchanged from
        // the captured line.
        r.x = l.x;
        r.y = l.y;
        r.pa = l.pa;
        r.pc = l.pc;
    }
    for (u32 i = 0; i < 240; ++i) {
        u8* o = out + 3 * i;
        if (job.blank[i]) {
            o[0] = o[1] = o[2] = 0;
            continue;
        }
        // Works on copies, because render_jobs may still draw the same job at the full scale.
        Pixel t = job.top[i], s = job.second[i];
        const u8 win = job.window[i];
        for (unsigned r = 0; r < run_count; ++r) {
            if (!(win & runs[r].window_bit)) continue;
            u16 c;
            // Column i samples at x + i * pa, so pa = 256 moves one texel per pixel. The wide
            // palette may be null because affine_texel returns before reading it when the filter
            // is off.
            if (hires::affine_texel(runs[r], runs[r].x + i64{i} * runs[r].pa, runs[r].y + i64{i} * runs[r].pc,
                                    job.palette, nullptr, false, c))
                insert(t, s, Pixel{c, runs[r].key, runs[r].layer, runs[r].t1 && (win & 0x20), runs[r].t2, true});
        }
        hires::write_color(o, t, s, fx);
    }
    ++canonical_shared_lines;
    return true;
}

}  // namespace gba
