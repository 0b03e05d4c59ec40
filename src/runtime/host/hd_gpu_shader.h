// Shader texts of the GPU compositor (GLSL 130).
#pragma once

namespace korvane {

// One screen-covering triangle from the vertex index alone.
extern const char* const kHdGpuVertexShader;
// Per output pixel: the row's job drawn as the CPU supersampler draws it,
// then optionally graded; output "result".
extern const char* const kHdGpuFragmentShader;

}  // namespace korvane
