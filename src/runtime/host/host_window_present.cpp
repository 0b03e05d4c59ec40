// The presentation pipeline: one finished guest frame through LCD ghosting,
// HQx, the texture check, colour correction while it is packed for upload,
// the layout, the side bars, the picture (plain, linear or the sharp scaler),
// scanlines or the LCD grid and the overlay pass, then onto the screen.
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "src/platform/window_manager.h"
#include "src/runtime/host/frame_upload.h"
#include "src/runtime/host/glow_bands.h"
#include "src/runtime/host/host_chrome.h"
#include "src/runtime/host/host_overlay_surfaces.h"
#include "src/runtime/host/host_present_seams.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/host/present_layout.h"
#include "src/runtime/host/runtime_ui_imgui_layout.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/host/touch_pad.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

using Backend = HostWindow::Backend;

// A frame on its way through the pipeline: RGB, 3 bytes a pixel.
struct Frame {
    const u8* rgb;
    i32 w, h;
    size_t bytes() const { return static_cast<size_t>(w) * static_cast<size_t>(h) * 3; }
};

// Plain side bars show this very dark blue, not pure black.
constexpr SDL_Color kClearColor{7, 11, 20, 255};
constexpr i32 kGlowSmall[2] = {60, 40};
constexpr i32 kGlowTiny[2] = {15, 10};
constexpr u8 kGlowShade = 150;

i32 halved(i32 v) { return std::max(1, v / 2); }

// Each byte the rounded mean of this frame and the previous raw one; a frame
// of another size is shown as it is and becomes the previous one.
Frame apply_ghosting(Backend& b, Frame f) {
    if (!b.lcd_ghosting) return f;
    const size_t n = f.bytes();
    if (b.ghost_previous.size() != n) {
        b.ghost_previous.assign(f.rgb, f.rgb + n);
        return f;
    }
    b.ghost_blend.resize(n);
    u8* previous = b.ghost_previous.data();
    u8* out = b.ghost_blend.data();
    for (size_t i = 0; i < n; ++i) {
        const u8 current = f.rgb[i];
        out[i] = static_cast<u8>((previous[i] + current + 1) / 2);
        previous[i] = current;
    }
    return {out, f.w, f.h};
}

Frame apply_hqx(Backend& b, Frame f) {
    const u32 s = hqx_scale();
    if (s == 0) return f;
    const u8* scaled = b.hq2x.apply(f.rgb, static_cast<u32>(f.w), static_cast<u32>(f.h), s);
    if (scaled == nullptr) return f;
    return {scaled, f.w * static_cast<i32>(s), f.h * static_cast<i32>(s)};
}

void texture_size(SDL_Texture* t, i32* w, i32* h) {
    *w = *h = 0;
    SDL_QueryTexture(t, nullptr, nullptr, w, h);
}

// The largest size not above the renderer's limits, halving both sides
// together.
void fit_to_limits(const RendererLimits& limits, i32* w, i32* h) {
    const i32 max_w = limits.max_texture_width, max_h = limits.max_texture_height;
    auto too_wide = [&] { return max_w > 0 && max_w < *w; };
    auto too_high = [&] { return max_h > 0 && max_h < *h; };
    while ((too_wide() || too_high()) && (*w > 1 || *h > 1)) {
        *w = halved(*w);
        *h = halved(*h);
    }
}

// Makes the streaming texture fit a frame of w x h once per new frame size.
void check_texture(Backend& b, i32 w, i32 h) {
    if (w == b.texture_w && h == b.texture_h) return;
    i32 target_w = w, target_h = h;
    fit_to_limits(host_renderer_limits(b.renderer), &target_w, &target_h);
    i32 tw = 0, th = 0;
    texture_size(b.frame_texture, &tw, &th);
    while (tw != target_w || th != target_h) {
        SDL_Texture* t =
            host_create_texture(b.renderer, b.upload_format, SDL_TEXTUREACCESS_STREAMING, target_w, target_h);
        if (t != nullptr) {
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
            apply_texture_scale_mode(b, t);
            if (b.frame_texture) SDL_DestroyTexture(b.frame_texture);
            destroy_present_targets(b);
            b.frame_texture = t;
            tw = target_w;
            th = target_h;
            break;
        }
        if (target_w == 1 && target_h == 1) throw std::runtime_error("cannot allocate presentation texture");
        target_w = halved(target_w);
        target_h = halved(target_h);
    }
    b.texture_w = w;
    b.texture_h = h;
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "render surface logical=%dx%d internal=%ux%u upload=%dx%d\n", b.view_width,
                                b.view_height, static_cast<unsigned>(w), static_cast<unsigned>(h), tw, th);
}

