#include "src/runtime/session/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "machine/ppu/gba_ppu.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/runner_hooks.h"
#include "src/runtime/session/runtime_ui_callbacks.h"
#include "src/runtime/session/session_state.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

constexpr u32 kNativeWidth = 240;
constexpr u32 kNativeHeight = 160;

bool window_open(const SessionState& session) { return session.window != nullptr && session.window->is_open(); }

}  // namespace

bool view_geometry_consistent(const ViewGeometry& g) {
    const u64 width = u64{g.margin_left} + kNativeWidth + g.margin_right;
    const u64 height = u64{g.margin_top} + kNativeHeight + g.margin_bottom;
    return g.width == width && g.height == height && width <= kMaxViewWidth && height <= kMaxViewHeight;
}

ViewGeometry centred_view(u32 width, u32 height) {
    ViewGeometry g;
    g.width = width;
    g.height = height;
    g.margin_left = (width - kNativeWidth) / 2;
    g.margin_right = width - kNativeWidth - g.margin_left;
    g.margin_top = (height - kNativeHeight) / 2;
    g.margin_bottom = height - kNativeHeight - g.margin_top;
    return g;
}

ViewGeometry fixed_view_request(int view_mode, u16 fixed_max_width) {
    const u32 w0 = fixed_max_width;
    const u32 cap = view_mode == 1 ? std::clamp<u32>(w0, kNativeWidth, 284) : kNativeWidth;
    return centred_view(std::min(std::clamp<u32>(w0, kNativeWidth, kMaxViewWidth), cap), kNativeHeight);
}

ViewGeometry resize_view_request(const ResizeViewInputs& in) {
    const i64 dw = in.drawable_width;
    const i64 dh = in.drawable_height;
    if (dw <= 0 || dh <= 0) return centred_view(kNativeWidth, kNativeHeight);
    u32 width = kNativeWidth;
    u32 height = kNativeHeight;
    if (in.density) {
        const double max_w = std::clamp<u32>(in.max_width, kNativeWidth, kMaxViewWidth);
        const double max_h = std::clamp<u32>(in.max_height, kNativeHeight, kMaxViewHeight);
        const double wanted = std::max(in.density_factor, 0.05) * std::max(in.px_per_mm, 0.25) * std::max(in.zoom, 0.25);
        const double dwf = static_cast<double>(dw);
        const double dhf = static_cast<double>(dh);
        const double density = std::max(dwf / max_w, wanted);
        const double fit = std::min(dwf / kNativeWidth, dhf / kNativeHeight);
        const double s = std::min(fit, std::max(density, dhf / max_h));
        width = static_cast<u32>(std::min(max_w, std::max<double>(kNativeWidth, std::floor(dwf / s + 0.5))));
        height = static_cast<u32>(std::min(max_h, std::max<double>(kNativeHeight, std::floor(dhf / s + 0.5))));
    } else {
        const i64 cap_w = std::clamp<u32>(in.max_width, kNativeWidth, kMaxViewWidth);
        width = static_cast<u32>(std::clamp<i64>((dw * kNativeHeight + dh / 2) / dh, kNativeWidth, cap_w));
        if (width == kNativeWidth) {
            const i64 cap_h = in.max_height < kNativeHeight ? i64{kNativeHeight}
                                                             : std::min<i64>(in.max_height, kMaxViewHeight);
            height = static_cast<u32>(std::clamp<i64>((dh * kNativeWidth + dw / 2) / dw, kNativeHeight, cap_h));
        }
    }
    return centred_view(width, height);
}

