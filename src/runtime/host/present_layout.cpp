#include "src/runtime/host/present_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "src/runtime/host/host_window_backend.h"

namespace korvane {
namespace {

// (a x b + c / 2) / c in integers.
i32 rounded(i64 a, i64 b, i64 c) { return static_cast<i32>((a * b + c / 2) / c); }

PictureLayout centred(i32 dw, i32 dh, i32 w, i32 h, i32 scale) {
    return {(dw - w) / 2, (dh - h) / 2, w, h, scale};
}

// Fills the drawable's height or width and keeps the view's shape, rounded
// to the nearest pixel.
PictureLayout fit_rounded(i32 dw, i32 dh, i32 vw, i32 vh) {
    i32 w = dw, h = dh;
    if (i64{dw} * vh > i64{dh} * vw) {
        w = std::max(1, rounded(dh, vw, vh));
    } else {
        h = std::max(1, rounded(dw, vh, vw));
    }
    const bool exact = w % vw == 0 && h % vh == 0 && w / vw == h / vh;
    return centred(dw, dh, w, h, exact ? w / vw : 0);
}

// A native view drawn by SDL's logical scaling: the same rectangle SDL uses.
PictureLayout fit_native(i32 dw, i32 dh, i32 vw, i32 vh) {
    const float view_aspect = static_cast<float>(vw) / static_cast<float>(vh);
    const float drawable_aspect = static_cast<float>(dw) / static_cast<float>(dh);
    if (std::fabs(view_aspect - drawable_aspect) < 0.0001f) return {0, 0, dw, dh, 0};
    if (view_aspect > drawable_aspect) {
        const i32 h = static_cast<i32>(std::floor(static_cast<float>(dw) / static_cast<float>(vw) * vh));
        return centred(dw, dh, dw, h, 0);
    }
    const i32 w = static_cast<i32>(std::floor(static_cast<float>(dh) / static_cast<float>(vh) * vw));
    return centred(dw, dh, w, dh, 0);
}

// Whole multiples of the view's reduced ratio, so its exact shape is kept.
PictureLayout fit_reduced_ratio(i32 dw, i32 dh, i32 vw, i32 vh) {
    const i32 g = std::gcd(vw, vh);
    const i32 unit_w = vw / g, unit_h = vh / g;
    const i32 k = std::min(dw / unit_w, dh / unit_h);
    if (k < 1) return {};
    return centred(dw, dh, unit_w * k, unit_h * k, k % g == 0 ? k / g : 0);
}

}  // namespace

PictureLayout layout_picture(i32 dw, i32 dh, i32 vw, i32 vh, bool resize_driven, bool integer_scale) {
    if (dw <= 0 || dh <= 0 || vw <= 0 || vh <= 0) return {};
    if (integer_scale) {
        const i32 m = std::min(dw / vw, dh / vh);
        if (m >= 1) return centred(dw, dh, vw * m, vh * m, m);
        return fit_rounded(dw, dh, vw, vh);
    }
    if (resize_driven) return fit_rounded(dw, dh, vw, vh);
    if (is_native_view(vw, vh)) return fit_native(dw, dh, vw, vh);
    return fit_reduced_ratio(dw, dh, vw, vh);
}

}  // namespace korvane
