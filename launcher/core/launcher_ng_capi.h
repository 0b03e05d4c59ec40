/* The launcher's host records: what a host program tells the launcher
 * (RecompLauncherCConfig), the block of every setting the launcher can change
 * (RecompLauncherCSettings) and the answer of the host's BIOS check
 * (RecompLauncherCBiosVerify), with the records they point to.
 *
 * One layout serves every console family: a host fills the fields of its own
 * system and leaves the rest zero, and every zero "offered" switch hides its
 * feature. Config texts are borrowed for the whole launcher run (null reads
 * as absent); settings texts are fixed-size cells written with safe_copy
 * (launcher_text.h), cut at the cell size - 1 and always terminated. Flags
 * are i32, non-zero meaning yes. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_NG_CAPI_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_NG_CAPI_H

#include <assert.h>
#include <stdint.h>

#include "src/runtime/mods/mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Filled by the netplay-capable host only; laid out in launcher_netplay_table.h. */
typedef struct RecompLauncherCNetplayCallbacks RecompLauncherCNetplayCallbacks;

/* A pending netplay launch. The netplay pages own the record; the launcher
 * reads only its head. */
typedef struct RecompLauncherCNetplayLaunch {
    int32_t ready;
    uint32_t session;
    int32_t slot;
    uint8_t opaque[236];
} RecompLauncherCNetplayLaunch;
typedef RecompLauncherCNetplayLaunch NetplayLaunchRecord;

/* One disc of a multi-disc game; only leading entries with a default path
 * count, at most 8. */
typedef struct RecompLauncherCDisc {
    int32_t number; /* as shown; 0 or less: its position from 1 */
    const char* label;
    const char* default_path;
} RecompLauncherCDisc;

/* One known game image; any of the digest texts may be null. */
typedef struct RecompLauncherCRomVariant {
    const char* label;
    const char* sha256_hex;
    const char* sha1_hex;
    const char* crc32_hex;
    int32_t accepted; /* this image may be played */
    const char* note; /* appended to the "wrong" explanation */
} RecompLauncherCRomVariant;

/* What the host's disc inspection reports. */
typedef struct RecompLauncherCDiscInfo {
    char serial[16];
    char region[8];
    int32_t identified;
    int32_t status; /* 1 accepted, 3 rejected, 0 nothing */
    int32_t reserved;
    int32_t netplay_ok;
    char disc_hash[65];
    char message[160];
    int32_t kind;
    int32_t close_request; /* close the launcher without committing */
} RecompLauncherCDiscInfo;

/* What the host's memory-card inspection reports. */
typedef struct RecompLauncherCMemcardInfo {
    int32_t formatted;
    int32_t host_word; /* agreed between the host and the card pages; never read here */
    uint8_t block_used[15];
} RecompLauncherCMemcardInfo;

/* What the host's transfer-pak inspection reports: agreed between the host
 * and the pak card, kept whole by the model. */
typedef struct RecompLauncherCTpakInfo {
    uint8_t bytes[152];
} RecompLauncherCTpakInfo;

/* The answer of the host's BIOS check. */
typedef struct RecompLauncherCBiosVerify {
    int32_t ok;
    int32_t warning; /* the message is shown in the attention colour */
    char message[160];
    int32_t needs_regen; /* usable, but not yet prepared for this build */
    int32_t builtin;     /* a built-in replacement is in use; counts as usable */
} RecompLauncherCBiosVerify;

/* Progress of a preparation job, called on the job's thread with the job
 * handed to the host callback; answers 1 to go on and 0 once the launcher
 * asks the job to stop. */
typedef int (*RecompLauncherCJobProgressFn)(void* job, float fraction, const char* text);

typedef int (*RecompLauncherCDiscInspectFn)(const char* disc_path, RecompLauncherCDiscInfo* out);
typedef int (*RecompLauncherCMemcardFn)(const char* card_path, RecompLauncherCMemcardInfo* out);
typedef int (*RecompLauncherCTpakInspectFn)(const char* rom_path, const char* save_path, RecompLauncherCTpakInfo* out);
typedef int (*RecompLauncherCBiosVerifyFn)(const char* bios_path, RecompLauncherCBiosVerify* out);
typedef int (*RecompLauncherCBiosVerifyExFn)(void* user, const char* bios_path, const char* rom_path,
                                             RecompLauncherCBiosVerify* out);
