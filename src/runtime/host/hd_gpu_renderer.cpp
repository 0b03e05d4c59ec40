// The GPU compositor's life cycle: initialisation on SDL's "opengl" renderer,
// drawing a draw frame into the render target, read-back and reset.
#include "src/runtime/host/hd_gpu_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "src/runtime/host/color_lut.h"
#include "src/runtime/host/hd_gpu_pack.h"
#include "src/runtime/host/hd_gpu_shader.h"
#include "src/runtime/host/hd_gpu_state.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

using IndexedSurface = gba::GbaHighResolutionFrame::IndexedSurface;

// Texture slots; each is bound to the unit of the same number while drawing.
enum Slot { kTopPlane, kSecondPlane, kMetadata, kPalettePlane, kSurface0, kSurface1, kGrading, kSlotCount };

constexpr const char* kUniformUnits[kSlotCount] = {"top_plane", "second_plane", "metadata", "palette_plane",
                                               "surface0",  "surface1",     "grading"};

// Frames an unused image stays on the GPU.
constexpr u64 kCacheFrames = 120;

void drain_errors(const HdGpuGl& gl) {
    for (int i = 0; i < 32 && gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

struct HdGpuRenderer::Impl {
    struct Cached {
        std::weak_ptr<const IndexedSurface> image;
        GLuint texture = 0;
        u64 last_used = 0;
    };

    HdGpuGl gl;
    SDL_GLContext context = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* target = nullptr;
    u32 target_w = 0, target_h = 0;
    u32 requested_w = 0, requested_h = 0;
    u32 limit = 0;
    GLuint program = 0;
    GLuint vertex_array = 0;
    GLuint textures[kSlotCount] = {};
    u32 plane_w = 0, plane_h = 0;  // size the planes were allocated at
    HdGpuUpload upload;
    std::unordered_map<const IndexedSurface*, Cached> cache;
    u64 frames = 0;
    u64 surface_uploads = 0;
    u64 draws = 0;
    bool failed = false;

    bool build();
    void delete_gl_objects();
    bool ensure_target(u32 width, u32 height, u32 cap, u32 scale);
    void upload_planes(const runtime::ColorLut* lut);
    GLuint surface_texture(const std::shared_ptr<const IndexedSurface>& image);
    void draw_rows();
    void evict();
};

namespace {

GLuint compile(const HdGpuGl& gl, GLenum kind, const char* source) {
    const GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    char log[2048] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    korvane::platform::log_line(korvane::platform::LogCategory::kHdGpu, korvane::platform::LogLevel::kInfo,
                                "shader unavailable: %s\n", log);
    gl.DeleteShader(shader);
    return 0;
}

void set_sampling(const HdGpuGl& gl) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

bool HdGpuRenderer::Impl::build() {
    const GLuint vertex = compile(gl, GL_VERTEX_SHADER, kHdGpuVertexShader);
    const GLuint fragment = vertex ? compile(gl, GL_FRAGMENT_SHADER, kHdGpuFragmentShader) : 0;
    if (fragment == 0) {
        if (vertex) gl.DeleteShader(vertex);
        return false;
    }
    program = gl.CreateProgram();
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, fragment);
    gl.BindFragDataLocation(program, 0, "result");
    gl.LinkProgram(program);
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[2048] = {};
        gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
        korvane::platform::log_line(korvane::platform::LogCategory::kHdGpu, korvane::platform::LogLevel::kInfo,
                                    "link unavailable: %s\n", log);
        return false;
    }
    gl.GenVertexArrays(1, &vertex_array);
    gl.GenTextures(kSlotCount, textures);
    const u8 placeholder = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        gl.ActiveTexture(GL_TEXTURE0 + slot);
        gl.BindTexture(GL_TEXTURE_2D, textures[slot]);
        set_sampling(gl);
        if (slot == kSurface0 || slot == kSurface1)
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, 1, 1, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, &placeholder);
        if (slot == kGrading) gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 256, 128, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    }
    return true;
}

