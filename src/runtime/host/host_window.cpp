// The window's lifecycle (open and close in their order), its size, display
// mode, scale and title, and the small setters the presentation reads.
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL_opengl.h>

#include "src/platform/env.h"
#include "src/platform/video_init.h"
#include "src/platform/window_manager.h"
#include "src/runtime/host/host_audio.h"
#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/platform/log.h"

namespace korvane {

HostWindow* g_haptic_window = nullptr;

namespace {

constexpr float kDefaultPxPerMm = 96.0f / 25.4f;

void log_display_mode(const HostWindow::Backend& b, const char* what) {
    const int display = SDL_GetWindowDisplayIndex(b.window);
    SDL_DisplayMode mode{};
    SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode);
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "%s display=%d mode=%dx%d@%dHz\n", what, display, mode.w, mode.h, mode.refresh_rate);
}

// KORVANE_SAFE_INSETS "left,top,right,bottom": all four numbers or nothing.
void read_safe_insets(HostWindow::Backend& b) {
    const char* text = platform::env_raw("KORVANE_SAFE_INSETS");
    int v[4];
    char tail;
    if (text == nullptr || std::sscanf(text, "%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return;
    b.safe_insets.left = std::max(v[0], 0);
    b.safe_insets.top = std::max(v[1], 0);
    b.safe_insets.right = std::max(v[2], 0);
    b.safe_insets.bottom = std::max(v[3], 0);
}

// Drawable pixels per millimetre: KORVANE_TOUCH_DPI, else the display's
// diagonal DPI, else 96; a density below 40 dpi is not believed.
float read_density(SDL_Window* window) {
    constexpr float kMinDpi = 40.0f;
    if (const char* text = platform::env_raw("KORVANE_TOUCH_DPI")) {
        const float dpi = std::strtof(text, nullptr);
        if (dpi >= kMinDpi) return dpi / 25.4f;
    }
    float ddpi = 0.0f;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && host_display_dpi(display, &ddpi) && ddpi >= kMinDpi) return ddpi / 25.4f;
    return kDefaultPxPerMm;
}

// Whether `r`, an accelerated renderer made where no renderer was named, is
// OpenGL drawn by Mesa's software rasteriser (llvmpipe, softpipe, swrast: a
// machine without a graphics card, a virtual X server) on X11. There SDL's
// software renderer, writing the window's pixels straight to the X server,
// shows the same picture (at whole-number scales pixel for pixel, the frame
// enlarged on upload) for a fraction of the processor time: the rasteriser
// runs a shader for every pixel of the window and copies its buffer out at
// every swap, where the software renderer copies rows. Then the renderer is
// left aside (the log says so); SDL_RENDER_DRIVER=opengl keeps it.
bool in_place_of_software_gl(SDL_Renderer* r) {
    if (platform::env_raw("SDL_RENDER_DRIVER") != nullptr) return false;
    const char* video = SDL_GetCurrentVideoDriver();
    if (video == nullptr || std::strcmp(video, "x11") != 0) return false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0) {
        return false;
    }
    using GetString = const GLubyte*(APIENTRY*)(GLenum);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr || SDL_GL_GetCurrentContext() == nullptr) return false;
    const char* name = reinterpret_cast<const char*>(get_string(GL_RENDERER));
    if (name == nullptr) return false;
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
        if (std::strstr(name, software) == nullptr) continue;
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                    "OpenGL is drawn in software (%s); the software renderer draws instead\n", name);
        return true;
    }
    return false;
}

