#include "game/layer/speedrun_timer.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "game/layer/game_policy.h"
#include "game/layer/game_settings.h"
#include "launcher/core/launcher_i18n.h"
#include "src/runtime/host/host_overlay.h"

namespace sunvault {

namespace {

// 0xAABBGGRR as the overlay reads its colours.
constexpr korvane::OverlayColor kBoxFill{32, 16, 16, 192};
constexpr korvane::OverlayColor kLevelText{160, 224, 16, 255};
constexpr korvane::OverlayColor kOtherText{240, 240, 192, 255};

constexpr auto kDrawable = korvane::OverlaySpace::Drawable;
constexpr auto kLeft = korvane::OverlayAlign::Left;

// One row: a translated label, a blank, the time.
void format_row(const char* label, u64 frames, char (&row)[48]) {
    char time[32];
    format_run_time(frames, time, sizeof time);
    std::snprintf(row, sizeof row, "%s %s", launcher_i18n_text(label), time);
}

}  // namespace

void format_run_time(u64 frames, char* out, std::size_t size) {
    // Hundredths of a second, multiplied in this order and truncated.
    const double seconds = static_cast<double>(frames) * 280896.0 * (1.0 / 16777216.0);
    const double hundredths = seconds * 100.0;
    // Counts beyond any run's length stop at the largest time rather than
    // overflow the conversion.
    const unsigned long long cs =
        hundredths < 18446744073709551615.0 ? static_cast<unsigned long long>(hundredths) : ULLONG_MAX;
    if (cs < 360000) {
        std::snprintf(out, size, "%llu:%02llu.%02llu", cs / 6000, cs / 100 % 60, cs % 100);
    } else {
        std::snprintf(out, size, "%llu:%02llu:%02llu.%02llu", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
    }
}

void draw_timer(korvane::HostOverlay* overlay) {
    if (overlay == nullptr || g_timer.load() == 0 || !overlay->text_supported()) return;

    const bool last_shown = g_run.levels_done > 0;
    char rows[3][48];
    format_row("Level", g_run.level_frames, rows[0]);
    format_row("Total", g_run.total_frames, rows[1]);
    if (last_shown) format_row("Last", g_run.last_level_frames, rows[2]);
    const int row_count = last_shown ? 3 : 2;

    const korvane::OverlayRect game = overlay->game_rect();
    const float size = std::max(static_cast<float>(game.h) / 30.0f, 14.0f);
    const float pad = 0.4f * size;
    const float line_height = 1.15f * size;
    float content_width = 0.0f;
    for (int i = 0; i < row_count; ++i) {
        content_width = std::max(content_width, overlay->text_width(rows[i], size, kDrawable));
    }

    const float box_width = content_width + 2.0f * pad;
    const float box_height = static_cast<float>(row_count) * size * 1.15f + 2.0f * pad;
    const float left = static_cast<float>(game.x + game.w) - box_width - pad;
    const float top = static_cast<float>(game.y + game.h) - box_height - pad;
    overlay->fill_rect(left, top, box_width, box_height, 0.3f * size, kBoxFill, kDrawable);
    for (int i = 0; i < row_count; ++i) {
        const korvane::OverlayColor color = i == 0 ? kLevelText : kOtherText;
        overlay->text(left + pad, top + pad + static_cast<float>(i) * line_height, size, color, rows[i], kLeft,
                      kDrawable);
    }
}

}  // namespace sunvault
