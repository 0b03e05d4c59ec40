// The settings menu's callbacks: one table of keys, each with the value it
// reads and what setting it does, tested in table order; a key no entry takes
// ends at the game's own settings hooks.
#include "src/runtime/session/runtime_ui_callbacks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>

#include "launcher/core/settings_table.h"
#include "machine/audio/gba_audio.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui_standard.h"
#include "src/runtime/host/window_settings_file.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/mods/run_options.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

// ---------------------------------------------------------------------------
// The session's items
// ---------------------------------------------------------------------------

// What the launch record (or the sound unit) must offer for an item to show.
enum class Offer { Always, ResolutionPredicate, FastBoot, Gyro, SaveStates, Rewind, EnhancedMix };

struct SessionItem {
    Offer offer;
    RecompRuntimeUiItem item;
};

constexpr int kToggle = RECOMP_RUNTIME_UI_TOGGLE;
constexpr int kRange = RECOMP_RUNTIME_UI_RANGE;
constexpr int kChoice = RECOMP_RUNTIME_UI_CHOICE;
constexpr int kAction = RECOMP_RUNTIME_UI_ACTION;

constexpr const char* kResolutionLabels[] = {
    "1x", "2x", "3x", "4x", "5x (experimental)", "6x (experimental)", "7x (experimental)",
    "8x (experimental)", "9x (experimental)", "10x (experimental)", "11x (experimental)", "12x (experimental)",
    "13x (experimental)", "14x (experimental)", "15x (experimental)", "16x (experimental)", "32x (experimental)",
    "64x (experimental)", "128x (experimental)"};
constexpr int kResolutionValues[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64, 128};
static_assert(std::size(kResolutionLabels) == std::size(kResolutionValues));

constexpr const char* kScreenLabels[] = {"Off (vivid)", "GBA (unlit)", "GBA (frontlit)", "GBA SP (backlit)",
                                         "Classic (gamma 4.0)"};
constexpr const char* kSideBarLabels[] = {"Black", "Blurred"};

constexpr const char* kAssist = "Assist Tools";
constexpr const char* kStateSlotKey = "system.state_slot";

constexpr RecompRuntimeUiItem toggle(const char* key, const char* section, const char* label, const char* hint) {
    return {key, section, label, hint, kToggle, 0, 1, 1, nullptr, 0, nullptr};
}

constexpr RecompRuntimeUiItem range(const char* key, const char* section, const char* label, const char* hint,
                                    int min, int max, int step) {
    return {key, section, label, hint, kRange, min, max, step, nullptr, 0, nullptr};
}

constexpr RecompRuntimeUiItem action(const char* key, const char* label, const char* hint) {
    return {key, kAssist, label, hint, kAction, 0, 0, 0, nullptr, 0, nullptr};
}

