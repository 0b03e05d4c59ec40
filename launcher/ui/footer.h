// The bar at the bottom of every launcher screen: PLAY (or RESUME) at the
// right with QUIT GAME or NETPLAY beside it; on the dashboard the
// skip-launcher switch and the hovered setting's description, on the
// settings page Restore Defaults.
#pragma once

#include <cstddef>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"

// The footer with its top-left corner at the cursor, `height` pixels tall.
void draw_footer(LauncherModel* model, const LauncherTheme* theme, float height);

// Why PLAY is disabled, the first rule that applies.
enum class PlayBlock {
    BiosRequirementMissing,  // the configuration names a BIOS that is not there
    BiosNotVerified,         // a BIOS is required and not verified
    NoImage,                 // no image chosen, or its size not read
    DiscNotVerified,         // disc media the check refused
    JobRunning,              // a setup job is running
    VerdictNote,             // the verdict explains itself
    Other,
};
PlayBlock play_block_of(const LauncherModel& model);

// The disabled PLAY button's tooltip text, translated, into `out`.
void play_block_text(const LauncherModel& model, char* out, std::size_t size);