typedef int (*RecompLauncherCPrepareDiscFn)(const char* input, char* output, int output_size, char* message,
                                            int message_size);
/* Disc preparation with progress, rebuild, optimisation and timing jobs. */
typedef int (*RecompLauncherCJobFn)(const char* input, char* output, int output_size, char* message,
                                    int message_size, RecompLauncherCJobProgressFn progress, void* job);
typedef int (*RecompLauncherCToolchainReadyFn)(void);
typedef int (*RecompLauncherCToolchainEnsureFn)(int mode, const char* zip_path, char* message, int message_size,
                                                RecompLauncherCJobProgressFn progress, void* job);
/* Fills the installed and the newest tool version, 64 bytes each. */
typedef int (*RecompLauncherCToolchainVersionFn)(char* installed, int installed_size, char* newest,
                                                 int newest_size);
typedef const char* (*RecompLauncherCToolchainStatusFn)(void);
typedef int (*RecompLauncherCBiosPrepareFn)(const char* input, char* message, int message_size,
                                            RecompLauncherCJobProgressFn progress, void* job);
/* Absent values arrive as empty texts. */
typedef void (*RecompLauncherCSetupPersistFn)(void* user, const char* rom_path, const char* bios_path);
typedef void (*RecompLauncherCSetupPersistDiscsFn)(void* user, const char* const* disc_paths, int disc_count,
                                                   const char* bios_path);
typedef int (*RecompLauncherCSbiFn)(const char* disc_path, const char* sbi_path, char* output, int output_size,
                                    char* message, int message_size);
typedef void (*RecompLauncherCNetplayViewFn)(int active, int view);
/* Names an unknown dump into `name`; non-zero when it did. */
typedef int (*RecompLauncherCRomIdentifyFn)(void* user, const uint8_t* data, uint64_t size, char* name,
                                            int name_size);
/* The battery save of a game image, or null. */
typedef const char* (*RecompLauncherCSavePathFn)(void* user, const char* rom_path);

/* Every user setting the launcher can change; the host's `defaults` block
 * has the same layout. */
typedef struct RecompLauncherCSettings {
    int32_t output_method; /* SNES profile: 0 SDL, 1 SDL-Software, 2 OpenGL */
    int32_t scale;         /* 1..6 */
    int32_t fullscreen;    /* 0 windowed, 1 borderless, 2 exclusive */
    int32_t ignore_aspect_ratio;
    int32_t linear_filter;
    int32_t widescreen;
    int32_t enable_audio;
    int32_t audio_freq; /* Hz */
    int32_t volume;     /* 0..100 */
    int32_t player_source[8]; /* 0 none, 1 keyboard, 2 controller */
    int32_t deadzone[8];      /* percent */
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t pad_mode[8]; /* 1 "Analog", 2 "D-Pad", or a profile pad-mode id */
    int32_t aspect_index;
    int32_t window_width; /* 960, 1280, 1600 or 1920 */
    int32_t renderer;
    int32_t supersampling; /* 1..4 */
    int32_t aa;
    int32_t texture_filter;
    int32_t screen;
    int32_t frame_interp;
    int32_t interp_fps; /* 0, 90, 120, 144, 165 or 240 */
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language; /* index into the config's language_labels */
    char bios_path[512];
    char memcard_path[2][512];
    int32_t memcard_inserted[2];
    char audio_device[128]; /* empty: the system default */
    char tpak_rom_path[4][512];
    char tpak_save_path[4][512];
    int32_t tpak_state[4]; /* -1 off, 0 automatic, 1 on */
    int32_t mouse_source;
    float mouse_sensitivity; /* 0.01..0.5 */
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3]; /* -1 unbound */
    int32_t integer_scale;
    int32_t hdpack;
    char hdpack_dir[512];
    int32_t ws_cells; /* 1..16 */
    int32_t adaptive_view;
    char netplay_name[64];
    RecompLauncherCNetplayLaunch netplay_launch;
    char player_guid[8][40];
    float gyro_sensitivity; /* 0.25..4 */
    int32_t sharp_filter;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source; /* 0 live, 1 manual */
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_tools;
    int32_t key_binds[8][24]; /* scancode per player and button, 0 unbound */
    int32_t pad_binds[8][24]; /* controller button code per player and button */
    int32_t assist_fast_forward_multiplier;
    int32_t assist_keys[16];
    int32_t assist_pads[16];
    int32_t rewind_depth;    /* 50, 100, 150 or 200 */
    int32_t rewind_interval; /* 1, 4, 8, 12 or 15 */
    char identity_name[64];
    char shader_path[512];
    int32_t fmv_filter; /* 1..4 */
    int32_t vsync;      /* 1..3, 4 where allowed */
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source[512]; /* the image the game starts from */
    char rom_patch_sha1[41];
    char rom_patch_crc32[11]; /* "%08x" */
    int32_t rewind_enabled;
    int32_t disc_number; /* 1-based */
    int32_t virtual_stylus; /* negative off */
    int32_t frame_blend;
    int32_t run_ahead; /* 0..4 frames */
    char renderer_id[64];
    int32_t pad_index[8]; /* controller index + 1, 0 none */
    int32_t scanlines;
    int32_t scanline_strength; /* 1..100 */
    int32_t netplay_view;
    int32_t internal_resolution;
    int32_t zapper_mouse;     /* 1 on, -1 off, 0 not set */
    int32_t zapper_crosshair; /* 1 on, -1 off, 0 not set */
    int32_t render_pipeline;
    int32_t present_thread;
    int32_t smooth_motion;
    int32_t fast_forward_mode; /* 0 "Hold", 1 "Toggle" */
    int32_t automatic_quality;
} RecompLauncherCSettings;

