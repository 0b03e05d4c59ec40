// The window's private state record, shared by the units of the window and
// nothing else.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/audio/resample_bridge.h"
#include "src/runtime/host/color_lut.h"
#include "src/runtime/host/hd_gpu_renderer.h"
#include "src/runtime/host/host_audio.h"
#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/hqx_filter.h"
#include "src/runtime/host/present_health.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/touch_pad.h"

struct ImGuiContext;

namespace korvane {

struct HostWindow::Backend {
    Hq2xFilter hq2x;

    // Window, renderer and frame texture.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame_texture = nullptr;
    Uint32 upload_format = SDL_PIXELFORMAT_RGB24;
    ImGuiContext* imgui_context = nullptr;
    bool imgui_ready = false;
    // The sizes the menu fonts are rasterized at (body and bold, title), in
    // drawable pixels; 0 before the menu first fitted them.
    float menu_font_px = 0.0f, menu_title_font_px = 0.0f;
    i32 view_width = 240;
    i32 view_height = 160;
    bool non_native_view = false;
    bool resize_driven_view = false;
    bool resizable = false;
    i32 window_scale = 1;
    i32 fullscreen_mode = 0;
    // Full screen laid by the window itself (where nothing answers SDL's
    // request), and the windowed place it goes back to.
    bool placed_fullscreen = false;
    SDL_Rect windowed_place{};
    std::string title;
    float px_per_mm = 3.7795277f;
    struct {
        i32 left = 0, top = 0, right = 0, bottom = 0;
    } safe_insets;
    struct {
        u32 left = 0, right = 0, top = 0, bottom = 0;
    } view_margins;
    void (*host_overlay)(HostOverlay*) = nullptr;
    bool anchor_top = false;
    bool fps_readout = false;
    double fps_value = 0.0;
    u32 fps_frames = 0;
    u32 fps_window_start_ms = 0;

    // Presentation targets and buffers, filled by the presentation pipeline.
    // Buffers keep their storage between frames.
    SDL_Texture* side_bar_targets[2] = {nullptr, nullptr};  // glow: 60 x 40, 15 x 10
    SDL_Texture* sharp_target = nullptr;
    i32 sharp_target_w = 0, sharp_target_h = 0;
    // The frame already enlarged to the size it is shown at, for a renderer
    // that scales on the processor (see upload_frame_enlarged).
    SDL_Texture* enlarged_texture = nullptr;
    i32 enlarged_w = 0, enlarged_h = 0;
    // The frame the enlarged texture holds, w x h RGB, so that only the rows
    // that changed are packed again; empty when it holds no known frame.
    std::vector<u8> enlarged_source;
    i32 enlarged_source_w = 0, enlarged_source_h = 0;
    // The side bars' glow painted on the processor, the drawable's size.
    SDL_Texture* glow_texture = nullptr;
    i32 glow_w = 0, glow_h = 0;
    bool software_renderer = false;
    bool sharp_fallback_logged = false;  // cleared when a target is made
    bool glow_fallback_logged = false;
    i32 texture_w = 0, texture_h = 0;  // last frame size the texture was checked for; 0 forces a check
    std::vector<u8> lut_output;        // the frame through the colour table, for an RGB24 texture
    std::vector<u8> ghost_previous;    // the previous raw frame, for LCD ghosting
    std::vector<u8> ghost_blend;
    std::vector<u8> downsample_pixels;  // the frame reduced to a smaller texture
    std::vector<u32> upload_pixels;     // the frame packed for a 32-bit texture
    std::vector<SDL_Rect> shade_rects;  // scanline and grid bands of one frame
    // The last layout: drawable size, the picture's rectangle and its factor.
    i32 last_drawable_width = 0, last_drawable_height = 0;
    i32 layout_x = 0, layout_y = 0, layout_width = 0, layout_height = 0;
    i32 layout_scale = 0;
    SessionHealth health;
    PresentCadence cadence;

    // Touch settings (KORVANE_TOUCH_CONTROLS sets the first two) and the
    // attached settings menu, not owned. `pad_visible` is the user's choice;
    // the pad shows only while touch controls are on as well.
    bool touch_controls = false;
    bool pad_visible = false;
    bool pad_visible_saved = false;  // the choice is stored and written back
    bool toggle_custom = false;      // toggle_x/y hold a position, written back
    float toggle_x = 0.0f, toggle_y = 0.0f;  // toggle centre, fractions of the safe area
    std::string touch_config_dir;            // folder of config.ini; empty: nothing saved
    bool touch_policy = false;
    u32 touch_claims = 0;
    bool touch_emulation = false;
    RecompRuntimeUi* runtime_ui = nullptr;

    // Fingers tracked for the touch pad, and the fingers that opened the
    // settings menu: their count and, once they lifted, until when (SDL
    // ticks) touch and mouse events are still swallowed (0: not armed).
    TouchSlot touch_slots[kTouchSlots];
    int menu_touch_hold = 0;
    u32 menu_touch_until = 0;