// Nearest sampling down to the texture's size.
Frame downsample(Backend& b, Frame f, i32 tw, i32 th) {
    if (tw == f.w && th == f.h) return f;
    b.downsample_pixels.resize(static_cast<size_t>(tw) * static_cast<size_t>(th) * 3);
    u8* out = b.downsample_pixels.data();
    for (i32 y = 0; y < th; ++y) {
        const u8* row = f.rgb + static_cast<size_t>(static_cast<i64>(y) * f.h / th) * f.w * 3;
        for (i32 x = 0; x < tw; ++x, out += 3) {
            const u8* p = row + static_cast<size_t>(static_cast<i64>(x) * f.w / tw) * 3;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
    }
    return {b.downsample_pixels.data(), tw, th};
}

// Whether the picture goes into the computed rectangle; otherwise SDL's
// logical size letterboxes a native view.
bool picture_in_rect(const Backend& b) {
    return b.non_native_view || b.resize_driven_view || b.integer_scale || b.sharp_filter;
}

// Whether the opaque picture will overwrite every pixel of the output, so
// that clearing it first changes nothing: the rectangle (or, letterboxed by
// the logical size, the viewport at a whole-number scale) is the whole output.
bool picture_covers_output(const Backend& b, const SDL_Rect& rect) {
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(b.renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return false;
    if (picture_in_rect(b)) return rect.x == 0 && rect.y == 0 && rect.w == ow && rect.h == oh;
    SDL_Rect viewport{};
    SDL_RenderGetViewport(b.renderer, &viewport);
    float sx = 0.0f, sy = 0.0f;
    SDL_RenderGetScale(b.renderer, &sx, &sy);
    const i32 kx = ow / std::max(1, b.view_width), ky = oh / std::max(1, b.view_height);
    return viewport.x == 0 && viewport.y == 0 && viewport.w == b.view_width && viewport.h == b.view_height &&
           kx * b.view_width == ow && ky * b.view_height == oh && sx == static_cast<float>(kx) &&
           sy == static_cast<float>(ky);
}

void drawable_for_layout(const Backend& b, i32* w, i32* h) {
    if (b.resize_driven_view || SDL_GetRendererOutputSize(b.renderer, w, h) != 0) {
        SDL_GetWindowSize(b.window, w, h);
    }
}

void log_pad_layout(const Backend& b) {
    const PadLayout p = compute_pad_layout(&b);
    const auto& s = b.safe_insets;
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "pad insets=%d,%d,%d,%d dpad=%.0f,%.0f r=%.0f a=%.0f,%.0f b=%.0f,%.0f r=%.0f "
                                "select=%.0f,%.0f start=%.0f,%.0f\n",
                                s.left, s.top, s.right, s.bottom, p.dpad_x, p.dpad_y, p.dpad_half, p.a_x, p.a_y, p.b_x,
                                p.b_y, p.a_radius, p.select_rect.x + p.select_rect.w / 2,
                                p.select_rect.y + p.select_rect.h / 2, p.start_rect.x + p.start_rect.w / 2,
                                p.start_rect.y + p.start_rect.h / 2);
}

// Stores the layout; logs it (and the pad laid out on it) when it changed.
void record_layout(Backend& b, i32 dw, i32 dh, const PictureLayout& l) {
    const bool changed = dw != b.last_drawable_width || dh != b.last_drawable_height || l.x != b.layout_x ||
                         l.y != b.layout_y || l.width != b.layout_width || l.height != b.layout_height;
    if (changed) {
        int ow = 0, oh = 0, ww = 0, wh = 0;
        SDL_GetRendererOutputSize(b.renderer, &ow, &oh);
        SDL_GetWindowSize(b.window, &ww, &wh);
        SDL_Rect viewport{};
        SDL_RenderGetViewport(b.renderer, &viewport);
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                    "presentation drawable=%dx%d output=%dx%d window=%dx%d viewport=%d,%d %dx%d "
                                    "logical=%dx%d layout=%d,%d %dx%d\n",
                                    dw, dh, ow, oh, ww, wh, viewport.x, viewport.y, viewport.w, viewport.h,
                                    b.view_width, b.view_height, l.x, l.y, l.width, l.height);
        b.last_drawable_width = dw;
        b.last_drawable_height = dh;
    }
    b.layout_x = l.x;
    b.layout_y = l.y;
    b.layout_width = l.width;
    b.layout_height = l.height;
    b.layout_scale = l.scale;
    if (changed && b.touch_controls) log_pad_layout(b);
}