// Accelerated (synchronised only when asked for; software OpenGL left aside
// when not), else software.
SDL_Renderer* create_renderer(SDL_Window* window) {
    if (platform::env_switch("KORVANE_VSYNC") && !platform::env_switch("KORVANE_NO_VSYNC")) {
        if (SDL_Renderer* r =
                SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC)) {
            return r;
        }
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "synchronized renderer unavailable; falling back to unsynchronized "
                                    "presentation: %s\n",
                                    SDL_GetError());
    }
    // A renderer of `flags`, presenting unsynchronised; null when none is had.
    const auto unsynced = [window](Uint32 flags) {
        SDL_Renderer* r = SDL_CreateRenderer(window, -1, flags);
        if (r != nullptr) SDL_RenderSetVSync(r, 0);
        return r;
    };
    if (SDL_Renderer* r = unsynced(SDL_RENDERER_ACCELERATED)) {
        if (!in_place_of_software_gl(r)) return r;
        SDL_DestroyRenderer(r);
        // The window's pixels go to the X server as they are, not through a
        // texture of yet another OpenGL renderer.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Renderer* soft = unsynced(SDL_RENDERER_SOFTWARE)) return soft;
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "software renderer failed: %s; back to OpenGL\n", SDL_GetError());
        if (SDL_Renderer* again = unsynced(SDL_RENDERER_ACCELERATED)) return again;
    }
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                "accelerated renderer failed: %s\n", SDL_GetError());
    return unsynced(SDL_RENDERER_SOFTWARE);
}

// ARGB8888, else ABGR8888, else RGB24, as the renderer lists them.
Uint32 choose_upload_format(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return SDL_PIXELFORMAT_RGB24;
    const Uint32* begin = info.texture_formats;
    const Uint32* end = begin + info.num_texture_formats;
    for (Uint32 wanted : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888}) {
        if (std::find(begin, end, wanted) != end) return wanted;
    }
    return SDL_PIXELFORMAT_RGB24;
}

SDL_Texture* create_frame_texture(HostWindow::Backend& b, i32 w, i32 h) {
    SDL_Texture* t = SDL_CreateTexture(b.renderer, b.upload_format, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (t == nullptr) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    apply_texture_scale_mode(b, t);
    return t;
}

const char* scaler_name(const HostWindow::Backend& b) {
    return b.sharp_filter ? "sharp" : b.linear_filter ? "linear" : "nearest";
}

// Other parts of the window hook into open and close through their own
// headers: the audio output (host_audio.h), the input (host_input.h) and the
// present cadence (present_health.h).

// Releases what open made so far, newest first.
void destroy_sdl_objects(HostWindow::Backend& b) {
    b.hd_renderer.reset();  // its target belongs to the renderer
    destroy_present_targets(b);
    if (b.frame_texture) SDL_DestroyTexture(b.frame_texture);
    if (b.renderer) SDL_DestroyRenderer(b.renderer);
    if (b.window) SDL_DestroyWindow(b.window);
    b.frame_texture = nullptr;
    b.renderer = nullptr;
    b.window = nullptr;
}

void init_subsystems_for_window() {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
    }
    constexpr Uint32 kInput = SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR;
    if (SDL_WasInit(kInput) != kInput) {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
        if (SDL_InitSubSystem(kInput) != 0) {
            korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow,
                                        korvane::platform::LogLevel::kError, "SDL controller/sensor init failed: %s\n",
                                        SDL_GetError());
        }
    }
}

// Where nothing answers SDL's full-screen request (an X display without a
// window manager), the window covers its display itself, without a border,
// and goes back to its windowed place and size afterwards. False when the
// display's bounds are not known.
bool place_fullscreen(HostWindow::Backend& b, bool on) {
    if (!on) {
        SDL_SetWindowSize(b.window, b.windowed_place.w, b.windowed_place.h);
        SDL_SetWindowPosition(b.window, b.windowed_place.x, b.windowed_place.y);
        SDL_SetWindowBordered(b.window, SDL_TRUE);
        b.placed_fullscreen = false;
        return true;
    }
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(b.window), 0), &bounds) != 0) return false;
    if (!b.placed_fullscreen) {
        SDL_GetWindowPosition(b.window, &b.windowed_place.x, &b.windowed_place.y);
        SDL_GetWindowSize(b.window, &b.windowed_place.w, &b.windowed_place.h);
    }
    SDL_SetWindowBordered(b.window, SDL_FALSE);
    SDL_SetWindowPosition(b.window, bounds.x, bounds.y);
    SDL_SetWindowSize(b.window, bounds.w, bounds.h);
    b.placed_fullscreen = true;
    return true;
}

}  // namespace