// In menu order. The state slot's section and top follow the session.
constexpr SessionItem kSessionItems[] = {
    {Offer::ResolutionPredicate,
     {"graphics.resolution_scale", "Display", "Resolution scale",
      "Up to 4x is recommended. Higher scales are experimental and may run very slowly. 128x needs substantial "
      "memory; GPU limits may reduce the output.",
      kChoice, 1, 128, 1, kResolutionLabels, std::size(kResolutionLabels), kResolutionValues}},
    {Offer::Always, toggle("graphics.scanlines", "Graphics", "Scanlines",
                           "Darken half of each scanline when the image is at least 2x its logical height.")},
    {Offer::Always, range("graphics.scanline_strength", "Graphics", "Scanline strength", nullptr, 0, 100, 5)},
    {Offer::Always, toggle("graphics.sharp_filter", "Graphics", "Sharp bilinear",
                           "Crisp pixels with even widths at any window size: integer prescale, then one smooth "
                           "pass. Best for fullscreen. Replaces the linear filter.")},
    {Offer::Always,
     {"graphics.color_correction", "Graphics", "Colour correction",
      "GBA games were drawn oversaturated for a dark, washed-out screen. Pick a screen model to see the colours as "
      "intended; Off shows the raw, vivid values.",
      kChoice, 0, 4, 1, kScreenLabels, std::size(kScreenLabels), nullptr}},
    {Offer::Always, toggle("graphics.lcd_grid", "Graphics", "LCD grid",
                           "Thin dark gaps between pixels, like the GBA's LCD. Needs the picture at 3x or larger.")},
    {Offer::Always, range("graphics.lcd_grid_strength", "Graphics", "LCD grid strength", nullptr, 0, 100, 5)},
    {Offer::Always, toggle("graphics.lcd_ghosting", "Graphics", "LCD ghosting",
                           "Blend each frame with the last, like the original screen's slow response. Softens "
                           "flicker effects.")},
    {Offer::Always,
     {"graphics.side_bars", "Graphics", "Side bars",
      "What fills the space around the picture when the window is wider or taller than the game: plain black, or a "
      "soft blurred glow of the game itself.",
      kChoice, 0, 1, 1, kSideBarLabels, std::size(kSideBarLabels), nullptr}},
    {Offer::Always, toggle("system.pause_unfocused", "System", "Pause when unfocused",
                           "Pause the game while you are in another window, and carry on when you come back.")},
    {Offer::FastBoot, toggle("system.fast_boot", "System", "Fast boot",
                             "Skip the start-up logos and go straight to the title screen. Takes effect next time "
                             "you start the game.")},
    {Offer::Gyro, range("input.gyro_sensitivity", "Motion", "Gyro sensitivity",
                        "Adjust phone or controller motion steering.", 25, 400, 25)},
    {Offer::SaveStates, toggle("assist.enabled", kAssist, "Assist Tools", "Enable save states, fast-forward, and rewind.")},
    {Offer::Always, range(kStateSlotKey, kAssist, "State slot",
                          "Slot used by Save state and Load state (slots 1-9 also have function-key shortcuts).", 1,
                          9, 1)},
    {Offer::SaveStates, action("system.save_state", "Save state", "Save the current position to this slot.")},
    {Offer::SaveStates, action("system.load_state", "Load state", "Restore the selected state slot.")},
    {Offer::SaveStates, toggle("assist.fast_forward", kAssist, "Fast-forward",
                               "Run without the normal frame limiter until switched off.")},
    {Offer::SaveStates, range("assist.fast_forward_speed", kAssist, "Fast-forward speed",
                              "Target emulation multiplier while Fast-forward is active.", 2, 10, 1)},
    {Offer::Rewind, action("assist.rewind", "Rewind 1 second", "Return to an earlier point kept in temporary memory.")},
    {Offer::EnhancedMix,
     toggle("audio.enhanced", "Audio", "Enhanced audio", "High-precision mix, without the 8-bit hiss.")},
    {Offer::Always, toggle("display.fps_readout", "Display", "Show FPS", "Frames shown per second, in a corner of the screen.")},
};

// The sound unit can switch to a native re-render: the game's own mixer, or
// a detected sound driver for the shadow mix.
bool has_enhanced_mix(const gba::GbaAudio* audio) {
    return audio != nullptr && (audio->external_source != nullptr || audio->shadow.hook_count != 0);
}

