#include "src/runtime/host/host_present_seams.h"

namespace korvane {

u64 host_performance_counter() { return SDL_GetPerformanceCounter(); }

u64 host_performance_frequency() { return SDL_GetPerformanceFrequency(); }

u32 host_ticks_ms() { return SDL_GetTicks(); }

RendererLimits host_renderer_limits(SDL_Renderer* renderer) {
    RendererLimits limits;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        limits.max_texture_width = info.max_texture_width;
        limits.max_texture_height = info.max_texture_height;
    }
    limits.render_targets = SDL_RenderTargetSupported(renderer) == SDL_TRUE;
    return limits;
}

SDL_Texture* host_create_texture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    return SDL_CreateTexture(renderer, format, access, w, h);
}

int host_render_geometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices,
                         const int* indices, int num_indices) {
    return SDL_RenderGeometry(renderer, texture, vertices, num_vertices, indices, num_indices);
}

}  // namespace korvane
