// The GPU compositor of deferred high-resolution draw frames: draws a latched
// DrawFrame into a render-target texture of an SDL "opengl" renderer with
// GLSL 130 shaders, pixel for pixel as the CPU's render_jobs would, and
// applies the window's colour model as a grading table. Every failure leaves
// it unavailable and the caller presents the CPU picture instead.
//
// Files: hd_gpu_renderer.cpp (life cycle, render, read-back),
// hd_gpu_state.cpp (the GL entry points and the state guard),
// hd_gpu_shader.cpp (shader texts), hd_gpu_pack.cpp (the upload planes).
#pragma once

#include <SDL.h>

#include <memory>
#include <vector>

#include "machine/ppu/gba_high_resolution_frame.h"
#include "src/platform/types.h"

namespace korvane {

namespace runtime {
class ColorLut;
}

class HdGpuRenderer {
public:
    HdGpuRenderer();
    ~HdGpuRenderer();
    HdGpuRenderer(const HdGpuRenderer&) = delete;
    HdGpuRenderer& operator=(const HdGpuRenderer&) = delete;

    // True when usable: `renderer` is SDL's "opengl" renderer with GL 3 and
    // `texture` binds as a GL texture. Again on an initialised renderer:
    // whether it is still usable.
    bool initialize(SDL_Renderer* renderer, SDL_Texture* texture);
    bool available() const;
    // The composed target, or null when the caller must present the CPU
    // picture (not available, a frame it refuses, a GL error).
    SDL_Texture* render(const gba::GbaHighResolutionFrame::DrawFrame& frame, const runtime::ColorLut* lut);
    // The target as RGB24 rows; false (and `data` empty) without one.
    bool readback(std::vector<u8>& data, u32& width, u32& height);
    // Allocated target size; 0 without one.
    u32 width() const;
    u32 height() const;
    // Drops every GPU object; with `context_lost` no GL call is made.
    void reset(bool context_lost);

    // Caps the side of the target below the GL limit (0: the GL limit alone),
    // for hosts short of texture memory.
    void set_target_limit(u32 side);
    // Counters since initialisation: frames composed, index images uploaded,
    // draw calls (one per run of rows sharing their images).
    u64 frames() const;
    u64 surface_uploads() const;
    u64 draws() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    u32 target_limit_ = 0;
};

}  // namespace korvane