void HdGpuRenderer::Impl::delete_gl_objects() {
    for (auto& [address, entry] : cache) gl.DeleteTextures(1, &entry.texture);
    cache.clear();
    if (textures[0]) gl.DeleteTextures(kSlotCount, textures);
    if (vertex_array) gl.DeleteVertexArrays(1, &vertex_array);
    if (program) gl.DeleteProgram(program);
    std::fill(std::begin(textures), std::end(textures), 0u);
    vertex_array = program = 0;
}

bool HdGpuRenderer::Impl::ensure_target(u32 width, u32 height, u32 cap, u32 scale) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    u32 fit_w = limit, fit_h = limit;
    if (info.max_texture_width > 0) fit_w = std::min<u32>(fit_w, static_cast<u32>(info.max_texture_width));
    if (info.max_texture_height > 0) fit_h = std::min<u32>(fit_h, static_cast<u32>(info.max_texture_height));
    if (cap > 0) {
        fit_w = std::min(fit_w, cap);
        fit_h = std::min(fit_h, cap);
    }
    if (target && width == requested_w && height == requested_h) return true;
    u32 w = width, h = height;
    while (w > fit_w || h > fit_h) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    if (target) SDL_DestroyTexture(target);
    target = nullptr;
    target_w = target_h = 0;
    for (;;) {
        target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, static_cast<int>(w),
                                   static_cast<int>(h));
        if (target) break;
        if (w == 1 && h == 1) return false;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    target_w = w;
    target_h = h;
    requested_w = width;
    requested_h = height;
    korvane::platform::log_line(korvane::platform::LogCategory::kHdGpu, korvane::platform::LogLevel::kInfo,
                                "target requested=%ux%u allocated=%ux%u scale=%u\n", width, height, w, h, scale);
    return true;
}

void HdGpuRenderer::Impl::upload_planes(const runtime::ColorLut* lut) {
    const HdGpuUpload& u = upload;
    const bool resize = u.width != plane_w || u.height != plane_h;
    struct Plane {
        Slot slot;
        GLint internal;
        GLsizei w;
        GLenum format, type;
        const void* data;
    };
    const GLsizei w = static_cast<GLsizei>(u.width), h = static_cast<GLsizei>(u.height);
    const Plane planes[] = {
        {kTopPlane, GL_RGBA32I, w, GL_RGBA_INTEGER, GL_INT, u.top.data()},
        {kSecondPlane, GL_RGBA32I, w, GL_RGBA_INTEGER, GL_INT, u.second.data()},
        {kMetadata, GL_RGBA32I, 8, GL_RGBA_INTEGER, GL_INT, u.metadata.data()},
        {kPalettePlane, GL_R16UI, 256, GL_RED_INTEGER, GL_UNSIGNED_SHORT, u.palette.data()},
    };
    for (const Plane& p : planes) {
        gl.ActiveTexture(GL_TEXTURE0 + p.slot);
        gl.BindTexture(GL_TEXTURE_2D, textures[p.slot]);
        if (resize)
            gl.TexImage2D(GL_TEXTURE_2D, 0, p.internal, p.w, h, 0, p.format, p.type, p.data);
        else
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.w, h, p.format, p.type, p.data);
    }
    plane_w = u.width;
    plane_h = u.height;
    gl.ActiveTexture(GL_TEXTURE0 + kGrading);
    gl.BindTexture(GL_TEXTURE_2D, textures[kGrading]);
    const bool graded = lut != nullptr && lut->rgb_table != nullptr;
    if (graded) gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 128, GL_RGB, GL_UNSIGNED_BYTE, lut->rgb_table.get());

    for (int slot = 0; slot < kSlotCount; ++slot) gl.Uniform1i(gl.GetUniformLocation(program, kUniformUnits[slot]), slot);
    gl.Uniform2i(gl.GetUniformLocation(program, "source_size"), static_cast<GLint>(u.scale * u.width),
                 static_cast<GLint>(u.scale * u.height));
    gl.Uniform2i(gl.GetUniformLocation(program, "output_size"), static_cast<GLint>(target_w),
                 static_cast<GLint>(target_h));
    gl.Uniform1i(gl.GetUniformLocation(program, "scale"), static_cast<GLint>(u.scale));
    gl.Uniform1i(gl.GetUniformLocation(program, "graded"), graded ? 1 : 0);
}