bool offered(Offer offer, const RunOptions& options, const gba::GbaAudio* audio) {
    switch (offer) {
        case Offer::Always:
            return true;
        case Offer::ResolutionPredicate:
            return options.internal_resolution_filter != nullptr;
        case Offer::FastBoot:
            return options.fast_boot_frames != 0;
        case Offer::Gyro:
            return options.offer_gyro_sensitivity;
        case Offer::SaveStates:
            return options.assist_tools;
        case Offer::Rewind:
            return options.assist_tools && options.rewind_seconds != 0;
        case Offer::EnhancedMix:
            return has_enhanced_mix(audio);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

bool key_is(const RecompRuntimeUiItem* item, std::string_view key) {
    return item->key != nullptr && std::string_view(item->key) == key;
}

// What a setter made of a key.
enum class SetResult {
    Unhandled,  // not this session's: on to the later keys and the game
    Applied,
    NotSaved,     // applied, but the file could not be written
    SessionOnly,  // applied, kept until the session ends
};

SetResult stored(bool saved) { return saved ? SetResult::Applied : SetResult::NotSaved; }

using Getter = bool (*)(const RuntimeUiContext& c, int& out);
using Setter = SetResult (*)(RuntimeUiContext& c, int value);

struct KeyRule {
    const char* key;
    Getter get;
    Setter set;
};

// A window getter as a menu value (a bool reads 0 or 1).
template <auto Read>
bool window_value(const RuntimeUiContext& c, int& out) {
    if (c.window == nullptr) return false;
    out = static_cast<int>(std::invoke(Read, *c.window));
    return true;
}

// Runs `change` on the window; it answers whether the window applied it.
template <typename Change>
SetResult on_window(RuntimeUiContext& c, Change change) {
    if (c.window == nullptr) return SetResult::Unhandled;
    return stored(change(*c.window));
}

// Session fields, always handled.
template <auto Field>
bool field_value(const RuntimeUiContext& c, int& out) {
    out = static_cast<int>(c.*Field);
    return true;
}

const KeyRule kKeyRules[] = {
    {"display.fullscreen", window_value<&HostWindow::fullscreen>,
     [](RuntimeUiContext& c, int v) {
         return on_window(c, [v](HostWindow& w) {
             w.set_fullscreen(v);
             return true;
         });
     }},
    {"display.window_scale", window_value<&HostWindow::window_scale>,
     [](RuntimeUiContext& c, int v) {
         return on_window(c, [v](HostWindow& w) {
             w.adjust_scale(v - w.window_scale());
             return true;
         });
     }},
    {"display.view_mode", field_value<&RuntimeUiContext::view_mode>,
     [](RuntimeUiContext& c, int v) {
         c.view_mode = v;
         c.view_mode_pending = true;
         return SetResult::Applied;
     }},
    {"graphics.resolution_scale",
     [](const RuntimeUiContext& c, int& out) {
         if (c.internal_resolution == nullptr) return false;
         out = *c.internal_resolution;
         return true;
     },
     [](RuntimeUiContext& c, int v) {
         if (c.internal_resolution == nullptr) return SetResult::Unhandled;
         *c.internal_resolution = std::clamp(v, 1, 128);
         return SetResult::Applied;
     }},
    // Turning the linear filter on turns a sharp filter off (both are written).
    {"graphics.linear_filter", window_value<&HostWindow::linear_filter>,
     [](RuntimeUiContext& c, int v) { return on_window(c, [v](HostWindow& w) { return w.set_linear_filter(v != 0); }); }},
    {"graphics.integer_scale", window_value<&HostWindow::integer_scale>,
     [](RuntimeUiContext& c, int v) { return on_window(c, [v](HostWindow& w) { return w.set_integer_scale(v != 0); }); }},
    {"graphics.scanlines", window_value<&HostWindow::scanlines>,
     [](RuntimeUiContext& c, int v) {
         return on_window(c, [v](HostWindow& w) { return w.set_scanlines(v != 0, w.scanline_strength()); });
     }},
    {"graphics.scanline_strength", window_value<&HostWindow::scanline_strength>,
     [](RuntimeUiContext& c, int v) { return on_window(c, [v](HostWindow& w) { return w.set_scanlines(w.scanlines(), v); }); }},
    {"graphics.sharp_filter", window_value<&HostWindow::sharp_filter>,
     [](RuntimeUiContext& c, int v) {
         return on_window(c, [on = v != 0](HostWindow& w) {
             w.set_sharp_filter(on);  // false when unchanged
             return true;
         });
     }},
    {"graphics.color_correction", window_value<&HostWindow::screen_kind>,
     [](RuntimeUiContext& c, int v) { return on_window(c, [v](HostWindow& w) { return w.set_screen_kind(v); }); }},
    {"graphics.lcd_grid", window_value<&HostWindow::lcd_grid>,
     [](RuntimeUiContext& c, int v) {
         return on_window(c, [v](HostWindow& w) { return w.set_lcd_grid(v != 0, w.lcd_grid_strength()); });
     }},
    {"graphics.lcd_grid_strength", window_value<&HostWindow::lcd_grid_strength>,
     [](RuntimeUiContext& c, int v) { return on_window(c, [v](HostWindow& w) { return w.set_lcd_grid(w.lcd_grid(), v); }); }},
    {"graphics.lcd_ghosting", window_value<&HostWindow::lcd_ghosting>,
     [](RuntimeUiContext& c, int v) { return on_window(c, [v](HostWindow& w) { return w.set_lcd_ghosting(v != 0); }); }},
    {"graphics.side_bars", window_value<&HostWindow::ambient_bars>,
     [](RuntimeUiContext& c, int v) { return on_window(c, [v](HostWindow& w) { return w.set_ambient_bars(v != 0); }); }},
    {"system.pause_unfocused", window_value<&HostWindow::pause_unfocused>,
     [](RuntimeUiContext& c, int v) {
         return on_window(c, [v](HostWindow& w) { return w.set_pause_unfocused(v != 0); });
     }},
    {"system.fast_boot", window_value<&HostWindow::fast_boot>,
     [](RuntimeUiContext& c, int v) { return on_window(c, [v](HostWindow& w) { return w.set_fast_boot(v != 0); }); }},
    {"audio.enabled", window_value<&HostWindow::audio_enabled>,
     [](RuntimeUiContext& c, int v) {
         return on_window(c, [v](HostWindow& w) {
             w.set_audio_enabled(v != 0);
             return true;
         });
     }},
    {"audio.volume", window_value<&HostWindow::volume>,
     [](RuntimeUiContext& c, int v) {
         return on_window(c, [v](HostWindow& w) {
             w.set_volume(v);
             return true;
         });
     }},
    {kStateSlotKey, field_value<&RuntimeUiContext::state_slot>,
     [](RuntimeUiContext& c, int v) {
         c.state_slot = std::min(v <= 0 ? 1 : v, c.slot_count);
         return SetResult::Applied;
     }},
    {"display.fps_readout", window_value<&HostWindow::fps_readout>,
     [](RuntimeUiContext& c, int v) {
         return on_window(c, [v](HostWindow& w) {
             w.set_fps_readout(v != 0);
             return true;
         });
     }},
    // The switch changes how the sample slots still to come are mixed: the
    // devices catch up on the old mix first, and the event horizon follows
    // the new one.
    {"audio.enhanced",
     [](const RuntimeUiContext& c, int& out) {
         if (c.audio == nullptr) return false;
         out = c.audio->enhanced_enabled ? 1 : 0;
         return true;
     },
     [](RuntimeUiContext& c, int v) {
         if (c.audio == nullptr) return SetResult::Unhandled;
         runtime_mmio_catch_up();
         c.audio->set_shadow_enabled(v != 0);
         runtime_resync_horizon();
         return stored(c.window != nullptr && c.window->save_audio_enhanced(v != 0));
     }},
    {"assist.enabled", field_value<&RuntimeUiContext::assist_enabled>,
     [](RuntimeUiContext& c, int v) {
         c.assist_enabled = v != 0;
         if (!c.assist_enabled) c.fast_forward = false;
         return SetResult::Applied;
     }},
    {"assist.fast_forward", field_value<&RuntimeUiContext::fast_forward>,
     [](RuntimeUiContext& c, int v) {
         c.fast_forward = v != 0;
         return SetResult::Applied;
     }},
    {"assist.fast_forward_speed", field_value<&RuntimeUiContext::fast_forward_speed>,
     [](RuntimeUiContext& c, int v) {
         c.fast_forward_speed = std::clamp(v, 2, 10);
         return SetResult::Applied;
     }},
    {"input.gyro_sensitivity",
     [](const RuntimeUiContext& c, int& out) {
         if (c.gyro_sensitivity == nullptr) return false;
         out = static_cast<int>(std::lround(100.0 * static_cast<double>(*c.gyro_sensitivity)));
         return true;
     },
     [](RuntimeUiContext& c, int v) {
         if (c.gyro_sensitivity == nullptr) return SetResult::Unhandled;
         *c.gyro_sensitivity = std::clamp(static_cast<float>(v) / 100.0f, 0.25f, 4.0f);
         return SetResult::Applied;
     }},
};

RuntimeUiContext* context_of(void* context) { return static_cast<RuntimeUiContext*>(context); }

RecompRuntimeUiItem item_of_key(const std::string& key) {
    RecompRuntimeUiItem item{};
    item.key = key.c_str();
    return item;
}

// Writes the [Launcher] settings the menu item `key` shows, each with the
// value its own item now reads. [Audio] is the window's, written with its
// touch settings when the enhanced mix changes. An item without a row is
// kept for the session only.
SetResult store_item(RuntimeUiContext& c, std::string_view key) {
    korvane::LauncherKeys keys;
    bool session_only = true;
    for (const korvane_seam::SettingRow* row : korvane_seam::settings_of_menu_item(key)) {
        session_only = false;
        if (row->section != "Launcher") continue;
        const std::string item_key(row->menu_item);
        const RecompRuntimeUiItem shown = item_of_key(item_key);
        int value = 0;
        if (runtime_ui_get(&c, &shown, &value) == 0) continue;
        keys.emplace_back(std::string(row->key), korvane_seam::setting_text_of_menu_value(*row, value));
    }
    if (session_only) return SetResult::SessionOnly;
    if (keys.empty()) return SetResult::Applied;
    if (save_ini_keys(c.settings_path, {{"Launcher", keys}})) return SetResult::Applied;
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                "cannot write the settings to %s\n", c.settings_path.c_str());
    return SetResult::NotSaved;
}

// The menu's answer, with the footer's text where it says more than "Saved".
int report(RuntimeUiContext& c, SetResult result) {
    if (result == SetResult::NotSaved) recomp_runtime_ui_set_status(c.menu, kSettingsNotSaved);
    if (result == SetResult::SessionOnly) recomp_runtime_ui_set_status(c.menu, kSettingForThisSession);
    return result == SetResult::Applied ? 1 : 0;
}

void close_menu(RuntimeUiContext& c) { recomp_runtime_ui_close(c.menu); }

}  // namespace

