// The first-run setup modal and the progress modal over a running model
// job, with the pure pieces they are made of. UI thread only.
#pragma once

#include <cstddef>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"

// True when `part` occurs in `text`, ASCII letters compared without case and
// every other byte exactly; an empty `part` is in any non-empty `text`, an
// empty or null `text` holds nothing.
bool setup_plat_contains_ci(const char* text, const char* part);
// (Equality under the same folding is lps_streq_ci, launcher/core/launcher_files.h.)

// The console family whose texts the wizard shows, from the system name.
enum class SetupFamily { playstation, gba, snes, generic };
SetupFamily setup_family(const char* system_name);

// The height of the bytes [begin, end) wrapped at the caller's width.
using SetupTextHeight = float (*)(const char* begin, const char* end, void* user);

// The status line as the progress modal draws it: `text` whole when its
// wrapped height is within `budget`, else its longest prefix that, followed
// by "…", still fits. A prefix ends only before a byte that starts a UTF-8
// character or before a byte that belongs to no well-formed character, so a
// character is never split; the whole line is at most 259 bytes. Writes it
// to `out` (at least 260 bytes) and returns its length.
inline constexpr std::size_t kSetupStatusMax = 259;
std::size_t setup_status_fit(const char* text, float budget, SetupTextHeight height, void* user, char* out,
                             std::size_t size);

// "Setup progress": the running job's title, status, progress and error.
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