GLuint HdGpuRenderer::Impl::surface_texture(const std::shared_ptr<const IndexedSurface>& image) {
    Cached& entry = cache[image.get()];
    if (entry.texture != 0 && !entry.image.expired()) {
        entry.last_used = frames;
        return entry.texture;
    }
    if (entry.texture == 0) {
        gl.GenTextures(1, &entry.texture);
        gl.BindTexture(GL_TEXTURE_2D, entry.texture);
        set_sampling(gl);
    } else {
        gl.BindTexture(GL_TEXTURE_2D, entry.texture);
    }
    const GLsizei size = static_cast<GLsizei>(image->size);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, size, size, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, image->index.data());
    entry.image = image;
    entry.last_used = frames;
    ++surface_uploads;
    return entry.texture;
}

void HdGpuRenderer::Impl::draw_rows() {
    const u32 h = upload.height;
    gl.Enable(GL_SCISSOR_TEST);
    for (u32 first = 0; first < h;) {
        const auto& images = upload.images[first];
        u32 end = first + 1;
        while (end < h && upload.images[end][0] == images[0] && upload.images[end][1] == images[1]) ++end;
        for (int slot = 0; slot < 2; ++slot) {
            gl.ActiveTexture(GL_TEXTURE0 + kSurface0 + slot);
            gl.BindTexture(GL_TEXTURE_2D, images[slot] ? surface_texture(images[slot]) : textures[kSurface0 + slot]);
        }
        // Output rows whose source row lies in [first, end).
        const u64 y0 = (u64{first} * target_h + h - 1) / h, y1 = (u64{end} * target_h + h - 1) / h;
        if (y1 > y0) {
            gl.Scissor(0, static_cast<GLint>(y0), static_cast<GLsizei>(target_w), static_cast<GLsizei>(y1 - y0));
            gl.DrawArrays(GL_TRIANGLES, 0, 3);
            ++draws;
        }
        first = end;
    }
    gl.Disable(GL_SCISSOR_TEST);
}

void HdGpuRenderer::Impl::evict() {
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second.image.expired() || it->second.last_used + kCacheFrames < frames) {
            gl.DeleteTextures(1, &it->second.texture);
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
}

HdGpuRenderer::HdGpuRenderer() = default;

HdGpuRenderer::~HdGpuRenderer() { reset(false); }

bool HdGpuRenderer::initialize(SDL_Renderer* renderer, SDL_Texture* texture) {
    if (impl_) return available();
    if (renderer == nullptr || texture == nullptr) return false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr || std::strcmp(info.name, "opengl") != 0)
        return false;
    if (SDL_GL_BindTexture(texture, nullptr, nullptr) != 0) return false;
    SDL_GL_UnbindTexture(texture);

    auto m = std::make_unique<Impl>();
    m->renderer = renderer;
    m->context = SDL_GL_GetCurrentContext();
    if (m->context == nullptr || !m->gl.load()) return false;
    const HdGpuGl& gl = m->gl;
    SDL_RenderFlush(renderer);
    const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    int major = 0;
    if (version == nullptr || std::sscanf(version, "%d", &major) != 1 || major <= 2) return false;
    GLint units = 0, size = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    if (units <= 6 || size < 1024) return false;
    m->limit = static_cast<u32>(size);

    drain_errors(gl);
    bool built = false;
    {
        HdGpuState state(gl);
        built = m->build();
    }
    const GLenum error = gl.GetError();
    if (!built || error != GL_NO_ERROR) {
        if (built)
            korvane::platform::log_line(korvane::platform::LogCategory::kHdGpu, korvane::platform::LogLevel::kError,
                                        "initialization GL error=0x%x\n", error);
        m->delete_gl_objects();
        drain_errors(gl);
        return false;
    }
    const char* name = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    korvane::platform::log_line(korvane::platform::LogCategory::kHdGpu, korvane::platform::LogLevel::kInfo,
                                "available GL=%s renderer=%s limit=%u\n", version, name ? name : "?", m->limit);
    impl_ = std::move(m);
    return true;
}