void apply_logical_size(HostWindow::Backend& b) {
    if (!b.non_native_view && !b.resize_driven_view && !b.integer_scale && !b.sharp_filter) {
        SDL_RenderSetLogicalSize(b.renderer, b.view_width, b.view_height);
    } else {
        SDL_RenderSetLogicalSize(b.renderer, 0, 0);
        SDL_RenderSetViewport(b.renderer, nullptr);
    }
}

void apply_texture_scale_mode(HostWindow::Backend& b, SDL_Texture* texture) {
    if (texture == nullptr) return;
    const bool linear = b.linear_filter && !b.integer_scale;
    SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

void destroy_present_targets(HostWindow::Backend& b) {
    for (SDL_Texture*& t : b.side_bar_targets) {
        if (t) SDL_DestroyTexture(t);
        t = nullptr;
    }
    if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
    b.sharp_target = nullptr;
    b.sharp_target_w = 0;
    b.sharp_target_h = 0;
    if (b.enlarged_texture) SDL_DestroyTexture(b.enlarged_texture);
    b.enlarged_texture = nullptr;
    b.enlarged_w = 0;
    b.enlarged_h = 0;
    b.enlarged_source.clear();
    if (b.glow_texture) SDL_DestroyTexture(b.glow_texture);
    b.glow_texture = nullptr;
    b.glow_w = 0;
    b.glow_h = 0;
}

runtime::UploadPixelOrder upload_order(Uint32 format) {
    if (format == SDL_PIXELFORMAT_ARGB8888) return runtime::UploadPixelOrder::Argb8888;
    if (format == SDL_PIXELFORMAT_ABGR8888) return runtime::UploadPixelOrder::Abgr8888;
    return runtime::UploadPixelOrder::None;
}

void size_lut_output(HostWindow::Backend& b, i32 w, i32 h) {
    if (b.color_lut && !b.color_lut->identity) b.lut_output.resize(static_cast<size_t>(w) * h * 3);
}

HostWindow::HostWindow() = default;

HostWindow::~HostWindow() { close(); }

bool HostWindow::open(i32 scale, i32 view_width, i32 view_height, const char* title, const char* screen_name,
                      bool linear_filter, bool sharp_filter, bool resize_driven_view, bool resizable) {
    if (is_open()) return true;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !platform::init_video(SDL_INIT_VIDEO)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
        return false;
    }
    init_subsystems_for_window();

    auto b = std::make_unique<Backend>();
    b->view_width = view_width < 1 ? 240 : view_width;
    b->view_height = view_height < 1 ? 160 : view_height;
    b->non_native_view = !is_native_view(b->view_width, b->view_height);
    b->resize_driven_view = resize_driven_view;
    b->resizable = resizable;
    b->window_scale = std::clamp(scale, 1, 8);
    b->title = title ? title : "korvane";
    b->linear_filter = linear_filter && !sharp_filter;
    b->sharp_filter = sharp_filter;
    read_safe_insets(*b);
    if (platform::env_switch("KORVANE_TOUCH_CONTROLS")) b->touch_controls = b->pad_visible = true;
    fill_input_defaults(*b);

    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear_filter ? "linear" : "nearest");
    Uint32 flags = platform::env_switch("KORVANE_WINDOW_HIDDEN") ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (b->non_native_view || b->resize_driven_view || b->resizable) flags |= SDL_WINDOW_RESIZABLE;
    b->window = SDL_CreateWindow(b->title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 b->view_width * b->window_scale, b->view_height * b->window_scale, flags);
    if (b->window == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    platform::set_window_title(b->window, b->title.c_str());  // the UTF-8 name as well
    b->px_per_mm = read_density(b->window);

    b->renderer = create_renderer(b->window);
    if (b->renderer == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "SDL_CreateRenderer failed: %s\n", SDL_GetError());
        destroy_sdl_objects(*b);
        return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(b->renderer, &info);
    b->software_renderer = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "renderer=%s flags=0x%08x vsync=%s%s scaler=%s\n", info.name ? info.name : "unknown",
                                info.flags, (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no",
                                b->resize_driven_view ? " (adaptive)" : "", scaler_name(*b));
    log_display_mode(*b, "open");
    start_present_cadence(*b);

    if (b->non_native_view || b->resize_driven_view || b->sharp_filter) {
        SDL_SetRenderDrawColor(b->renderer, 0, 0, 0, 255);
    } else {
        SDL_RenderSetLogicalSize(b->renderer, b->view_width, b->view_height);
    }

    b->upload_format = choose_upload_format(b->renderer);
    b->frame_texture = create_frame_texture(*b, b->view_width, b->view_height);
    if (b->frame_texture == nullptr && b->upload_format != SDL_PIXELFORMAT_RGB24) {
        b->upload_format = SDL_PIXELFORMAT_RGB24;
        b->frame_texture = create_frame_texture(*b, b->view_width, b->view_height);
    }
    if (b->frame_texture == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "SDL_CreateTexture failed: %s\n", SDL_GetError());
        destroy_sdl_objects(*b);
        return false;
    }
    const Uint32 window_flags = SDL_GetWindowFlags(b->window);
    korvane::platform::log_line(
        korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
        "upload_format=%s packing=%u hidden=%u focused=%u\n", SDL_GetPixelFormatName(b->upload_format),
        b->upload_format != SDL_PIXELFORMAT_RGB24 ? 1u : 0u, (window_flags & SDL_WINDOW_HIDDEN) ? 1u : 0u,
        (window_flags & SDL_WINDOW_INPUT_FOCUS) ? 1u : 0u);

    if (!runtime_imgui_init(*b)) {
        destroy_sdl_objects(*b);
        return false;
    }
    open_controllers(*b);
    open_audio(*b);

    const runtime::ColorSettings colors = runtime::resolve_color_settings(screen_name);
    b->color_lut = std::make_unique<runtime::ColorLut>(colors, upload_order(b->upload_format));
    b->screen_kind = static_cast<i32>(colors.kind);
    size_lut_output(*b, b->view_width, b->view_height);

    backend_ = std::move(b);
    open_ = true;
    g_haptic_window = this;
    return true;
}