bool touch_active(const Backend& b) { return b.touch_controls || b.touch_policy || b.touch_emulation; }

void hand_touch_geometry(const Backend& b) {
    TouchPresentation p;
    p.drawable_width = b.last_drawable_width;
    p.drawable_height = b.last_drawable_height;
    p.layout_x = b.layout_x;
    p.layout_y = b.layout_y;
    p.layout_width = b.layout_width;
    p.layout_height = b.layout_height;
    p.layout_scale = b.layout_scale;
    p.view_width = b.view_width;
    p.view_height = b.view_height;
    p.margins[0] = b.view_margins.left;
    p.margins[1] = b.view_margins.right;
    p.margins[2] = b.view_margins.top;
    p.margins[3] = b.view_margins.bottom;
    p.px_per_mm = b.px_per_mm;
    p.safe_insets[0] = b.safe_insets.left;
    p.safe_insets[1] = b.safe_insets.top;
    p.safe_insets[2] = b.safe_insets.right;
    p.safe_insets[3] = b.safe_insets.bottom;
    TouchHub::instance().set_presentation(p);
}

SDL_Texture* create_target(Backend& b, Uint32 format, i32 w, i32 h) {
    SDL_Texture* t = host_create_texture(b.renderer, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (t != nullptr) SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

// Clears the logical size while raw drawable pixels are drawn, and puts it
// back afterwards.
struct RawDrawablePixels {
    explicit RawDrawablePixels(SDL_Renderer* r) : renderer(r) {
        SDL_RenderGetLogicalSize(renderer, &w, &h);
        SDL_RenderSetLogicalSize(renderer, 0, 0);
        SDL_RenderSetViewport(renderer, nullptr);
    }
    ~RawDrawablePixels() {
        if (w > 0 && h > 0) SDL_RenderSetLogicalSize(renderer, w, h);
    }
    RawDrawablePixels(const RawDrawablePixels&) = delete;
    RawDrawablePixels& operator=(const RawDrawablePixels&) = delete;
    SDL_Renderer* renderer;
    int w = 0, h = 0;
};

Uint32 enlarged_format(const Backend& b);

// The output pixels the picture will certainly cover: its rectangle, or,
// letterboxed by the logical size (whose viewport SDL rounds its own way),
// the layout's rectangle two pixels in from each side.
GlowRect picture_cover(const Backend& b, const SDL_Rect& rect) {
    if (picture_in_rect(b)) return {rect.x, rect.y, rect.w, rect.h};
    constexpr i32 kMargin = 2;
    return {rect.x + kMargin, rect.y + kMargin, rect.w - 2 * kMargin, rect.h - 2 * kMargin};
}

// The glow's stretch and shade on the processor (see glow_bands.h), into a
// streaming texture of the drawable's size in the window's own format, of
// which only the bands outside the picture are painted and copied. False
// when it cannot be done so.
bool paint_glow(Backend& b, SDL_Texture* tiny, const SDL_Rect& glow, i32 dw, i32 dh, const GlowRect& covered) {
    if (b.upload_format == SDL_PIXELFORMAT_RGB24) return false;
    SDL_Renderer* r = b.renderer;
    u32 pixels[kGlowTiny[0] * kGlowTiny[1]];
    SDL_SetRenderTarget(r, tiny);
    const bool read = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, kGlowTiny[0] * 4) == 0;
    SDL_SetRenderTarget(r, nullptr);
    SDL_RenderSetViewport(r, nullptr);
    if (!read) return false;
    if (b.glow_texture == nullptr || b.glow_w != dw || b.glow_h != dh) {
        if (b.glow_texture != nullptr) SDL_DestroyTexture(b.glow_texture);
        b.glow_texture = host_create_texture(r, enlarged_format(b), SDL_TEXTUREACCESS_STREAMING, dw, dh);
        b.glow_w = b.glow_texture ? dw : 0;
        b.glow_h = b.glow_texture ? dh : 0;
        if (b.glow_texture == nullptr) return false;
        SDL_SetTextureBlendMode(b.glow_texture, SDL_BLENDMODE_NONE);
    }
    const bool bgr = b.upload_format == SDL_PIXELFORMAT_ABGR8888;
    const GlowRect area{glow.x, glow.y, glow.w, glow.h};
    for (const GlowRect& band : glow_bands(dw, dh, covered)) {
        const SDL_Rect place{band.x, band.y, band.w, band.h};
        void* locked = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(b.glow_texture, &place, &locked, &pitch) != 0) return false;
        paint_glow_band(pixels, kGlowTiny[0], kGlowTiny[1], area, band, static_cast<u8>(255 - kGlowShade), bgr,
                        static_cast<u8*>(locked), pitch);
        SDL_UnlockTexture(b.glow_texture);
        SDL_RenderCopy(r, b.glow_texture, &place, &place);
    }
    return true;
}