/* The host's description of the game and of what the launcher may offer;
 * the launcher only reads it. */
typedef struct RecompLauncherCConfig {
    const char* title;    /* null: "Unknown Game" */
    const char* subtitle; /* null: "" */
    uint32_t rom_crc32;
    int32_t rom_crc32_set;
    const uint8_t* rom_sha256; /* 32 raw bytes per digest */
    uint64_t rom_sha256_count;
    const char* const* rom_sha1_list; /* 40 hexadecimal digits each */
    uint64_t rom_sha1_count;
    int32_t widescreen_offered;
    int32_t max_players; /* 0 means 2, else clamped to 1..8 and to the profile */
    int32_t msu1_offered;
    const char* msu1_note;
    const char* msu1_patch_path;
    const char* save_path; /* used when no save_path_fn is given */
    const char* system_name; /* chooses the system profile */
    const char* theme;
    const char* config_path; /* config.ini; its folder holds launcher-window.ini */
    const char* keybinds_path;
    int32_t sources_offered;
    int32_t pad_modes_offered;
    int32_t default_pad_mode; /* clamped to 0..2 */
    int32_t tpak_offered;
    int32_t aspect_mask; /* bit 0 4:3, bit 1 16:9, bit 2 21:9 */
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t supersampling_offered;
    int32_t antialiasing_offered;
    int32_t texture_filter_offered;
    int32_t screen_kind_offered;
    int32_t frame_interp_offered;
    int32_t spu_hq_offered;
    int32_t skip_fmv_offered;
    int32_t bios_required;
    int32_t deadzone_offered;
    const char* media_noun; /* null: "ROM" */
    const char* const* language_labels;
    int32_t language_count;
    RecompLauncherCDiscInspectFn disc_inspect_fn;
    RecompLauncherCMemcardFn memcard_fn;
    const char* boxart_path; /* null or empty: "assets/img/boxart.tga" */
    const char* const* aspect_labels;
    int32_t aspect_label_count;
    int32_t aspect_labels_offered;
    const char* const* audio_device_labels;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    int32_t tpak_ports; /* clamped to 0..4 */
    RecompLauncherCTpakInspectFn tpak_inspect_fn;
    int32_t binds_section_hidden;
    int32_t mouse_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    const char* password_text_path;
    const char* password_title;
    const char* password_save_path;
    const char* password_label;
    int32_t password_save_size; /* 0 or less: 2048 */
    int32_t password_record_offset;
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t netplay_enabled; /* only together with `netplay` */
    const RecompLauncherCNetplayCallbacks* netplay;
    int32_t netplay_launch_pending;
    const char* netplay_launch_text; /* up to 95 bytes */
    int32_t setup_forced;
    RecompLauncherCBiosVerifyFn bios_verify_fn;
    RecompLauncherCPrepareDiscFn prepare_disc_fn;
    const char* prepare_disc_button;
    const char* prepare_disc_note;
    const char* rom_cache_path; /* null or empty: "rom.cfg" */
    RecompLauncherCSetupPersistFn setup_persist_fn;
    void* setup_persist_user;
    const RecompLauncherCModProvider* mod_provider; /* null: no MODS page */
    int32_t gyro_offered;
    int32_t sharp_filter_offered;
    int32_t affine_filter_offered;
    const char* const* display_layout_labels;
    int32_t display_layout_count;
    int32_t prepare_uses_chosen_image;
    const char* prepare_disc_title;
    const char* prepare_disc_status;
    const char* prepare_disc_done_text;
    RecompLauncherCJobFn prepare_disc_progress_fn;
    RecompLauncherCJobFn rebuild_fn;
    int32_t rebuild_after_prepare;
    int32_t relaunch_after_build;
    const char* rebuild_status;
    const char* rebuild_done_text;
    RecompLauncherCJobFn pgo_fn;
    const char* pgo_status;
    const char* pgo_done_text;
    RecompLauncherCJobFn fmv_timing_fn;
    const char* fmv_timing_status;
    const char* fmv_timing_done_text;
    int32_t setup_requires_build;
    int32_t toolchain_required;
    RecompLauncherCToolchainReadyFn toolchain_ready_fn;
    RecompLauncherCToolchainEnsureFn toolchain_ensure_fn;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t setup_offered; /* 0: the job callbacks and texts are not copied */
    RecompLauncherCToolchainVersionFn toolchain_version_fn;
    RecompLauncherCToolchainStatusFn toolchain_status_fn;
    const char* aspect_row_label;
    const char* aspect_row_badge;
    const RecompLauncherCSettings* defaults; /* for "Reset to Defaults"; null: none */
    int32_t assist_offered;
    const char* assist_note;
    const char* credits_text;
    int32_t model_bindings;
    const char* const* assist_bindings;
    int32_t assist_count; /* clamped to 0..16 */
    int32_t identity_offered;
    const char* identity_note;
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    const int32_t* assist_default_keys; /* 16 entries */
    const int32_t* assist_default_pads; /* 16 entries */
    int32_t fast_forward_min; /* below 1: 2 */
    int32_t fast_forward_max; /* raised to fast_forward_min */
    int32_t rom_patch_offered;
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1; /* null or empty: any */
    const RecompLauncherCDisc* discs;
    int32_t disc_count; /* at most 8 are used */
    const char* icon_path;
    RecompLauncherCSetupPersistDiscsFn setup_persist_discs_fn;
    int32_t virtual_stylus_offered;
    RecompLauncherCSbiFn sbi_fn;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t display_aspect_offered;
    int32_t opened_in_game;
    int32_t launcher_hotkey_offered;
    int32_t scanlines_offered;
    const char* const* netplay_view_labels;
    int32_t netplay_view_count; /* clamped to 0..16 */
    const char* const* rom_patterns; /* override the profile's */
    int32_t rom_pattern_count;
    const char* rom_filter_label;
    const char* bios_name;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_filter_label;
    RecompLauncherCBiosVerifyExFn bios_verify_ex_fn; /* preferred over bios_verify_fn */
    void* bios_verify_user;
    int32_t setup_persist_by_host; /* no sidecar files, only the callbacks */
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_note;
    int32_t render_pipeline_offered;
    RecompLauncherCNetplayViewFn netplay_view_fn;
    RecompLauncherCBiosPrepareFn bios_prepare_fn;
    const char* bios_prepare_title;  /* null: "Prepare this BIOS" */
    const char* bios_prepare_note;
    const char* bios_prepare_button; /* null: "Prepare BIOS" */
    const char* bios_prepare_status;
    const char* bios_prepare_done_text; /* null: "BIOS ready." */
    int32_t assist_combo_index; /* 1-based; 0 none */
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    const RecompLauncherCRomVariant* rom_variants;
    int32_t rom_variant_count;
    const char* rom_requirement_note;
    RecompLauncherCRomIdentifyFn rom_identify_fn;
    void* rom_identify_user;
    int32_t assist_columns; /* outside 1..1000: 1 */
    int32_t rom_preselected;
    const char* artwork_dir;
    int32_t quick_mods_offered;
    int32_t linear_filter_hidden;
    /* The host's RecompCardService table; the manager is offered only when
     * its leading version is 1. */
    const void* memcard_service;
    int32_t vsync_mode4_offered;
    int32_t smooth_motion_hidden;
    int32_t memcard_slots;
    int32_t automatic_quality_offered;
    RecompLauncherCSavePathFn save_path_fn;
    void* save_path_user;
    const char* app_id;
    const char* app_name; /* null: title */
    const char* app_description;
    const char* icon_ico_path;
    const char* icon_png_path;
    const char* install_dir;
    const char* mods_dir; /* the mod provider's store; null: its folders are not shown */
    /* Shown for a cartridge when the host names no fingerprint it could be
     * verified against; set, such a cartridge cannot be played. */
    const char* rom_unverifiable_note;
} RecompLauncherCConfig;

