// The registries live with the mod runtime's records and are made on first
// use, so registrations from static initialisers in any unit find them
// whatever the order of construction.
#include "src/runtime/mods/mod_plugins.h"

#include <string>
#include <vector>

#include "src/runtime/mods/mod_audio.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/core/mod_function_hooks.h"
#include "src/runtime/mods/mod_runtime.h"

namespace fp = gba::foreign_presentation_internal;
using korvane::mods::PluginFunction;

namespace {

// The stream-activation window of mod audio around one activation function,
// closed however the function leaves.
struct StreamActivationWindow {
    StreamActivationWindow() { korvane::mod_audio_engine_private::begin_stream_activation(); }
    ~StreamActivationWindow() { korvane::mod_audio_engine_private::end_stream_activation(); }
    StreamActivationWindow(const StreamActivationWindow&) = delete;
    StreamActivationWindow& operator=(const StreamActivationWindow&) = delete;
};

// Whether `id` names a plug-in of the last commit.
bool committed_plugin(const char* id) {
    if (id == nullptr || !korvane::mods::valid_id(id)) return false;
    for (const korvane::mods::ResolvedPlugin& plugin : korvane::mods::state().committed.plugins) {
        if (plugin.plugin_id == id) return true;
    }
    return false;
}

// A tile range of the focus record: not empty, within OBJ tiles 0 to 1023.
bool tile_range_ok(unsigned first, unsigned count) { return count != 0 && first < 1024 && first + count <= 1024; }

// A rectangle of the focus record within a width x height area.
bool rectangle_ok(unsigned x, unsigned y, unsigned width, unsigned height, unsigned area_width, unsigned area_height) {
    return x < area_width && y < area_height && width != 0 && height != 0 && x + width <= area_width &&
           y + height <= area_height;
}

bool obj_focus_ok(const GbaForeignObjFocusTransform& t) {
    const bool tiles = (t.flags & 0x04) != 0;
    if (t.version != 9 || t.half_width > 240 || t.half_height > 160) return false;
    if (t.flags >= 64 || ((t.flags & 0x20) != 0 && !tiles)) return false;
    if (tiles && !tile_range_ok(t.tile_first, t.tile_count)) return false;
    if (tiles && t.zoom_tile_count != 0 && !tile_range_ok(t.zoom_tile_first, t.zoom_tile_count)) return false;
    if (t.zoom != 0 && (t.zoom < 128 || t.zoom > 256 || !tiles)) return false;
    if (t.reserved0 != 0 || t.reserved1 != 0 || t.capture_layers > 15 || t.capture_enabled > 1) return false;
    if (t.capture_enabled == 1) {
        return rectangle_ok(t.capture_map_x, t.capture_map_y, t.capture_map_width, t.capture_map_height, 64, 64) &&
               rectangle_ok(t.capture_screen_x, t.capture_screen_y, t.capture_screen_width, t.capture_screen_height,
                            240, 160);
    }
    return t.capture_layers == 0 && t.capture_map_x == 0 && t.capture_map_y == 0 && t.capture_map_width == 0 &&
           t.capture_map_height == 0 && t.capture_screen_x == 0 && t.capture_screen_y == 0 &&
           t.capture_screen_width == 0 && t.capture_screen_height == 0;
}

// The compositors' own checks, and every coverage value of the image's
// width x height cells at most 16.
bool screen_overlay_ok(const GbaForeignScreenOverlay& o) {
    if (!gba::usable_foreign_screen_overlay(&o)) return false;
    for (unsigned y = 0; y < o.height; ++y) {
        const u8* row = o.alpha + static_cast<size_t>(y) * o.stride;
        for (unsigned x = 0; x < o.width; ++x) {
            if (row[x] > 16) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int gba_mod_register_reset_callback(void (*callback)()) {
    if (callback == nullptr) return 0;
    std::vector<PluginFunction>& callbacks = korvane::mods::reset_callbacks();
    for (PluginFunction known : callbacks) {
        if (known == callback) return 1;
    }
    callbacks.push_back(callback);
    return 1;
}

extern "C" int gba_mod_register_activation_plugin(const char* id, void (*activate)()) {
    if (id == nullptr || activate == nullptr || !korvane::mods::valid_id(id)) return 0;
    const auto [at, added] =
        korvane::mods::registered_plugins().try_emplace(id, korvane::mods::RegisteredPlugin{activate});
    return added || at->second.activate == activate ? 1 : 0;
}

namespace korvane {

void mod_runtime_activate_plugins() {
    mods::Runtime& runtime = mods::state();
    if (!runtime.initialized) return;
    runtime.adaptive_view = false;
    runtime.diagnostic_replay = -1;
    runtime.internal_resolution = 0;
    runtime.view_width = 0;
    fp::clear();
    gba_mod_disable_all_function_hooks();
    gba_mod_audio_reset();
    // By index: a callback may register another while the pass runs.
    const std::vector<PluginFunction>& callbacks = mods::reset_callbacks();
    for (size_t i = 0; i < callbacks.size(); ++i) callbacks[i]();
    // A copy: an activation function may commit again through the flat
    // interface. Each runs the function the validation bound to its id.
    const std::vector<mods::ResolvedPlugin> plugins = runtime.committed.plugins;
    for (const mods::ResolvedPlugin& plugin : plugins) {
        if (plugin.activate == nullptr) continue;
        const StreamActivationWindow window;
        plugin.activate();
    }
}

}  // namespace korvane

extern "C" void gba_mod_runtime_activate_plugins_c() { korvane::mod_runtime_activate_plugins(); }

extern "C" const char* gba_mod_option_value(const char* package_id, const char* feature_id, const char* option_id) {
    if (package_id == nullptr || feature_id == nullptr || option_id == nullptr) return nullptr;
    const auto& packages = korvane::mods::state().option_values;
    const auto package = packages.find(std::string_view(package_id));
    if (package == packages.end()) return nullptr;
    const auto feature = package->second.find(std::string_view(feature_id));
    if (feature == package->second.end()) return nullptr;
    const auto option = feature->second.find(std::string_view(option_id));
    return option == feature->second.end() ? nullptr : option->second.c_str();
}

extern "C" const char* gba_mod_required_asset_path(const char* package_id, const char* asset_id) {
    if (package_id == nullptr || asset_id == nullptr) return nullptr;
    return korvane::mod_runtime_required_asset_path(package_id, asset_id);
}

extern "C" int gba_mod_publish_foreign_background(const char* plugin_id, const u16* pixels) {
    if (pixels == nullptr || !committed_plugin(plugin_id)) return 0;
    fp::set_background(pixels);
    return 1;
}

extern "C" int gba_mod_publish_foreign_obj_focus(const char* plugin_id, const GbaForeignObjFocusTransform* record) {
    if (record == nullptr || !committed_plugin(plugin_id) || !obj_focus_ok(*record)) return 0;
    fp::set_obj_focus(record);
    return 1;
}

extern "C" int gba_mod_publish_foreign_screen_overlay(const char* plugin_id, const GbaForeignScreenOverlay* record) {
    if (record == nullptr || !committed_plugin(plugin_id) || !screen_overlay_ok(*record)) return 0;
    fp::set_screen_overlay(record);
    return 1;
}

extern "C" void gba_mod_clear_foreign_background() { fp::set_background(nullptr); }

extern "C" void gba_mod_clear_foreign_obj_focus() { fp::set_obj_focus(nullptr); }

extern "C" void gba_mod_clear_foreign_screen_overlay() { fp::set_screen_overlay(nullptr); }

extern "C" int gba_mod_runtime_initialize_c(const char* mods_dir, const char* game_id, const char* rom_sha1) {
    return korvane::mod_runtime_initialize(mods_dir != nullptr ? mods_dir : "mods", game_id != nullptr ? game_id : "",
                                           rom_sha1 != nullptr ? rom_sha1 : "", nullptr)
               ? 1
               : 0;
}

extern "C" const char* gba_mod_runtime_last_error_c() { return korvane::mods::state().last_error.c_str(); }

extern "C" const RecompLauncherCModProvider* gba_mod_runtime_launcher_provider_c() {
    return korvane::mods::state().initialized ? korvane::mod_runtime_launcher_provider() : nullptr;
}