// The side bars: the picture shrunk through two tiny targets, stretched over
// the whole drawable with linear filtering as a blur, and shaded; where the
// renderer scales on the processor, only the bars are stretched and shaded,
// in one pass (`covered` is what the picture will cover).
void draw_glow(Backend& b, i32 dw, i32 dh, const GlowRect& covered) {
    SDL_Texture*& small = b.side_bar_targets[0];
    SDL_Texture*& tiny = b.side_bar_targets[1];
    if (small == nullptr) small = create_target(b, SDL_PIXELFORMAT_ARGB8888, kGlowSmall[0], kGlowSmall[1]);
    if (tiny == nullptr) tiny = create_target(b, SDL_PIXELFORMAT_ARGB8888, kGlowTiny[0], kGlowTiny[1]);
    if (small == nullptr || tiny == nullptr) {
        if (!b.glow_fallback_logged) {
            korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow,
                                        korvane::platform::LogLevel::kError,
                                        "side-bar glow targets unavailable: %s; plain side bars\n", SDL_GetError());
            b.glow_fallback_logged = true;
        }
        return;
    }
    b.glow_fallback_logged = false;
    SDL_Renderer* r = b.renderer;
    RawDrawablePixels raw(r);
    SDL_ScaleMode frame_mode = SDL_ScaleModeNearest;
    SDL_GetTextureScaleMode(b.frame_texture, &frame_mode);
    SDL_SetTextureScaleMode(b.frame_texture, SDL_ScaleModeLinear);
    bool ok = SDL_SetRenderTarget(r, small) == 0 && SDL_RenderCopy(r, b.frame_texture, nullptr, nullptr) == 0;
    ok = ok && SDL_SetRenderTarget(r, tiny) == 0 && SDL_RenderCopy(r, small, nullptr, nullptr) == 0;
    SDL_SetRenderTarget(r, nullptr);
    SDL_SetTextureScaleMode(b.frame_texture, frame_mode);
    SDL_RenderSetViewport(r, nullptr);
    if (!ok) return;
    const float s = 1.08f * std::max(static_cast<float>(dh) / 10.0f, static_cast<float>(dw) / 15.0f);
    const i32 gw = static_cast<i32>(15.0f * s), gh = static_cast<i32>(10.0f * s);
    const SDL_Rect glow{(dw - gw) / 2, (dh - gh) / 2, gw, gh};
    if (b.software_renderer && paint_glow(b, tiny, glow, dw, dh, covered)) return;
    SDL_RenderCopy(r, tiny, nullptr, &glow);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, 0, 0, 0, kGlowShade);
    SDL_RenderFillRect(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
}