int runtime_ui_slot_count(const RunOptions& options) {
    if (options.state_slot_count == 0) return 9;
    return std::min<int>(options.state_slot_count, 10);
}

RuntimeUiContext runtime_ui_context(HostWindow& window, gba::GbaAudio* audio, Args& args, const RunOptions& options,
                                    const std::string& settings_path) {
    RuntimeUiContext c;
    c.settings_path = settings_path;
    c.window = &window;
    c.audio = audio;
    c.gyro_sensitivity = &args.gyro_sensitivity;
    c.internal_resolution = options.internal_resolution_filter != nullptr ? &args.internal_resolution : nullptr;
    c.slot_count = runtime_ui_slot_count(options);
    c.save_states_offered = options.assist_tools;
    c.assist_enabled = window.assist_tools_enabled();
    c.fast_forward_speed = window.fast_forward_multiplier();
    c.options = &options;
    return c;
}

int runtime_ui_get(void* context, const RecompRuntimeUiItem* item, int* out) {
    RuntimeUiContext* c = context_of(context);
    if (c == nullptr || item == nullptr || out == nullptr) return 0;
    for (const KeyRule& rule : kKeyRules) {
        if (key_is(item, rule.key) && rule.get(*c, *out)) return 1;
    }
    const RunOptions* options = c->options;
    if (options == nullptr || options->settings_get == nullptr || item->key == nullptr) return 0;
    return options->settings_get(item->key, out) ? 1 : 0;
}

