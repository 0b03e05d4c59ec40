// What the presentation asks of the machine it runs on: the clocks it times
// presents with, the renderer's limits, the creation of its textures and the
// overlay's geometry calls. A test program installs its own table to replace
// the clocks and the limits and watch the geometry.
#pragma once

#include <SDL.h>

#include "src/platform/types.h"

namespace korvane {

// SDL's high-resolution counter and its ticks per second.
u64 host_performance_counter();
u64 host_performance_frequency();
// Milliseconds since SDL started, for the frame-rate readout.
u32 host_ticks_ms();

struct RendererLimits {
    i32 max_texture_width = 0;  // 0: no limit known
    i32 max_texture_height = 0;
    bool render_targets = false;  // the renderer can draw into textures
};
RendererLimits host_renderer_limits(SDL_Renderer* renderer);

// SDL_CreateTexture.
SDL_Texture* host_create_texture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);

// SDL_RenderGeometry, which the overlay surface draws its shapes with.
int host_render_geometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices,
                         const int* indices, int num_indices);

// The functions above, one entry each.
struct HostPresentSeams {
    u64 (*performance_counter)();
    u64 (*performance_frequency)();
    u32 (*ticks_ms)();
    RendererLimits (*renderer_limits)(SDL_Renderer* renderer);
    SDL_Texture* (*create_texture)(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
    int (*render_geometry)(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices,
                           const int* indices, int num_indices);
};

// SDL's table.
const HostPresentSeams& sdl_present_seams();

// Replaces the table for the whole process; null restores SDL's. The table
// must outlive its installation.
void set_host_present_seams(const HostPresentSeams* seams);

}  // namespace korvane