void draw_plain(Backend& b, SDL_Texture* picture, const SDL_Rect& rect) {
    SDL_SetRenderTarget(b.renderer, nullptr);
    SDL_RenderCopy(b.renderer, picture, nullptr, &rect);
}

// The sharp scaler: a whole-number nearest enlargement of the view, then one
// linear pass into the rectangle.
void draw_sharp(Backend& b, const SDL_Rect& rect) {
    const i32 vw = b.view_width, vh = b.view_height;
    const i32 k = std::min(rect.w / vw, rect.h / vh);
    if (k <= 1) return draw_plain(b, b.frame_texture, rect);
    const i32 tw = vw * k, th = vh * k;
    if (b.sharp_target == nullptr || b.sharp_target_w != tw || b.sharp_target_h != th) {
        const RendererLimits limits = host_renderer_limits(b.renderer);
        const bool too_big = (limits.max_texture_width > 0 && tw > limits.max_texture_width) ||
                             (limits.max_texture_height > 0 && th > limits.max_texture_height);
        destroy_present_targets(b);
        if (too_big) {
            if (!b.sharp_fallback_logged) {
                korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow,
                                            korvane::platform::LogLevel::kInfo,
                                            "sharp scaler target %dx%d exceeds renderer limit %dx%d; using nearest "
                                            "fallback\n",
                                            tw, th, limits.max_texture_width, limits.max_texture_height);
                b.sharp_fallback_logged = true;
            }
            return draw_plain(b, b.frame_texture, rect);
        }
        b.sharp_target = create_target(b, SDL_PIXELFORMAT_RGBA8888, tw, th);
        if (b.sharp_target == nullptr) {
            if (!b.sharp_fallback_logged) {
                korvane::platform::log_line(
                    korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                    "sharp scaler target creation failed: %s; using nearest fallback\n", SDL_GetError());
                b.sharp_fallback_logged = true;
            }
            return draw_plain(b, b.frame_texture, rect);
        }
        SDL_SetTextureBlendMode(b.sharp_target, SDL_BLENDMODE_NONE);
        b.sharp_target_w = tw;
        b.sharp_target_h = th;
        b.sharp_fallback_logged = false;
    }
    SDL_Renderer* r = b.renderer;
    if (SDL_SetRenderTarget(r, b.sharp_target) != 0 || SDL_RenderCopy(r, b.frame_texture, nullptr, nullptr) != 0) {
        return draw_plain(b, b.frame_texture, rect);
    }
    SDL_SetRenderTarget(r, nullptr);
    SDL_RenderCopy(r, b.sharp_target, nullptr, &rect);
}

// `picture` is the frame texture or the frame's enlarged copy.
void draw_picture(Backend& b, SDL_Texture* picture, Frame f, const SDL_Rect& rect, i32 layout_scale) {
    if (!picture_in_rect(b)) {
        SDL_RenderCopy(b.renderer, picture, nullptr, nullptr);
        return;
    }
    if (rect.w <= 0 || rect.h <= 0) return;
    const bool view_sized = f.w == b.view_width && f.h == b.view_height;
    if (b.sharp_filter && view_sized && layout_scale == 0) return draw_sharp(b, rect);
    draw_plain(b, picture, rect);
}

// The whole-number factors by which the picture enlarges a texture of w x h
// onto the output, when a copy of the frame enlarged by them shows the same
// pixels: a software renderer (which scales on the processor, where a graphics
// card would scale for free), nearest sampling, neither the sharp scaler nor
// the glow reading the frame texture, and a destination a whole multiple of w
// x h other than w x h itself. {0, 0} otherwise.
struct Enlargement {
    i32 kx = 0, ky = 0;
};

