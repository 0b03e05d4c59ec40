/* System profiles: what differs between the twelve console families in the
 * launcher (the pad's buttons and picture, players, panels, screen models,
 * game-image patterns, hotkeys), as read-only records. The model chooses one
 * at initialisation from the host's `system_name`; everything else reads the
 * chosen profile and never tests the family name again. Compiles as C11 and
 * as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_SYSTEM_PROFILE_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_SYSTEM_PROFILE_H

#include <stdbool.h>
#include <stdint.h>

#include "launcher/core/launcher_ng_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;
typedef struct LauncherDiscInfo LauncherDiscInfo;

/* One button of the console's pad; `button` equals its place in the list. */
typedef struct LauncherPadButton {
    const char* name;
    int32_t button;
} LauncherPadButton;

/* A pad mode a player may choose. */
typedef struct LauncherPadMode {
    int32_t id;
    const char* label;
    int32_t button_count;
} LauncherPadMode;

/* A pad has at most this many buttons (the bindings' second dimension). */
#define LAUNCHER_MAX_PAD_BUTTONS 24

/* Save panel kinds (`save_kind`). */
enum {
    LAUNCHER_SAVE_NONE = 0,      /* never available */
    LAUNCHER_SAVE_CARTRIDGE = 1, /* available when the host gives a save path */
    LAUNCHER_SAVE_MEMCARDS = 2   /* always available, with memory-card slots */
};

typedef struct LauncherSystemProfile {
    const char* id;          /* "gba", "psx", ...: the binding stores key on it */
    const char* system_name; /* display name, upper case */
    const LauncherPadButton* pad_buttons;
    int32_t pad_button_count; /* at most LAUNCHER_MAX_PAD_BUTTONS */
    const char* pad_image;    /* in "assets/img/"; null: "pad.tga"; empty: no picture */
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players; /* 1..8 */
    const LauncherPadMode* pad_modes;
    int32_t pad_mode_count;
    int32_t tpak; /* each visible player's pad has a pak port */
    int32_t save_kind;
    bool (*memcard_preview_fn)(const LauncherModel* model, int slot);
    int32_t ws_cells_offered;
    int32_t uses_discs;
    bool (*identify_disc)(LauncherModel* model, LauncherDiscInfo* disc_info);
    int32_t short_disc_checklist;
    uint32_t hotkey_mask; /* bit i: hotkey i is listed */
    /* Panel keys, null-terminated; a page shows a panel only when its key is
     * listed (the order here is not the order on screen). */
    const char* const* dashboard_panels;
    const char* const* settings_panels;
    const char* const* controller_panels;
    const char* const* screen_kind_names;
    int32_t screen_kind_count;
    const char* const* rom_patterns;
    int32_t rom_pattern_count;
    const char* rom_filter_label;
    const char* const* renderer_labels; /* two names, used when the host names none */
    int32_t fixed_sample_rate;          /* no "Sample rate" row */
    const char* brand_image;
    const char* wordmark_image;
} LauncherSystemProfile;

extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfileCdi;
extern const LauncherSystemProfile kSystemProfile_vb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;

/* The hotkeys panel's list without a profile. */
#define LAUNCHER_DEFAULT_HOTKEY_MASK 0x7FFu

/* The profile for a host: its `system_name` compared whole, ASCII letters
 * without regard to case; an unknown or absent name gives PSX when the host
 * offers any of the PC-style capabilities (input sources, window size,
 * renderer, BIOS, supersampling), else SNES. No config: SNES. Never null. */
const LauncherSystemProfile* launcher_system_profile_for(const RecompLauncherCConfig* config);

/* `players` limited to what the profile supports, and at least 1. */
int launcher_system_profile_players(const LauncherSystemProfile* profile, int players);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
