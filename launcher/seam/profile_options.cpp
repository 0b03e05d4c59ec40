#include "launcher/seam/profile_options.h"

#include <cstdio>
#include <set>
#include <string_view>

#include "launcher/core/launcher_profile.h"
#include "launcher/core/screen_tokens.h"
#include "src/runtime/mods/run_options.h"

namespace korvane_seam {
namespace {

constexpr unsigned kProfileNativeWidth = 240;

const char* switch_value(i32 field) { return field != 0 ? "1" : "0"; }

const char* screen_name(i32 screen) {
    const bool named = screen >= 0 && screen < static_cast<i32>(kScreenTokenCount);
    return kScreenTokens[named ? screen : 0];
}

std::string_view option_name(std::string_view text) { return text.substr(0, text.find('=')); }

bool is_option(std::string_view text) { return text.substr(0, 2) == "--"; }

// The view options: the resize-driven view, a view-width choice, or the
// widened view, as far as the game offers them.
void add_view_options(std::vector<std::string>& out, const SeamConfig& config, const korvane::RunOptions& options) {
    const bool adaptive = config.adaptive_view != 0 && options.offer_resize_view;
    const bool resizable = options.resize_view_capable && options.resize_view_max_width > kProfileNativeWidth;
    const bool choices = options.view_choice_count > 0 && options.view_choice_widths != nullptr;

    auto choice = [&](bool keep_resize) {
        const unsigned index = static_cast<unsigned>(config.aspect_index);
        const u16 width = options.view_choice_widths[index < static_cast<unsigned>(options.view_choice_count) ? index : 0];
        if (width < kProfileNativeWidth) return;
        out.insert(out.end(), {"--view-width", std::to_string(width)});
        if (!keep_resize) out.emplace_back("--no-resize-view");
    };
    auto widened = [&] {
        if (config.widescreen != 0 && options.wide_view_width > kProfileNativeWidth) {
            out.insert(out.end(), {"--view-width", std::to_string(options.wide_view_width)});
        }
    };

    if (adaptive) {
        bool keep_resize = false;
        if (resizable) {
            out.emplace_back("--resize-view");
            if (config.fullscreen != 0) return;
            keep_resize = true;
        }
        if (choices) choice(keep_resize);
        else widened();
        return;
    }
    if (choices) {
        choice(false);
    } else if (config.widescreen != 0 && resizable) {
        out.emplace_back("--resize-view");
    } else {
        widened();
    }
}

}  // namespace

void seam_append_setting_args(std::vector<std::string>& args, const SeamConfig& config,
                              const korvane::RunOptions& options) {
    std::vector<std::string> candidates = {
        "--scale", std::to_string(config.scale),
        "--volume", std::to_string(config.volume),
        "--audio-freq", std::to_string(config.audio_freq),
        "--linear-filter", switch_value(config.linear_filter),
        "--integer-scale", switch_value(config.integer_scale),
        "--scanlines", switch_value(config.scanlines),
        "--scanline-strength", std::to_string(config.scanline_strength),
    };
    if (options.offer_sharp_filter) candidates.insert(candidates.end(), {"--sharp-filter", switch_value(config.sharp_filter)});
    if (options.offer_affine_filter) {
        candidates.insert(candidates.end(), {"--affine-filter", switch_value(config.affine_filter)});
    }
    candidates.insert(candidates.end(), {"--screen", screen_name(config.screen)});
    if (config.fullscreen != 0) candidates.push_back("--fullscreen=" + std::to_string(config.fullscreen));
    if (options.offer_gyro_sensitivity) {
        char value[64];
        std::snprintf(value, sizeof value, "%f", static_cast<double>(config.gyro_sensitivity));
        candidates.insert(candidates.end(), {"--gyro-sensitivity", value});
    }
    add_view_options(candidates, config, options);

    // The names given are collected once; what is appended does not join them.
    std::set<std::string, std::less<>> given;
    for (const std::string& arg : args) {
        if (is_option(arg)) given.emplace(option_name(arg));
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string& text = candidates[i];
        const bool takes_value = text.find('=') == std::string::npos && i + 1 < candidates.size() &&
                                 !is_option(candidates[i + 1]);
        if (given.find(option_name(text)) == given.end()) {
            args.push_back(text);
            if (takes_value) args.push_back(candidates[i + 1]);
        }
        if (takes_value) ++i;
    }
}

}  // namespace korvane_seam