void HostWindow::close() {
    if (!backend_) {
        open_ = false;
        return;
    }
    Backend& b = *backend_;
    finish_present_cadence(b);
    close_audio_device(b);
    log_session_health(&b, "exit");
    release_audio(b);
    close_controllers(b);
    if (g_haptic_window == this) g_haptic_window = nullptr;
    if (b.imgui_ready) {
        ImGui::SetCurrentContext(b.imgui_context);
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(b.imgui_context);
        b.imgui_context = nullptr;
        b.imgui_ready = false;
    }
    destroy_sdl_objects(b);
    backend_.reset();
    open_ = false;
}

void HostWindow::set_title(const char* text) {
    if (!is_open() || text == nullptr) return;
    backend_->title = text;
    platform::set_window_title(backend_->window, text);
}

bool HostWindow::set_surface_size(i32 w, i32 h) {
    if (!is_open() || w <= 0 || h <= 0) return false;
    Backend& b = *backend_;
    if (w == b.view_width && h == b.view_height) return true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, b.linear_filter ? "linear" : "nearest");
    SDL_Texture* texture = create_frame_texture(b, w, h);
    if (texture == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "dynamic SDL_CreateTexture failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_DestroyTexture(b.frame_texture);
    destroy_present_targets(b);
    b.frame_texture = texture;
    b.view_width = w;
    b.view_height = h;
    b.texture_w = 0;
    b.texture_h = 0;
    b.non_native_view = !is_native_view(w, h);
    apply_logical_size(b);
    const bool laid_out = b.non_native_view || b.resize_driven_view || b.integer_scale || b.sharp_filter;
    SDL_SetWindowResizable(b.window, (laid_out || b.resizable) ? SDL_TRUE : SDL_FALSE);
    size_lut_output(b, w, h);
    return true;
}