/* Text cells other code sizes its buffers by. */
static_assert(sizeof(RecompLauncherCNetplayLaunch) == 248, "netplay launch record layout");
static_assert(sizeof(((RecompLauncherCBiosVerify*)0)->message) == 160, "BIOS verdict message");
static_assert(sizeof(RecompLauncherCBiosVerify) == 176, "BIOS verdict layout");
static_assert(sizeof(RecompLauncherCTpakInfo) == 152, "pak report");
static_assert(sizeof(((RecompLauncherCMemcardInfo*)0)->block_used) == 15, "memory-card blocks");
static_assert(sizeof(((RecompLauncherCDiscInfo*)0)->disc_hash) == 65, "disc hash text");
static_assert(sizeof(((RecompLauncherCDiscInfo*)0)->message) == 160, "disc message text");
static_assert(sizeof(((RecompLauncherCSettings*)0)->msu1_dir) == 512, "settings path cell");
static_assert(sizeof(((RecompLauncherCSettings*)0)->bios_path) == 512, "settings path cell");
static_assert(sizeof(((RecompLauncherCSettings*)0)->memcard_path) == 2 * 512, "memory-card paths");
static_assert(sizeof(((RecompLauncherCSettings*)0)->audio_device) == 128, "audio device cell");
static_assert(sizeof(((RecompLauncherCSettings*)0)->tpak_rom_path) == 4 * 512, "pak cartridge paths");
static_assert(sizeof(((RecompLauncherCSettings*)0)->tpak_save_path) == 4 * 512, "pak save paths");
static_assert(sizeof(((RecompLauncherCSettings*)0)->netplay_name) == 64, "netplay name cell");
static_assert(sizeof(((RecompLauncherCSettings*)0)->player_guid) == 8 * 40, "controller identifiers");
static_assert(sizeof(((RecompLauncherCSettings*)0)->solar_zip) == 16, "postal code cell");
static_assert(sizeof(((RecompLauncherCSettings*)0)->solar_country) == 8, "country code cell");
static_assert(sizeof(((RecompLauncherCSettings*)0)->key_binds) == 8 * 24 * 4, "keyboard bindings");
static_assert(sizeof(((RecompLauncherCSettings*)0)->pad_binds) == 8 * 24 * 4, "controller bindings");
static_assert(sizeof(((RecompLauncherCSettings*)0)->assist_keys) == 16 * 4, "assist keys");
static_assert(sizeof(((RecompLauncherCSettings*)0)->identity_name) == 64, "identity cell");
static_assert(sizeof(((RecompLauncherCSettings*)0)->rom_patch_sha1) == 41, "SHA-1 text cell");
static_assert(sizeof(((RecompLauncherCSettings*)0)->rom_patch_crc32) == 11, "CRC-32 text cell");
static_assert(sizeof(((RecompLauncherCSettings*)0)->renderer_id) == 64, "renderer id cell");

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