bool session_view_geometry(SessionState& session, ViewGeometry g) {
    const RunOptions* options = session.options;
    gba::GbaPpu& ppu = *session.ppu;
    if (options != nullptr && options->view_geometry_hook != nullptr) options->view_geometry_hook(&g, 0, 0);
    // A hook or a replay may hand over any numbers: only a request whose
    // parts add up is applied, so nothing is ever sized from one while
    // another reads it.
    if (!view_geometry_consistent(g)) return false;
    if (g.width == ppu.view_width() && g.height == ppu.view_height()) return false;

    const u32 old[4] = {ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom};
    ppu.set_view_margins(g.margin_left, g.margin_right, g.margin_top, g.margin_bottom);
    if (window_open(session)) {
        if (!session.window->set_surface_size(static_cast<i32>(ppu.view_width()), static_cast<i32>(ppu.view_height()))) {
            ppu.set_view_margins(old[0], old[1], old[2], old[3]);
            return false;
        }
        session.window->set_view_margins(ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom);
    }
    if (options != nullptr && options->input_policy != nullptr && session.window == nullptr) {
        session_default_touch_presentation(ppu);
    }
    if (session.args != nullptr) session.args->view_width = static_cast<i32>(ppu.view_width());
    const bool any_margin = ppu.margin_left != 0 || ppu.margin_right != 0 || ppu.margin_top != 0 || ppu.margin_bottom != 0;
    if (any_margin && options != nullptr && options->view_margins_hook != nullptr && !session.margins_hook_called) {
        options->view_margins_hook(ppu.margin_left, ppu.margin_right);
        session.margins_hook_called = true;
    }
    session_game_frame_start(session);
    session.frame_buffer.assign(size_t{ppu.view_width()} * ppu.view_height() * 3, 0);
    return true;
}

bool session_resize_driven_view(SessionState& session) {
    const RunOptions* options = session.options;
    RuntimeUiContext* ui = session.ui_context;
    if (ui != nullptr && ui->view_mode_pending) {
        if (!window_open(session)) return false;
        ui->view_mode_pending = false;
        session.resize_driven = ui->view_mode == 2;
        session.window->set_resize_driven_view(session.resize_driven);
        if (!session.resize_driven) {
            const u16 fixed_max = options != nullptr ? options->fixed_view_max_width : 0;
            return session_view_geometry(session, fixed_view_request(ui->view_mode, fixed_max));
        }
    }
    if (!window_open(session)) return false;

    PresentationAnchor anchor;
    if (options != nullptr && options->presentation_anchor_hook != nullptr) {
        options->presentation_anchor_hook(&anchor, 0);
    }
    session.window->set_presentation_anchor_top(anchor.anchor_top);
    if (!session.resize_driven) return false;

    int dw = 0, dh = 0;
    if (!session.window->drawable_size(&dw, &dh)) return false;
    ViewGeometry g = centred_view(kNativeWidth, kNativeHeight);
    if (!anchor.native_geometry) {
        ResizeViewInputs in;
        in.drawable_width = dw;
        in.drawable_height = dh;
        if (options != nullptr) {
            in.max_width = options->resize_view_max_width;
            in.max_height = options->resize_view_max_height;
            in.density_factor = options->view_density;
        }
        in.density = session.density_mode;
        in.px_per_mm = session.window->px_per_mm();
        in.zoom = session.args != nullptr ? session.args->view_zoom : 1.0;
        g = resize_view_request(in);
        if (options != nullptr && options->view_geometry_hook != nullptr) {
            options->view_geometry_hook(&g, static_cast<unsigned>(dw), static_cast<unsigned>(dh));
        }
    }
    const bool changed = session_view_geometry(session, g);
    if (changed && (session.args == nullptr || !session.args->quiet)) {
        const gba::GbaPpu& ppu = *session.ppu;
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kInfo,
                                    "resize-driven view: drawable=%dx%d logical=%ux%u margins=%u/%u\n", dw, dh,
                                    ppu.view_width(), ppu.view_height(), ppu.margin_left, ppu.margin_right);
    }
    return changed;
}

void session_default_touch_presentation(const gba::GbaPpu& ppu) {
    TouchPresentation p;
    p.view_width = static_cast<i32>(ppu.view_width());
    p.view_height = static_cast<i32>(ppu.view_height());
    p.drawable_width = 4 * p.view_width;
    p.drawable_height = 4 * p.view_height;
    p.layout_x = 0;
    p.layout_y = 0;
    p.layout_width = p.drawable_width;
    p.layout_height = p.drawable_height;
    p.layout_scale = 4;
    p.margins[0] = ppu.margin_left;
    p.margins[1] = ppu.margin_right;
    p.margins[2] = ppu.margin_top;
    p.margins[3] = ppu.margin_bottom;
    p.px_per_mm = 16.0f;
    TouchHub::instance().set_presentation(p);
}

}  // namespace korvane