bool HdGpuRenderer::available() const { return impl_ && !impl_->failed; }

SDL_Texture* HdGpuRenderer::render(const gba::GbaHighResolutionFrame::DrawFrame& frame, const runtime::ColorLut* lut) {
    if (!available()) return nullptr;
    Impl& m = *impl_;
    if (!hd_gpu_pack(frame, m.limit, m.upload)) return nullptr;
    if (!m.ensure_target(frame.scale * frame.view_width, frame.scale * frame.view_height, target_limit_,
                         frame.scale)) {
        m.failed = true;
        return nullptr;
    }
    const HdGpuGl& gl = m.gl;
    SDL_Texture* previous = SDL_GetRenderTarget(m.renderer);
    if (SDL_SetRenderTarget(m.renderer, m.target) != 0) {
        m.failed = true;
        return nullptr;
    }
    SDL_RenderFlush(m.renderer);
    drain_errors(gl);
    {
        HdGpuState state(gl);
        gl.UseProgram(m.program);
        gl.BindVertexArray(m.vertex_array);
        gl.Viewport(0, 0, static_cast<GLsizei>(m.target_w), static_cast<GLsizei>(m.target_h));
        m.upload_planes(lut);
        m.draw_rows();
        m.evict();
    }
    const GLenum error = gl.GetError();
    SDL_SetRenderTarget(m.renderer, previous);
    if (error != GL_NO_ERROR) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHdGpu, korvane::platform::LogLevel::kError,
                                    "render GL error=0x%x; portable fallback\n", error);
        m.failed = true;
        return nullptr;
    }
    ++m.frames;
    return m.target;
}

bool HdGpuRenderer::readback(std::vector<u8>& data, u32& width, u32& height) {
    if (!available() || impl_->target == nullptr) {
        data.clear();
        return false;
    }
    Impl& m = *impl_;
    SDL_Texture* previous = SDL_GetRenderTarget(m.renderer);
    bool ok = SDL_SetRenderTarget(m.renderer, m.target) == 0;
    if (ok) {
        data.resize(size_t{m.target_w} * m.target_h * 3);
        ok = SDL_RenderReadPixels(m.renderer, nullptr, SDL_PIXELFORMAT_RGB24, data.data(),
                                  static_cast<int>(m.target_w * 3)) == 0;
    }
    SDL_SetRenderTarget(m.renderer, previous);
    if (!ok) {
        data.clear();
        return false;
    }
    width = m.target_w;
    height = m.target_h;
    return true;
}

u32 HdGpuRenderer::width() const { return impl_ ? impl_->target_w : 0; }
u32 HdGpuRenderer::height() const { return impl_ ? impl_->target_h : 0; }

void HdGpuRenderer::reset(bool context_lost) {
    if (!impl_) return;
    Impl& m = *impl_;
    if (!context_lost && SDL_GL_GetCurrentContext() == m.context) m.delete_gl_objects();
    // After a lost context even SDL's own release would reach GL: the target
    // is left to SDL, which frees it with the renderer.
    if (m.target && !context_lost) SDL_DestroyTexture(m.target);
    if (m.frames > 0)
        korvane::platform::log_line(korvane::platform::LogCategory::kHdGpu, korvane::platform::LogLevel::kInfo,
                                    "frames=%llu surface_uploads=%llu\n", static_cast<unsigned long long>(m.frames),
                                    static_cast<unsigned long long>(m.surface_uploads));
    impl_.reset();
}

void HdGpuRenderer::set_target_limit(u32 side) { target_limit_ = side; }
u64 HdGpuRenderer::frames() const { return impl_ ? impl_->frames : 0; }
u64 HdGpuRenderer::surface_uploads() const { return impl_ ? impl_->surface_uploads : 0; }
u64 HdGpuRenderer::draws() const { return impl_ ? impl_->draws : 0; }

}  // namespace korvane