    std::unique_ptr<runtime::ColorLut> color_lut;
    // The GPU compositor of deferred high-resolution frames: nothing creates
    // it yet, and what reaches it does nothing while it is null.
    std::unique_ptr<HdGpuRenderer> hd_renderer;

    // Presentation settings.
    bool linear_filter = false;
    bool integer_scale = false;
    bool scanlines = false;
    i32 scanline_strength = 35;
    bool sharp_filter = false;
    i32 screen_kind = 0;
    bool lcd_grid = false;
    i32 lcd_grid_strength = 40;
    bool lcd_ghosting = false;
    bool pause_unfocused = true;
    bool fast_boot = true;
    i32 ambient_bars_setting = -1;  // -1: nothing stored
    bool ambient_bars_default = false;
    std::string settings_path;

    // Audio output (host_audio.cpp). The callback reads the bridge and its
    // ready flag on SDL's audio thread, always under audio_mutex.
    SDL_AudioDeviceID audio_device = 0;  // 0: no device
    bool direct_queue = false;
    bool direct_started = false;  // direct-queue playback running
    i32 device_rate = 65536;      // direct mode: the device's rate
    rab_bridge audio_bridge{};
    bool audio_bridge_ready = false;
    SDL_mutex* audio_mutex = nullptr;
    StereoAudioStream direct_stream;
    std::vector<i16> converted;  // direct mode: samples to queue in this push
    std::vector<i16> volume_scratch;
    std::vector<i16> mono_scratch;
    i32 volume = 100;  // percent
    u64 direct_pushes = 0, direct_frames = 0;
    double direct_seconds = 0.0;
    u64 direct_underruns = 0;
    u64 probe_samples = 0, probe_nonzero = 0;
    long double probe_sum_squares = 0.0L;
    i32 probe_peak = 0;
    u32 probe_min_queue = 0xFFFFFFFFu, probe_max_queue = 0;

    // The stored enhanced-audio choice ([Audio] enhanced in config.ini).
    bool audio_enhanced = false;
    bool audio_enhanced_saved = false;

    // Keyboard bindings, hotkeys, the game controller, gyro and haptics.
    HostInputState input;

    // Event pump state: the menu input held on the controller D-pad or left
    // stick (2..5, -1 none) with its press and last repeat (SDL ticks), which
    // stick directions are past the menu threshold (-1, 0, +1), the
    // Start+Back chord that toggled the menu, the assist rewind input and the
    // background period already reported.
    i32 held_menu_input = -1;
    u32 menu_input_pressed_ms = 0;
    u32 menu_input_repeat_ms = 0;
    i32 stick_x_state = 0;
    i32 stick_y_state = 0;
    bool menu_combo_latched = false;
    bool rewind_held = false;
    u32 rewind_next_ms = 0;
    bool background_reported = false;
};

// Native views are 240 x 160; anything else is laid out by the pipeline.
inline bool is_native_view(i32 w, i32 h) { return w == 240 && h == 160; }

// The renderer's logical size follows the view exactly when the view is
// native, not resize-driven, and neither integer scaling nor the sharp scaler
// is on; otherwise it is cleared and the viewport reset.
void apply_logical_size(HostWindow::Backend& b);
// Linear only with linear filtering on and integer scaling off.
void apply_texture_scale_mode(HostWindow::Backend& b, SDL_Texture* texture);
// Destroys the side-bar and sharp-scaler targets and the enlarged frame
// texture, and forgets their sizes.
void destroy_present_targets(HostWindow::Backend& b);
// Packed upload order of the window's texture format.
runtime::UploadPixelOrder upload_order(Uint32 format);
// Sizes the LUT output buffer for w x h RGB pixels when the LUT corrects.
void size_lut_output(HostWindow::Backend& b, i32 w, i32 h);

// Sets up Dear ImGui for the window (context, style, fonts, both back-ends);
// false after printing why, with the context destroyed again.
bool runtime_imgui_init(HostWindow::Backend& b);
// Rasterizes the menu fonts again when the menu draws its body text at
// `body_px` or its title at `title_px` drawable pixels and they were made for
// other sizes. Between ImGui frames only.
void runtime_imgui_fit_fonts(HostWindow::Backend& b, float body_px, float title_px);

// Writes the touch and audio choices to config.ini; true when written.
bool save_touch_config(const HostWindow::Backend* b);

// What the window asks of the host: the folder the menu fonts are read from
// (ending in '/'), and the diagonal DPI of a display (false when unknown).
std::string host_font_dir();
bool host_display_dpi(int display_index, float* ddpi);

struct HostWindowSeams {
    std::string (*font_dir)();
    bool (*display_dpi)(int display_index, float* ddpi);
};

// Replaces both for the whole process (a test program points them
// elsewhere); null restores SDL's. The table must outlive its installation.
void set_host_window_seams(const HostWindowSeams* seams);

}  // namespace korvane