Enlargement whole_enlargement(const Backend& b, i32 w, i32 h, const SDL_Rect& rect, bool glow) {
    if (!b.software_renderer || b.upload_format == SDL_PIXELFORMAT_RGB24 || b.sharp_filter || glow) return {};
    if ((b.linear_filter && !b.integer_scale) || w <= 0 || h <= 0) return {};
    // Without a rectangle the picture fills the viewport, in logical units.
    SDL_Rect dest = rect;
    if (!picture_in_rect(b)) SDL_RenderGetViewport(b.renderer, &dest);
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(b.renderer, &sx, &sy);
    const float fw = static_cast<float>(dest.w) * sx, fh = static_cast<float>(dest.h) * sy;
    const i32 ow = static_cast<i32>(fw), oh = static_cast<i32>(fh);
    if (static_cast<float>(ow) != fw || static_cast<float>(oh) != fh) return {};
    if (ow <= 0 || oh <= 0 || ow % w != 0 || oh % h != 0 || (ow == w && oh == h)) return {};
    const RendererLimits limits = host_renderer_limits(b.renderer);
    if ((limits.max_texture_width > 0 && ow > limits.max_texture_width) ||
        (limits.max_texture_height > 0 && oh > limits.max_texture_height)) {
        return {};
    }
    return {ow / w, oh / h};
}

// The enlarged frame's format: the window's own where that is the upload
// format without its alpha byte (the packed pixels are then the same, and the
// renderer copies rows as they are instead of converting each pixel).
Uint32 enlarged_format(const Backend& b) {
    const Uint32 window = SDL_GetWindowPixelFormat(b.window);
    if ((b.upload_format == SDL_PIXELFORMAT_ARGB8888 && window == SDL_PIXELFORMAT_RGB888) ||
        (b.upload_format == SDL_PIXELFORMAT_ABGR8888 && window == SDL_PIXELFORMAT_BGR888)) {
        return window;
    }
    return b.upload_format;
}

