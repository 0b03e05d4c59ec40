// The supersampled frame of affine layers at an integer internal resolution.
//
// Only the rotated and scaled backgrounds BG2 and BG3 gain detail: they are
// sampled at scale x scale sub-pixels per native pixel from a cached 8-bit
// index image of the whole affine map and composited per sub-pixel with the
// native-resolution candidates of every other layer, which the wide
// compositor hands over column by column (`window`, `submit`, the blank
// columns, `resolve`). Lines without a supersampled layer are copied up by
// pixel replication (`upscale_line`). The picture processor feeds the frame
// line by line at HBlank and latches it at VBlank; `pixels()` is the latched
// RGB888 picture of (scale x view width) x (scale x view height).
//
// In deferred mode nothing is drawn while the guest runs: every view row
// becomes a job (`DrawLine`) that records what drawing it needs, and a
// latched `DrawFrame` turns into pixels only when asked (`render_jobs`).
//
// Files: gba_high_resolution_frame.cpp (life cycle, line set-up, candidate
// hand-off, latch), gba_high_resolution_resolve.cpp (sampling and colour
// effects), gba_high_resolution_surface.cpp (the index image cache),
// gba_high_resolution_deferred.cpp (draw frames).
#pragma once

#include <memory>
#include <vector>

#include "src/platform/types.h"

namespace gba {

// One affine layer on one line: its reference point (20.8 fixed point), the
// per-pixel step and how both move to the next line.
struct GbaAffineLine {
    bool valid = false;
    u16 control = 0;  // BGxCNT
    u32 slot = 0;     // 0 = BG2, 1 = BG3
    i32 line = -2;    // -2 = none
    i64 x = 0, y = 0;
    i64 pa = 0, pc = 0;
    i64 dx = 0, dy = 0;
    i64 dpa = 0, dpc = 0;
};

class GbaHighResolutionFrame {
public:
    // One compositing candidate: lower key wins, an equal key never displaces.
    struct Pixel {
        u16 color;   // BGR555; bit 15 is the lowest bit of a 6-bit green
        i32 key;
        u8 layer;    // 0-3 backgrounds, 4 sprites, 5 backdrop or nothing
        bool t1;     // first blend target
        bool t2;     // second blend target
        bool valid;
    };
    static constexpr Pixel kEmpty{0, 0x7FFFFFFF, 5, false, false, false};
    static constexpr i32 kBackdropKey = 0x70000000;

    static void insert(Pixel& top, Pixel& second, const Pixel& candidate) {
        if (candidate.key < top.key) {
            second = top;
            top = candidate;
        } else if (candidate.key < second.key) {
            second = candidate;
        }
    }

    // The palette indices of a whole affine map, row-major; never changed
    // once published.
    struct IndexedSurface {
        u32 size = 0;  // 128, 256, 512 or 1024
        std::vector<u8> index;
    };

    // The per-layer cache that keeps an index image in step with VRAM, tile
    // by tile.
    struct Surface {
        static constexpr size_t kCharBytes = 0x4000;  // 256 tiles of 64 bytes
        i32 key = -1;  // control AND 0xDF0C; -1 = nothing cached
        u32 size = 0;
        std::vector<u8> chars;  // copy of the character block
        std::vector<u8> map;    // copy of the map, (size / 8) squared bytes
        std::vector<u8> image;  // size x size indices
        std::shared_ptr<const IndexedSurface> published;

        // Brings the image up to date with the layer's map and tiles in `vram`
        // (96 KiB) as `control` places them.
        void update(u16 control, const u8* vram);
        // The image as an immutable shared copy, made once per change.
        std::shared_ptr<const IndexedSurface> publish();
    };

    // One view row of a deferred frame: what drawing it needs.
    struct DrawLine {
        u32 kind = 0;  // 0 = not captured, 1 = affine line, 2 = upscaled row
        u32 left = 0;
        u16 bldcnt = 0;
        u16 bldalpha = 0;
        u32 evy = 0;
        bool filter = false;
        GbaAffineLine lines[2];
        std::shared_ptr<const IndexedSurface> surfaces[2];
        u16 palette[256] = {};
        std::vector<Pixel> top, second;
        std::vector<u8> window;
        std::vector<u8> blank;
        std::vector<u8> rgb;  // kind 2: the native row, view width x 3 bytes
    };

    struct DrawFrame {
        u32 view_width = 0;
        u32 view_height = 0;
        u32 scale = 0;
        std::vector<DrawLine> lines;
    };

