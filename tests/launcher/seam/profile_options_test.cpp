// The launcher profile turned into the session's command-line options.
#include "launcher/seam/profile_options.h"

#include <gtest/gtest.h>

#include <functional>

#include "launcher/core/launcher_profile.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/mods/run_options.h"

namespace {

using korvane_seam::SeamConfig;
using Arguments = std::vector<std::string>;

// The options the default profile gives once the pre-boot has replaced its
// markers with this game's defaults, with both filters offered.
const Arguments kDefaultOptions = {
    "--scale", "3", "--volume", "100", "--audio-freq", "48000", "--linear-filter", "0",
    "--integer-scale", "0", "--scanlines", "0", "--scanline-strength", "35", "--sharp-filter", "0",
    "--affine-filter", "0", "--screen", "raw",
};

Arguments with_options(Arguments head, const Arguments& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(ProfileOptions, AppendsWhatTheArgumentsLack) {
    const u16 widths[] = {240, 284};
    const u16 narrow[] = {200, 284};
    struct Case {
        const char* name;
        Arguments given;
        std::function<void(SeamConfig&, korvane::RunOptions&)> set;
        Arguments appended;
    };
    const Case cases[] = {
        {"the default profile", {}, [](SeamConfig&, korvane::RunOptions&) {}, kDefaultOptions},
        {"--scale=2 given",
         {"--scale=2"}, [](SeamConfig&, korvane::RunOptions&) {},
         Arguments(kDefaultOptions.begin() + 2, kDefaultOptions.end())},
        {"--scale 2 given, among a configuration and a ROM",
         {"game.toml", "--scale", "2", "--rom", "x.gba"}, [](SeamConfig&, korvane::RunOptions&) {},
         Arguments(kDefaultOptions.begin() + 2, kDefaultOptions.end())},
        {"--screen=classic given: the last pair goes whole",
         {"--screen=classic"}, [](SeamConfig&, korvane::RunOptions&) {},
         Arguments(kDefaultOptions.begin(), kDefaultOptions.end() - 2)},
        {"filters not offered, switches and a marker",
         {}, [](SeamConfig& c, korvane::RunOptions& o) {
             c.linear_filter = 5; c.scanlines = 1; c.screen = 4; c.sharp_filter = -1;
             o.offer_sharp_filter = true; o.offer_affine_filter = false;
         },
         {"--scale", "3", "--volume", "100", "--audio-freq", "48000", "--linear-filter", "1", "--integer-scale", "0",
          "--scanlines", "1", "--scanline-strength", "35", "--sharp-filter", "1", "--screen", "classic"}},
        {"full screen", {}, [](SeamConfig& c, korvane::RunOptions&) { c.fullscreen = 2; },
         with_options(kDefaultOptions, {"--fullscreen=2"})},
        {"--fullscreen given", {"--fullscreen"}, [](SeamConfig& c, korvane::RunOptions&) { c.fullscreen = 2; },
         kDefaultOptions},
        {"gyro offered", {}, [](SeamConfig& c, korvane::RunOptions& o) { c.gyro_sensitivity = 0.25f; o.offer_gyro_sensitivity = true; },
         with_options(kDefaultOptions, {"--gyro-sensitivity", "0.250000"})},
        {"a view-width choice", {}, [&](SeamConfig& c, korvane::RunOptions& o) {
             c.aspect_index = 1; o.view_choice_widths = widths; o.view_choice_count = 2;
         },
         with_options(kDefaultOptions, {"--view-width", "284", "--no-resize-view"})},
        {"a choice past the list takes the first", {}, [&](SeamConfig& c, korvane::RunOptions& o) {
             c.aspect_index = 7; o.view_choice_widths = widths; o.view_choice_count = 2;
         },
         with_options(kDefaultOptions, {"--view-width", "240", "--no-resize-view"})},
        {"a negative choice takes the first", {}, [&](SeamConfig& c, korvane::RunOptions& o) {
             c.aspect_index = -1; o.view_choice_widths = narrow; o.view_choice_count = 2;
         },
         kDefaultOptions},
        {"adaptive and resizable in full screen", {}, [&](SeamConfig& c, korvane::RunOptions& o) {
             c.adaptive_view = 1; c.fullscreen = 1; c.widescreen = 1; c.aspect_index = 1;
             o.offer_resize_view = true; o.resize_view_capable = true; o.resize_view_max_width = 480;
             o.view_choice_widths = widths; o.view_choice_count = 2; o.wide_view_width = 300;
         },
         with_options(kDefaultOptions, {"--fullscreen=1", "--resize-view"})},
        {"adaptive and resizable in a window keeps resizing", {}, [&](SeamConfig& c, korvane::RunOptions& o) {
             c.adaptive_view = 1; c.aspect_index = 1;
             o.offer_resize_view = true; o.resize_view_capable = true; o.resize_view_max_width = 480;
             o.view_choice_widths = widths; o.view_choice_count = 2;
         },
         with_options(kDefaultOptions, {"--resize-view", "--view-width", "284"})},
        {"--resize-view given takes no value with it", {"--resize-view"}, [&](SeamConfig& c, korvane::RunOptions& o) {
             c.adaptive_view = 1; c.aspect_index = 1;
             o.offer_resize_view = true; o.resize_view_capable = true; o.resize_view_max_width = 480;
             o.view_choice_widths = widths; o.view_choice_count = 2;
         },
         with_options(kDefaultOptions, {"--view-width", "284"})},
        {"adaptive but not resizable", {}, [&](SeamConfig& c, korvane::RunOptions& o) {
             c.adaptive_view = 1; c.widescreen = 1;
             o.offer_resize_view = true; o.resize_view_capable = true; o.resize_view_max_width = 240;
             o.wide_view_width = 300;
         },
         with_options(kDefaultOptions, {"--view-width", "300"})},
        {"adaptive view not offered: the widened view resizes", {}, [&](SeamConfig& c, korvane::RunOptions& o) {
             c.adaptive_view = 1; c.widescreen = 1;
             o.resize_view_capable = true; o.resize_view_max_width = 480; o.wide_view_width = 300;
         },
         with_options(kDefaultOptions, {"--resize-view"})},
        {"the widened view", {}, [&](SeamConfig& c, korvane::RunOptions& o) { c.widescreen = 1; o.wide_view_width = 300; },
         with_options(kDefaultOptions, {"--view-width", "300"})},
        {"a widened view no wider than the screen", {}, [&](SeamConfig& c, korvane::RunOptions& o) {
             c.widescreen = 1; o.wide_view_width = 240;
         },
         kDefaultOptions},
        {"the widened view switched off", {}, [&](SeamConfig&, korvane::RunOptions& o) {
             o.wide_view_width = 300; o.resize_view_capable = true; o.resize_view_max_width = 480;
         },
         kDefaultOptions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamConfig config;
        config.sharp_filter = 0;
        config.affine_filter = 0;
        korvane::RunOptions options;
        options.offer_sharp_filter = true;
        options.offer_affine_filter = true;
        c.set(config, options);

        const Arguments given = with_options({"Sunvault"}, c.given);
        Arguments args = given;
        korvane_seam::seam_append_setting_args(args, config, options);
        EXPECT_EQ(args, with_options(given, c.appended));

        // The session's own command line takes what was appended. (It has no
        // "--scale=2" form itself; the merge only steps aside for it.)
        std::vector<const char*> argv = {"Sunvault"};
        for (const std::string& arg : c.appended) argv.push_back(arg.c_str());
        korvane::Args parsed;
        std::string error;
        EXPECT_TRUE(korvane::parse_cli(static_cast<int>(argv.size()), argv.data(), &parsed, &error)) << error;
    }
}

}  // namespace
