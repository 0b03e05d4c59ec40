// The settings page's display panel and its shader presets: the GLSL files
// under the program folder's assets/shaders, listed by a readable name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"

struct ShaderPresetEntry {
    std::string name;  // "Crt Royale Fast" for crt/royale-fast.glslp
    std::string path;  // the file's path, forward slashes
};

// The presets found by the last refresh, sorted by name.
const std::vector<ShaderPresetEntry>& shader_presets();
// The folder the presets are read from: the program folder's
// "assets/shaders" until a caller (a test, a benchmark) sets another.
std::filesystem::path& shader_preset_root();
// Lists the presets again. Files and folders whose names begin with "_" or
// "." are left out, as are names that are not UTF-8; links to folders are
// never followed and a listing error ends the walk with what it found. While
// no folder of the tree changed since the last walk the list is kept.
void refresh_shader_presets();
// Whether the stored shader path names the preset's file, as given or taken
// relative to the launcher's program folder; false for an empty stored path and
// whenever the file system cannot answer.
bool shader_path_matches(const std::string& preset, const std::string& stored);

void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
void row_window_scale(LauncherModel* model, const LauncherTheme& theme);
void row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
void row_run_ahead(LauncherModel* model, const LauncherTheme& theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);
bool draw_vsync_overridden_row(LauncherModel* model, const LauncherTheme& theme);
void draw_render_pipeline_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme);