    // The two RGB surfaces of immediate mode may take this many bytes
    // together unless `surface_budget` says otherwise.
    static constexpr u64 kDefaultSurfaceBudget = u64{1} << 30;

    // Throws std::invalid_argument unless 2 <= scale <= 128.
    explicit GbaHighResolutionFrame(u32 scale);

    // View size in native pixels, called before every line. Throws
    // std::invalid_argument for a size outside 240..1280 x 160..864 and
    // std::length_error when the surfaces would exceed `surface_budget`;
    // either way nothing changes.
    void configure(u32 width, u32 height);
    void begin_frame();
    // Starts a line; true when at least one affine layer is supersampled on
    // it. `io` is the latched copy of the display registers.
    bool begin_line(int line, u32 left, u32 top, u16 dispcnt, const u8* io, const u8* vram, const u8* palette,
                    bool (*sampler)(int, int), bool filter);
    // Candidate hand-off of an active line, column by column: the window
    // byte before the column's pixels, then every candidate pixel; columns
    // written black go into `blank_columns`; `resolve` after the last.
    void window(u32 x, u8 window_bits);
    void submit(u32 x, u16 color, int key, u8 layer, bool t1, bool t2);
    void resolve();
    // A row without supersampling, replicated (immediate) or recorded.
    void upscale_line(u32 row, const u8* rgb_row);
    void wrote_line(u32 row);
    void latch();
    // The latched picture, or null while no complete frame is latched.
    const u8* pixels() const;
    void invalidate();
    void set_deferred_rendering(bool deferred);
    bool deferred() const { return deferred_; }
    // The CPU rendering of a captured frame: (scale x width) x (scale x
    // height) x 3 bytes. Throws std::invalid_argument for a malformed frame.
    std::vector<u8> render_jobs(const DrawFrame& frame) const;
    // Deferred mode: draws the native 240-pixel row of the current line from
    // the captured state; false when it cannot (the caller draws it).
    bool try_render_native_line(u8* out, u16 dispcnt);
    static const char* sampler_implementation();

    const DrawFrame* current_draw_frame() const { return current_frame_.get(); }
    const DrawFrame* latched_draw_frame() const { return latched_frame_.get(); }

    // The run loop reads the first three and the counters directly.
    u32 scale = 2;
    u32 view_width = 0;
    u32 view_height = 0;
    u32 line_left = 0;
    u32 line_row = 0;
    u16 bldcnt = 0;
    u16 bldalpha = 0;
    u32 evy = 0;            // 0..16
    u32 active_layers = 0;  // bit 2: BG2 supersampled on this line, bit 3: BG3
    bool filter = false;
    bool latched = false;
    const u8* vram = nullptr;
    const u8* palette = nullptr;
    GbaAffineLine previous_line[2];
    GbaAffineLine current_line[2];
    Surface surfaces[2];
    const IndexedSurface* surface_override[2] = {};
    u16 palette_copy[256] = {};
    u64 palette_wide[256] = {};  // red bits 0-4, green 21-25, blue 42-46
    std::vector<Pixel> top_row;
    std::vector<Pixel> second_row;
    std::vector<u8> window_mask;    // bits 0-3 BG0-3, bit 4 OBJ, bit 5 effects
    std::vector<u8> blank_columns;  // 1 = forced black by the wide compositor
    std::vector<u8> row_written;
    std::vector<u8> rgb_work;
    std::vector<u8> rgb_latched;
    std::vector<u8> native_scratch;  // view width x view height x 3
    u64 surface_budget = kDefaultSurfaceBudget;

    u32 lines_written = 0;
    u64 complete_frames = 0;
    u64 affine_lines = 0;
    u64 samples = 0;
    u64 canonical_shared_lines = 0;
    u64 captured_lines = 0;
    mutable u64 cpu_materializations = 0;

private:
    void reset_surfaces_and_latch();
    void prepare_surfaces_palette();
    void resolve_prepared();
    void capture_line();
    DrawLine& job_at(u32 row);

    bool deferred_ = false;
    std::shared_ptr<DrawFrame> current_frame_;
    std::shared_ptr<DrawFrame> latched_frame_;
    mutable std::vector<u8> rendered_;
    // Scratch of resolve_prepared, kept to avoid allocating per line.
    std::vector<u8> column_rgb_;
    std::vector<u32> super_columns_;
    std::vector<i64> offsets_;
};

}  // namespace gba
