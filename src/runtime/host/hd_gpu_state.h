// The GL entry points of the GPU compositor, loaded by name through SDL, and
// the scope guard that saves the GL state it touches and puts it back.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

namespace korvane {

// name, return type, parameter list
#define KV_HD_GPU_GL_FUNCTIONS(X)                                                                   \
    X(GetString, const GLubyte*, (GLenum))                                                          \
    X(GetIntegerv, void, (GLenum, GLint*))                                                          \
    X(GetBooleanv, void, (GLenum, GLboolean*))                                                      \
    X(IsEnabled, GLboolean, (GLenum))                                                               \
    X(GetError, GLenum, (void))                                                                     \
    X(Enable, void, (GLenum))                                                                       \
    X(Disable, void, (GLenum))                                                                      \
    X(Viewport, void, (GLint, GLint, GLsizei, GLsizei))                                             \
    X(Scissor, void, (GLint, GLint, GLsizei, GLsizei))                                              \
    X(ColorMask, void, (GLboolean, GLboolean, GLboolean, GLboolean))                                \
    X(PixelStorei, void, (GLenum, GLint))                                                           \
    X(ActiveTexture, void, (GLenum))                                                                \
    X(GenTextures, void, (GLsizei, GLuint*))                                                        \
    X(DeleteTextures, void, (GLsizei, const GLuint*))                                               \
    X(BindTexture, void, (GLenum, GLuint))                                                          \
    X(TexParameteri, void, (GLenum, GLenum, GLint))                                                 \
    X(TexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
    X(TexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) \
    X(CreateShader, GLuint, (GLenum))                                                               \
    X(ShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))                    \
    X(CompileShader, void, (GLuint))                                                                \
    X(GetShaderiv, void, (GLuint, GLenum, GLint*))                                                  \
    X(GetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                 \
    X(DeleteShader, void, (GLuint))                                                                 \
    X(CreateProgram, GLuint, (void))                                                                \
    X(AttachShader, void, (GLuint, GLuint))                                                         \
    X(LinkProgram, void, (GLuint))                                                                  \
    X(BindFragDataLocation, void, (GLuint, GLuint, const GLchar*))                                  \
    X(GetProgramiv, void, (GLuint, GLenum, GLint*))                                                 \
    X(GetProgramInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                \
    X(UseProgram, void, (GLuint))                                                                   \
    X(DeleteProgram, void, (GLuint))                                                                \
    X(GetUniformLocation, GLint, (GLuint, const GLchar*))                                           \
    X(Uniform1i, void, (GLint, GLint))                                                              \
    X(Uniform2i, void, (GLint, GLint, GLint))                                                       \
    X(GenVertexArrays, void, (GLsizei, GLuint*))                                                    \
    X(DeleteVertexArrays, void, (GLsizei, const GLuint*))                                           \
    X(BindVertexArray, void, (GLuint))                                                              \
    X(BindBuffer, void, (GLenum, GLuint))                                                           \
    X(DrawArrays, void, (GLenum, GLint, GLsizei))

struct HdGpuGl {
#define KV_HD_GPU_GL_MEMBER(name, ret, args) ret(APIENTRY* name) args = nullptr;
    KV_HD_GPU_GL_FUNCTIONS(KV_HD_GPU_GL_MEMBER)
#undef KV_HD_GPU_GL_MEMBER

    // Loads every entry point from the current context; false when any is
    // missing.
    bool load();
};

// The texture units the compositor binds: four planes, two surfaces, grading.
inline constexpr int kHdGpuUnits = 7;

// Saves, on construction, everything the compositor changes and sets it to
// what the compositor needs; puts it all back on destruction.
class HdGpuState {
public:
    explicit HdGpuState(const HdGpuGl& gl);
    ~HdGpuState();
    HdGpuState(const HdGpuState&) = delete;
    HdGpuState& operator=(const HdGpuState&) = delete;

    // The capabilities the guard turns off, the scissor test among them.
    static constexpr GLenum kCapabilities[8] = {GL_BLEND,        GL_SCISSOR_TEST, GL_DEPTH_TEST,
                                                GL_STENCIL_TEST, GL_CULL_FACE,    GL_DITHER,
                                                GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD};
    // The unpack parameters: alignment (set to 1), then five set to 0.
    static constexpr GLenum kUnpack[6] = {GL_UNPACK_ALIGNMENT,  GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                          GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST};

private:
    const HdGpuGl& gl_;
    GLint program_ = 0, vertex_array_ = 0, unpack_buffer_ = 0, active_texture_ = 0;
    GLint textures_[kHdGpuUnits] = {};
    GLint unpack_[6] = {};
    GLint viewport_[4] = {}, scissor_[4] = {};
    GLboolean color_mask_[4] = {};
    GLboolean enabled_[8] = {};
};

}  // namespace korvane
