// What a test program sets to replace the presentation's clocks and the
// renderer's limits, and the overlay geometry it records
// (host_present_seams_fake.cpp). Unset values forward to SDL, so tests that
// set nothing see the real machine.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "src/platform/types.h"

namespace kvtest {

// One SDL_RenderGeometry call as it was made.
struct GeometryCall {
    bool textured = false;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};

struct PresentSeams {
    std::optional<u64> counter;  // the performance counter's value
    u64 frequency = 1000000;     // its ticks per second while `counter` is set
    std::optional<u32> ticks_ms;
    std::optional<int> max_texture_width, max_texture_height;
    bool fail_render_targets = false;   // every render-target texture fails
    bool fail_streaming_textures = false;  // every streaming texture fails
    std::vector<SDL_Point> streaming_textures;  // the size of each streaming texture asked for
    std::vector<GeometryCall> geometry;    // every geometry call, still drawn
};

// The process's settings; reset() puts every value back.
PresentSeams& present_seams();
inline void reset_present_seams() { present_seams() = PresentSeams{}; }

}  // namespace kvtest
