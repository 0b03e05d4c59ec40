// The presentation's clocks, the renderer's limits and texture creation as
// kvtest::present_seams() says; SDL's own where it says nothing. Geometry
// calls are recorded and drawn.
#include "src/runtime/host/host_present_seams.h"
#include "tests/src/runtime/host/present_seams_control.h"

namespace kvtest {

PresentSeams& present_seams() {
    static PresentSeams seams;
    return seams;
}

}  // namespace kvtest

namespace {

using korvane::RendererLimits;

u64 test_performance_counter() {
    const auto& s = kvtest::present_seams();
    return s.counter ? *s.counter : korvane::sdl_present_seams().performance_counter();
}

u64 test_performance_frequency() {
    const auto& s = kvtest::present_seams();
    return s.counter ? s.frequency : korvane::sdl_present_seams().performance_frequency();
}

u32 test_ticks_ms() {
    const auto& s = kvtest::present_seams();
    return s.ticks_ms ? *s.ticks_ms : korvane::sdl_present_seams().ticks_ms();
}

RendererLimits test_renderer_limits(SDL_Renderer* renderer) {
    const auto& s = kvtest::present_seams();
    RendererLimits limits;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        limits.max_texture_width = s.max_texture_width.value_or(info.max_texture_width);
        limits.max_texture_height = s.max_texture_height.value_or(info.max_texture_height);
    }
    limits.render_targets = SDL_RenderTargetSupported(renderer) == SDL_TRUE;
    return limits;
}

SDL_Texture* test_create_texture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    auto& s = kvtest::present_seams();
    if (access == SDL_TEXTUREACCESS_STREAMING) s.streaming_textures.push_back({w, h});
    if (access == SDL_TEXTUREACCESS_TARGET && s.fail_render_targets) return nullptr;
    if (access == SDL_TEXTUREACCESS_STREAMING && s.fail_streaming_textures) return nullptr;
    return SDL_CreateTexture(renderer, format, access, w, h);
}

int test_render_geometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices, int num_vertices,
                         const int* indices, int num_indices) {
    kvtest::GeometryCall call;
    call.textured = texture != nullptr;
    call.vertices.assign(vertices, vertices + num_vertices);
    if (indices != nullptr) call.indices.assign(indices, indices + num_indices);
    kvtest::present_seams().geometry.push_back(std::move(call));
    return SDL_RenderGeometry(renderer, texture, vertices, num_vertices, indices, num_indices);
}

const korvane::HostPresentSeams kTestPresentSeams{test_performance_counter, test_performance_frequency,
                                                  test_ticks_ms,            test_renderer_limits,
                                                  test_create_texture,      test_render_geometry};
const bool present_seams_installed = (korvane::set_host_present_seams(&kTestPresentSeams), true);

}  // namespace