int runtime_ui_set(void* context, const RecompRuntimeUiItem* item, int value) {
    RuntimeUiContext* c = context_of(context);
    if (c == nullptr || item == nullptr) return 0;
    for (const KeyRule& rule : kKeyRules) {
        if (!key_is(item, rule.key)) continue;
        SetResult result = rule.set(*c, value);
        if (result == SetResult::Unhandled) continue;
        if (result == SetResult::Applied) result = store_item(*c, item->key);
        return report(*c, result);
    }
    const RunOptions* options = c->options;
    if (options == nullptr || options->settings_set == nullptr || item->key == nullptr) return 0;
    // The game's hook writes its own file: negative when it could not.
    const int handled = options->settings_set(item->key, value);
    if (handled == 0) return 0;
    return report(*c, handled > 0 ? SetResult::Applied : SetResult::NotSaved);
}

int runtime_ui_get_text(void* context, const RecompRuntimeUiItem* item, char* buffer, std::size_t size) {
    (void)context;
    (void)item;
    (void)buffer;
    (void)size;
    return 0;
}

int runtime_ui_set_text(void* context, const RecompRuntimeUiItem* item, const char* text) {
    (void)context;
    (void)item;
    (void)text;
    return 0;
}

int runtime_ui_action(void* context, const RecompRuntimeUiItem* item) {
    RuntimeUiContext* c = context_of(context);
    if (c == nullptr || item == nullptr) return 0;
    if (key_is(item, "system.resume")) {
        // Nothing to record.
    } else if (key_is(item, "system.save_state")) {
        c->save_request = c->state_slot;
    } else if (key_is(item, "system.load_state")) {
        c->load_request = c->state_slot;
    } else if (key_is(item, "assist.rewind")) {
        c->rewind_request = true;
    } else if (key_is(item, "system.quit")) {
        c->quit_request = true;  // the menu asked for the second press
    } else {
        return 0;
    }
    close_menu(*c);
    return 1;
}

