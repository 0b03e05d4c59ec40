// The supersampled frame of affine layers at an integer internal resolution.
//
// What is here is the compositing candidate shared by every compositor and the
// frame's outer interface as the picture processor drives it. The renderer
// behind it is not built yet: the frame accepts every call, supersamples
// nothing and has no pixels to show, so the run loop presents the native
// latched buffer.
#pragma once

#include <vector>

#include "src/platform/types.h"

namespace gba {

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

    static void insert(Pixel& top, Pixel& second, const Pixel& candidate) {
        if (candidate.key < top.key) {
            second = top;
            top = candidate;
        } else if (candidate.key < second.key) {
            second = candidate;
        }
    }

    explicit GbaHighResolutionFrame(u32 scale);

    void configure(u32 width, u32 height);
    void begin_frame();
    bool begin_line(int line, u32 left, u32 top, u16 dispcnt, const u8* io, const u8* vram, const u8* palette,
                    bool (*sampler)(int, int), bool filter);
    void window(u32 x, u8 window_bits);
    void submit(u32 x, u16 color, int key, u8 layer, bool t1, bool t2);
    void resolve();
    void upscale_line(u32 row, const u8* rgb_row);
    void wrote_line(u32 row);
    void latch();
    const u8* pixels() const;
    void invalidate();
    void set_deferred_rendering(bool deferred);
    bool deferred() const { return deferred_; }
    bool try_render_native_line(u8* out, u16 dispcnt);
    static const char* sampler_implementation();

    u32 scale = 2;
    u32 view_width = 0;
    u32 view_height = 0;
    std::vector<u8> native_scratch;  // view width x view height x 3

    u64 complete_frames = 0;
    u64 affine_lines = 0;
    u64 samples = 0;
    u64 canonical_shared_lines = 0;
    u64 captured_lines = 0;
    u64 cpu_materializations = 0;

private:
    bool deferred_ = false;
};

}  // namespace gba