bool HostWindow::drawable_size(int* w, int* h) {
    if (!is_open() || w == nullptr || h == nullptr) return false;
    // Read once per process: a forced drawable stays for every window.
    static const struct Forced {
        int w = 0, h = 0;
        Forced() {
            const char* text = platform::env_raw("KORVANE_FORCE_DRAWABLE");
            char tail;
            if (text && std::sscanf(text, "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0) return;
            w = h = 0;
        }
    } forced;
    if (forced.w > 0) {
        *w = forced.w;
        *h = forced.h;
        return true;
    }
    SDL_GetWindowSize(backend_->window, w, h);
    if (*w > 0 && *h > 0) return true;
    return SDL_GetRendererOutputSize(backend_->renderer, w, h) == 0 && *w > 0 && *h > 0;
}

void HostWindow::set_fullscreen(i32 mode) {
    if (!is_open()) return;
    Backend& b = *backend_;
    mode = std::clamp(mode, 0, 2);
    if (mode == b.fullscreen_mode) return;
    static constexpr Uint32 kFlags[] = {0, SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN};
    static constexpr const char* kNames[] = {"windowed", "fullscreen-borderless", "fullscreen-exclusive"};
    if (b.placed_fullscreen || (mode != 0 && !platform::desktop_handles_fullscreen(b.window))) {
        if (!place_fullscreen(b, mode != 0)) return;
    } else if (SDL_SetWindowFullscreen(b.window, kFlags[mode]) != 0) {
        return;
    }
    b.fullscreen_mode = mode;
    log_display_mode(b, kNames[mode]);
}

i32 HostWindow::fullscreen() const { return is_open() ? backend_->fullscreen_mode : 0; }

void HostWindow::adjust_scale(i32 delta) {
    if (!is_open() || backend_->fullscreen_mode != 0) return;
    Backend& b = *backend_;
    const i32 scale = std::clamp(b.window_scale + delta, 1, 8);
    if (scale == b.window_scale) return;
    b.window_scale = scale;
    SDL_SetWindowSize(b.window, b.view_width * scale, b.view_height * scale);
    const int display = std::max(SDL_GetWindowDisplayIndex(b.window), 0);
    SDL_SetWindowPosition(b.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

i32 HostWindow::window_scale() const { return is_open() ? backend_->window_scale : 1; }

void HostWindow::set_resize_driven_view(bool on) {
    if (!is_open()) return;
    Backend& b = *backend_;
    b.resize_driven_view = on;
    apply_logical_size(b);
    const bool follows_window = b.non_native_view || on;
    SDL_SetWindowResizable(b.window, (follows_window || b.resizable) ? SDL_TRUE : SDL_FALSE);
}

void HostWindow::set_view_margins(u32 left, u32 right, u32 top, u32 bottom) {
    if (!is_open()) return;
    backend_->view_margins = {left, right, top, bottom};
}

void HostWindow::set_host_overlay(void (*hook)(HostOverlay*)) {
    if (is_open()) backend_->host_overlay = hook;
}

float HostWindow::px_per_mm() const { return is_open() ? backend_->px_per_mm : kDefaultPxPerMm; }

void HostWindow::safe_insets(i32* left, i32* top, i32* right, i32* bottom) const {
    const Backend empty;
    const Backend& b = is_open() ? *backend_ : empty;
    *left = b.safe_insets.left;
    *top = b.safe_insets.top;
    *right = b.safe_insets.right;
    *bottom = b.safe_insets.bottom;
}

void HostWindow::set_presentation_anchor_top(bool on) {
    if (is_open()) backend_->anchor_top = on;
}

void HostWindow::set_fps_readout(bool on) {
    if (!is_open() || backend_->fps_readout == on) return;
    Backend& b = *backend_;
    b.fps_readout = on;
    b.fps_frames = 0;
    b.fps_window_start_ms = 0;
    b.fps_value = 0.0;
    if (!on) platform::set_window_title(b.window, b.title.c_str());
}

bool HostWindow::fps_readout() const { return is_open() && backend_->fps_readout; }

void HostWindow::set_runtime_ui(RecompRuntimeUi* ui) {
    if (is_open()) backend_->runtime_ui = ui;
}

bool HostWindow::readback_hd(std::vector<u8>& rgb, u32& width, u32& height) {
    if (!is_open() || !backend_->hd_renderer) {
        rgb.clear();
        return false;
    }
    return backend_->hd_renderer->readback(rgb, width, height);
}

}  // namespace korvane
