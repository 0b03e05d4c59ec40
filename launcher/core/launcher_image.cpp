#include "launcher/core/launcher_image.h"
#include "src/platform/files.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

// The decoder is compiled here, private to this unit, for the three formats
// the launcher reads.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// Whether the file is an uncompressed TGA (colour-mapped, true-colour or
// grey) whose pixels end before the header says they do. stb_image decodes
// such a file into a picture whose missing rows are uninitialised memory, so
// it is refused before decoding.
bool tga_cut_short(std::FILE* f) {
    unsigned char h[18];
    const bool whole_header = std::fread(h, 1, sizeof h, f) == sizeof h;
    long size = -1;
    if (whole_header && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (!whole_header || size < 0) return false;
    if (h[0] == 0x89 || (h[0] == 0xFF && h[1] == 0xD8)) return false;  // PNG, JPEG
    const int type = h[2];
    if (type != 1 && type != 2 && type != 3) return false;  // not an uncompressed TGA
    const auto word = [&](int at) { return static_cast<long long>(h[at] | (h[at + 1] << 8)); };
    const long long map_bytes = h[1] != 0 ? word(5) * ((h[7] + 7) / 8) : 0;
    const long long pixel_bytes = word(12) * word(14) * ((h[16] + 7) / 8);
    return static_cast<long long>(size) < 18 + h[0] + map_bytes + pixel_bytes;
}

// A picture file opened for reading; null when it cannot be. A pipe or a
// device is no picture: refused, never waited on.
struct PictureFile {
    std::FILE* f = nullptr;
    explicit PictureFile(const char* path) {
        korvane::platform::ReadResult result;
        f = korvane::platform::open_regular_stream(path, &result, nullptr);
    }
    ~PictureFile() {
        if (f != nullptr) std::fclose(f);
    }
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
};

// The file decoded into 8-bit RGBA, or null (a cut-short TGA included).
stbi_uc* decode_rgba(std::FILE* f, int* w, int* h, int* channels) {
    if (tga_cut_short(f) || std::fseek(f, 0, SEEK_SET) != 0) return nullptr;
    return stbi_load_from_file(f, w, h, channels, 4);
}

// The GL entry points textures need, taken from the current context.
struct TextureGl {
    void(APIENTRY* GetIntegerv)(GLenum, GLint*) = nullptr;
    void(APIENTRY* GenTextures)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*) = nullptr;
    void(APIENTRY* BindTexture)(GLenum, GLuint) = nullptr;
    void(APIENTRY* PixelStorei)(GLenum, GLint) = nullptr;
    void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint) = nullptr;
    void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;

    bool load() {
        if (SDL_GL_GetCurrentContext() == nullptr) return false;
        const auto get = [](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_GL_GetProcAddress(name));
            return fn != nullptr;
        };
        return get(GetIntegerv, "glGetIntegerv") && get(GenTextures, "glGenTextures") &&
               get(DeleteTextures, "glDeleteTextures") && get(BindTexture, "glBindTexture") &&
               get(PixelStorei, "glPixelStorei") && get(TexParameteri, "glTexParameteri") &&
               get(TexImage2D, "glTexImage2D");
    }
};

LauncherTexture* load_texture(LauncherTexture* texture, const char* path, bool keyed, int tolerance) {
    if (texture == nullptr) return nullptr;
    *texture = LauncherTexture{};
    if (path == nullptr || path[0] == '\0') return texture;
    const PictureFile file(path);
    if (file.f == nullptr) return texture;
    // The header alone first: a picture too large is refused unread.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_file(file.f, &w, &h, &channels)) return texture;
    if (w < 1 || h < 1 || static_cast<long long>(w) * h > LAUNCHER_TEXTURE_MAX_PIXELS) return texture;
    TextureGl gl;
    if (!gl.load()) return texture;
    GLint max_side = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    if (w > max_side || h > max_side) return texture;

    int dw = 0, dh = 0;
    stbi_uc* pixels = decode_rgba(file.f, &dw, &dh, &channels);
    if (pixels == nullptr) return texture;
    if (dw != w || dh != h) {  // a header that the body does not match
        stbi_image_free(pixels);
        return texture;
    }
    if (keyed) launcher_image_apply_colorkey(pixels, w, h, tolerance);

    GLuint id = 0;
    gl.GenTextures(1, &id);
    gl.BindTexture(GL_TEXTURE_2D, id);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);
    *texture = LauncherTexture{id, w, h};
    return texture;
}

}  // namespace

extern "C" {

unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    const PictureFile file(path);
    if (file.f == nullptr) return nullptr;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = decode_rgba(file.f, &w, &h, &channels);
    if (pixels == nullptr) return nullptr;
    if (w < 1 || h < 1) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return pixels;
}

void launcher_image_free(unsigned char* pixels) {
    if (pixels != nullptr) stbi_image_free(pixels);
}

LauncherTexture* launcher_texture_load(LauncherTexture* texture, const char* path) {
    return load_texture(texture, path, false, 0);
}

LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* texture, const char* path, int tolerance) {
    return load_texture(texture, path, true, tolerance);
}

void launcher_texture_free(LauncherTexture* texture) {
    if (texture == nullptr || texture->id == 0) return;
    TextureGl gl;
    if (gl.load()) {
        const GLuint id = texture->id;
        gl.DeleteTextures(1, &id);
    }
    texture->id = 0;
}

void launcher_image_apply_colorkey(unsigned char* rgba, int width, int height, int tolerance) {
    if (rgba == nullptr || width < 1 || height < 1) return;
    const int t = std::max(tolerance, 0);
    const unsigned char key[3] = {rgba[0], rgba[1], rgba[2]};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = rgba + i * 4;
        const int diff = std::max({std::abs(p[0] - key[0]), std::abs(p[1] - key[1]), std::abs(p[2] - key[2])});
        if (diff <= t) p[3] = 0;
    }
}

}  // extern "C"