int runtime_ui_enabled(void* context, const RecompRuntimeUiItem* item) {
    RuntimeUiContext* c = context_of(context);
    if (c == nullptr || item == nullptr || item->key == nullptr) return 1;
    const std::string_view key = item->key;
    if (key == "display.window_scale") return c->window == nullptr || c->window->fullscreen() == 0 ? 1 : 0;
    const bool gated = key != "assist.enabled" &&
                       (key.starts_with("assist.") || key == kStateSlotKey || key == "system.save_state" ||
                        key == "system.load_state");
    if (c->save_states_offered && gated) return c->assist_enabled ? 1 : 0;
    return 1;
}

std::vector<RecompRuntimeUiItem> runtime_ui_session_items(const RunOptions& options, const gba::GbaAudio* audio,
                                                          int slot_count) {
    std::vector<RecompRuntimeUiItem> items;
    for (const SessionItem& entry : kSessionItems) {
        if (!offered(entry.offer, options, audio)) continue;
        RecompRuntimeUiItem item = entry.item;
        if (key_is(&item, kStateSlotKey)) {
            item.section = options.assist_tools ? kAssist : "System";
            item.max = slot_count;
        }
        items.push_back(item);
    }
    if (options.settings_items != nullptr) {
        items.insert(items.end(), options.settings_items, options.settings_items + options.settings_item_count);
    }
    return items;
}

std::uint64_t runtime_ui_standard_flags(const RunOptions& options) {
    auto bit = [](int n) { return std::uint64_t{1} << n; };
    std::uint64_t flags = bit(RECOMP_RUNTIME_UI_STD_FULLSCREEN) | bit(RECOMP_RUNTIME_UI_STD_WINDOW_SCALE) |
                          bit(RECOMP_RUNTIME_UI_STD_INTEGER_SCALE) | bit(RECOMP_RUNTIME_UI_STD_LINEAR_FILTER) |
                          bit(RECOMP_RUNTIME_UI_STD_AUDIO_ENABLED) | bit(RECOMP_RUNTIME_UI_STD_VOLUME) |
                          bit(RECOMP_RUNTIME_UI_STD_RESUME) | bit(RECOMP_RUNTIME_UI_STD_QUIT);
    if (runtime_ui_view_modes(options) != 0) flags |= bit(RECOMP_RUNTIME_UI_STD_VIEW_MODE);
    if (!options.assist_tools) {
        flags |= bit(RECOMP_RUNTIME_UI_STD_SAVE_STATE) | bit(RECOMP_RUNTIME_UI_STD_LOAD_STATE);
    }
    return flags;
}

std::uint32_t runtime_ui_view_modes(const RunOptions& options) {
    std::uint32_t modes = 0;
    if (options.offer_fixed_wide_view && options.fixed_view_max_width > 240) modes |= 2u;
    if (options.offer_resize_view && options.resize_view_capable && options.resize_view_max_width > 240) {
        modes |= 4u;
    }
    return modes;
}

RecompRuntimeUi* runtime_ui_create_session_menu(RuntimeUiContext& context, const char* title) {
    if (context.options == nullptr) return nullptr;
    const RunOptions& options = *context.options;
    const std::vector<RecompRuntimeUiItem> items = runtime_ui_session_items(options, context.audio, context.slot_count);

    RecompRuntimeUiStandardSpec spec{};
    spec.base.title = title != nullptr && title[0] != '\0' ? title : "korvane";
    spec.base.subtitle = "Game Boy Advance runtime settings";
    spec.base.user_data = &context;
    spec.base.get_value = runtime_ui_get;
    spec.base.set_value = runtime_ui_set;
    spec.base.run_action = runtime_ui_action;
    spec.base.item_enabled = runtime_ui_enabled;
    spec.base.get_text = runtime_ui_get_text;
    spec.base.commit_text = runtime_ui_set_text;
    const bool themed = options.launcher_theme != nullptr && options.launcher_theme[0] != '\0';
    spec.base.theme = themed ? options.launcher_theme : "gba";
    spec.flags = runtime_ui_standard_flags(options);
    spec.view_modes = runtime_ui_view_modes(options);
    spec.extra_items = items.data();
    spec.extra_count = items.size();
    context.menu = recomp_runtime_ui_create_standard(&spec);
    return context.menu;
}

}  // namespace korvane