// The streaming texture for the enlarged frame, made once per size; null
// when it cannot be made.
SDL_Texture* enlarged_texture(Backend& b, i32 w, i32 h) {
    if (b.enlarged_texture != nullptr && b.enlarged_w == w && b.enlarged_h == h) return b.enlarged_texture;
    if (b.enlarged_texture != nullptr) SDL_DestroyTexture(b.enlarged_texture);
    b.enlarged_source.clear();
    b.enlarged_texture = host_create_texture(b.renderer, enlarged_format(b), SDL_TEXTUREACCESS_STREAMING, w, h);
    b.enlarged_w = b.enlarged_texture ? w : 0;
    b.enlarged_h = b.enlarged_texture ? h : 0;
    if (b.enlarged_texture != nullptr) {
        SDL_SetTextureBlendMode(b.enlarged_texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(b.enlarged_texture, SDL_ScaleModeNearest);
    }
    return b.enlarged_texture;
}

// Uploads the frame and answers the texture that holds the picture: its copy
// enlarged to the destination's size where that gives the same pixels,
// otherwise the frame texture.
SDL_Texture* upload_picture(Backend& b, Frame f, const SDL_Rect& rect, bool glow) {
    const Enlargement e = whole_enlargement(b, f.w, f.h, rect, glow);
    if (e.kx > 0) {
        SDL_Texture* t = enlarged_texture(b, f.w * e.kx, f.h * e.ky);
        if (t != nullptr && upload_frame_enlarged(b, t, f.rgb, f.w, f.h, e.kx, e.ky)) return t;
    }
    upload_frame(b, f.rgb, f.w, f.h);
    return b.frame_texture;
}

// Fills the bands in black at `percent` opacity over raw drawable pixels.
void shade(Backend& b, i32 percent) {
    RawDrawablePixels raw(b.renderer);
    SDL_SetRenderDrawBlendMode(b.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(b.renderer, 0, 0, 0, static_cast<Uint8>(percent * 255 / 100));
    SDL_RenderFillRects(b.renderer, b.shade_rects.data(), static_cast<int>(b.shade_rects.size()));
    SDL_SetRenderDrawBlendMode(b.renderer, SDL_BLENDMODE_NONE);
}

// The lower half of every view line, whatever HQx did.
void draw_scanlines(Backend& b, const SDL_Rect& rect) {
    const i32 vh = b.view_height;
    b.shade_rects.clear();
    for (i32 j = 0; j < vh; ++j) {
        const i32 top = static_cast<i32>((2 * i64{j} + 1) * rect.h / (2 * i64{vh}));
        const i32 bottom = static_cast<i32>((i64{j} + 1) * rect.h / vh);
        b.shade_rects.push_back({rect.x, rect.y + top, rect.w, bottom - top});
    }
    shade(b, b.scanline_strength);
}

// Lines between the view's pixels, none at the picture's outer edges.
void draw_lcd_grid(Backend& b, const SDL_Rect& rect) {
    const i32 vw = b.view_width, vh = b.view_height;
    auto thickness = [](i32 cell) { return cell <= 7 ? 1 : cell / 4; };
    const i32 row_line = thickness(rect.h / vh), column_line = thickness(rect.w / vw);
    b.shade_rects.clear();
    for (i32 j = 1; j < vh; ++j) {
        b.shade_rects.push_back({rect.x, rect.y + static_cast<i32>(i64{j} * rect.h / vh), rect.w, row_line});
    }
    for (i32 j = 1; j < vw; ++j) {
        b.shade_rects.push_back({rect.x + static_cast<i32>(i64{j} * rect.w / vw), rect.y, column_line, rect.h});
    }
    shade(b, b.lcd_grid_strength);
}

bool present_menu_open(const Backend& b) { return b.runtime_ui != nullptr && recomp_runtime_ui_is_open(b.runtime_ui); }

// The settings menu or the host chrome over the picture, in raw drawable
// pixels.
void overlay_pass(Backend& b, const SDL_Rect& rect) {
    SDL_Renderer* r = b.renderer;
    int logical_w = 0, logical_h = 0;
    float scale_x = 1.0f, scale_y = 1.0f;
    SDL_Rect viewport{};
    SDL_RenderGetLogicalSize(r, &logical_w, &logical_h);
    SDL_RenderGetScale(r, &scale_x, &scale_y);
    SDL_RenderGetViewport(r, &viewport);
    SDL_RenderSetScale(r, 1.0f, 1.0f);
    SDL_RenderSetLogicalSize(r, 0, 0);
    SDL_RenderSetViewport(r, nullptr);
    const u32 now = touch_clock_ms();
    const bool open = present_menu_open(b);

    if (b.imgui_ready) {
        ImGui::SetCurrentContext(b.imgui_context);
        ImGui_ImplSDL2_NewFrame();
        if (open) {
            const ImGuiIO& io = ImGui::GetIO();
            const ImVec2 display = io.DisplaySize;
            const float sx = b.last_drawable_width > 0 ? display.x / static_cast<float>(b.last_drawable_width) : 1.0f;
            const float sy = b.last_drawable_height > 0 ? display.y / static_cast<float>(b.last_drawable_height) : 1.0f;
            if (rect.w > 0 && rect.h > 0) {
                recomp_runtime_ui_set_viewport(b.runtime_ui, static_cast<float>(rect.x) * sx,
                                               static_cast<float>(rect.y) * sy, static_cast<float>(rect.w) * sx,
                                               static_cast<float>(rect.h) * sy);
            } else {
                recomp_runtime_ui_set_viewport(b.runtime_ui, 0.0f, 0.0f, 0.0f, 0.0f);
            }
            // The glyphs are made at the size the menu draws them in drawable
            // pixels, before the frame locks the font atlas.
            const menu_imgui::MenuLayout l = menu_imgui::menu_layout(*b.runtime_ui, display.x, display.y, 1.0f);
            const float pixels = std::max(io.DisplayFramebufferScale.y, 0.01f);
            runtime_imgui_fit_fonts(b, l.body_size * pixels, l.title_size * pixels);
        }
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui::NewFrame();
        ImGuiOverlay overlay(&b, ImGui::GetBackgroundDrawList(), now);
        if (open) {
            recomp_runtime_ui_render_imgui(b.runtime_ui);
        } else {
            draw_host_chrome(&b, overlay, false);
        }
        ImGui::Render();
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    } else {
        SdlOverlay overlay(&b, r, now);
        if (!open) draw_host_chrome(&b, overlay, false);
    }

    // The logical size lays out its own viewport and scale again. Without one
    // the viewport goes back under its scale: SDL reads and writes a viewport
    // in units of the scale in force.
    if (logical_w > 0 && logical_h > 0) {
        SDL_RenderSetLogicalSize(r, logical_w, logical_h);
    } else {
        SDL_RenderSetScale(r, scale_x, scale_y);
        SDL_RenderSetViewport(r, &viewport);
    }
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
}

// Presents counted over windows of at least 500 ms, shown in the title.
void update_fps_readout(Backend& b) {
    ++b.fps_frames;
    const u32 now = host_ticks_ms();
    if (b.fps_window_start_ms == 0) {
        b.fps_window_start_ms = now;
        return;
    }
    const u32 elapsed = now - b.fps_window_start_ms;
    if (elapsed < 500) return;
    b.fps_value = static_cast<double>(b.fps_frames) * 1000.0 / static_cast<double>(elapsed);
    char title[192];
    std::snprintf(title, sizeof title, "%s \xE2\x80\x94 %.1f fps", b.title.c_str(), b.fps_value);
    platform::set_window_title(b.window, title);
    b.fps_window_start_ms = now;
    b.fps_frames = 0;
}

}  // namespace

void HostWindow::present(const u8* rgb888) { present(rgb888, 0, 0); }

void HostWindow::present(const u8* rgb888, u32 width, u32 height) {
    if (!is_open() || rgb888 == nullptr) return;
    Backend& b = *backend_;
    SDL_Renderer* r = b.renderer;
    Frame frame{rgb888, width ? static_cast<i32>(width) : b.view_width,
                height ? static_cast<i32>(height) : b.view_height};

    frame = apply_ghosting(b, frame);
    frame = apply_hqx(b, frame);
    const Frame laid_out = frame;
    check_texture(b, frame.w, frame.h);
    i32 tw = 0, th = 0;
    texture_size(b.frame_texture, &tw, &th);
    frame = downsample(b, frame, tw, th);
    note_present_for_health(&b);

    i32 dw = 0, dh = 0;
    drawable_for_layout(b, &dw, &dh);
    PictureLayout layout =
        layout_picture(dw, dh, b.view_width, b.view_height, b.resize_driven_view, b.integer_scale);
    if (b.anchor_top && picture_in_rect(b) && dh > dw && layout.height > 0 && layout.height < dh) {
        layout.y = std::min(b.safe_insets.top, dh - layout.height);
    }
    record_layout(b, dw, dh, layout);
    if (touch_active(b)) hand_touch_geometry(b);
    const SDL_Rect rect{layout.x, layout.y, layout.width, layout.height};

    const bool glow =
        ambient_bars() && (rect.w < dw || rect.h < dh) && dw > 0 && dh > 0 && host_renderer_limits(r).render_targets;
    SDL_Texture* picture = upload_picture(b, frame, rect, glow);

    if (!picture_covers_output(b, rect)) {
        SDL_SetRenderDrawColor(r, kClearColor.r, kClearColor.g, kClearColor.b, kClearColor.a);
        SDL_RenderClear(r);
    }

    if (glow) draw_glow(b, dw, dh, picture_cover(b, rect));
    draw_picture(b, picture, laid_out, rect, layout.scale);
    if (b.scanlines && b.scanline_strength > 0 && rect.h >= 2 * b.view_height) draw_scanlines(b, rect);
    if (b.lcd_grid && b.lcd_grid_strength > 0 && rect.h >= 3 * b.view_height && rect.w >= 3 * b.view_width) {
        draw_lcd_grid(b, rect);
    }
    if (present_menu_open(b) || b.host_overlay || b.fps_readout || touch_active(b)) overlay_pass(b, rect);

    if (b.cadence.enabled) {
        present_timed(b);
    } else {
        SDL_RenderPresent(r);
    }
    if (b.fps_readout) update_fps_readout(b);
}

}  // namespace korvane
