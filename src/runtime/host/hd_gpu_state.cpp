// Loading the compositor's GL entry points and guarding the GL state.
#include "src/runtime/host/hd_gpu_state.h"

namespace korvane {

bool HdGpuGl::load() {
    bool all = true;
#define KV_HD_GPU_GL_LOAD(name, ret, args)                                                    \
    name = reinterpret_cast<ret(APIENTRY*) args>(SDL_GL_GetProcAddress("gl" #name)); \
    all = all && name != nullptr;
    KV_HD_GPU_GL_FUNCTIONS(KV_HD_GPU_GL_LOAD)
#undef KV_HD_GPU_GL_LOAD
    return all;
}

HdGpuState::HdGpuState(const HdGpuGl& gl) : gl_(gl) {
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &program_);
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array_);
    gl.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer_);
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active_texture_);
    for (int unit = 0; unit < kHdGpuUnits; ++unit) {
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[unit]);
    }
    for (int p = 0; p < 6; ++p) gl.GetIntegerv(kUnpack[p], &unpack_[p]);
    gl.GetIntegerv(GL_VIEWPORT, viewport_);
    gl.GetIntegerv(GL_SCISSOR_BOX, scissor_);
    gl.GetBooleanv(GL_COLOR_WRITEMASK, color_mask_);
    for (int c = 0; c < 8; ++c) enabled_[c] = gl.IsEnabled(kCapabilities[c]);

    gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (int p = 0; p < 6; ++p) gl.PixelStorei(kUnpack[p], p == 0 ? 1 : 0);
    for (const GLenum c : kCapabilities) gl.Disable(c);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

HdGpuState::~HdGpuState() {
    const HdGpuGl& gl = gl_;
    gl.UseProgram(static_cast<GLuint>(program_));
    gl.BindVertexArray(static_cast<GLuint>(vertex_array_));
    gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer_));
    for (int unit = 0; unit < kHdGpuUnits; ++unit) {
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures_[unit]));
    }
    gl.ActiveTexture(static_cast<GLenum>(active_texture_));
    for (int p = 0; p < 6; ++p) gl.PixelStorei(kUnpack[p], unpack_[p]);
    gl.Viewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    gl.Scissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
    gl.ColorMask(color_mask_[0], color_mask_[1], color_mask_[2], color_mask_[3]);
    for (int c = 0; c < 8; ++c) (enabled_[c] ? gl.Enable : gl.Disable)(kCapabilities[c]);
}

}  // namespace korvane
