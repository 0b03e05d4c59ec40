#include "src/runtime/host/host_present_seams.h"

namespace korvane {

namespace {

RendererLimits sdl_renderer_limits(SDL_Renderer* renderer) {
    RendererLimits limits;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        limits.max_texture_width = info.max_texture_width;
        limits.max_texture_height = info.max_texture_height;
    }
    limits.render_targets = SDL_RenderTargetSupported(renderer) == SDL_TRUE;
    return limits;
}

const HostPresentSeams kSdlPresentSeams{
    [] { return static_cast<u64>(SDL_GetPerformanceCounter()); },
    [] { return static_cast<u64>(SDL_GetPerformanceFrequency()); },
    [] { return static_cast<u32>(SDL_GetTicks()); },
    sdl_renderer_limits,
    [](SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
        return SDL_CreateTexture(renderer, format, access, w, h);
    },
    [](SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices, const int* indices,
       int num_indices) { return SDL_RenderGeometry(renderer, texture, vertices, num_vertices, indices, num_indices); },
};
const HostPresentSeams* g_host_present_seams = &kSdlPresentSeams;

}  // namespace

const HostPresentSeams& sdl_present_seams() { return kSdlPresentSeams; }

void set_host_present_seams(const HostPresentSeams* seams) {
    g_host_present_seams = seams != nullptr ? seams : &kSdlPresentSeams;
}

u64 host_performance_counter() { return g_host_present_seams->performance_counter(); }

u64 host_performance_frequency() { return g_host_present_seams->performance_frequency(); }

u32 host_ticks_ms() { return g_host_present_seams->ticks_ms(); }

RendererLimits host_renderer_limits(SDL_Renderer* renderer) { return g_host_present_seams->renderer_limits(renderer); }

SDL_Texture* host_create_texture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    return g_host_present_seams->create_texture(renderer, format, access, w, h);
}

int host_render_geometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices,
                         const int* indices, int num_indices) {
    return g_host_present_seams->render_geometry(renderer, texture, vertices, num_vertices, indices, num_indices);
}

}  // namespace korvane
