/* The launcher's whole state in one plain record: a copy of the host's
 * description, the chosen system profile, the live settings with their
 * defaults, the verdicts on the game image and the BIOS, the binding texts,
 * the current screen and the user's final action. One model exists per
 * launcher run; the front end reads it and changes it only through the
 * launcher_model_ operations. Initialisation zeroes it first, so every field
 * not set there starts at zero. Texts live in fixed cells written with
 * safe_copy and are never grown. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_MODEL_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_MODEL_H

#include <assert.h>
#include <stdint.h>

#include "launcher/core/launcher_netplay_records.h"
#include "launcher/core/launcher_ng_capi.h"
#include "launcher/core/launcher_system_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Owned by the entry beside the model; declared with their own parts. */
struct LauncherTheme;
typedef struct LauncherPlatform LauncherPlatform;
typedef struct LauncherTexture LauncherTexture;

/* SBI states of a chosen disc (`sbi_state`). */
enum {
    LAUNCHER_SBI_NOT_NEEDED = 0,
    LAUNCHER_SBI_MISSING = 1, /* the host takes SBI files and none lies beside the image */
    LAUNCHER_SBI_FOUND = 2
};

/* The model's copy of what the host's disc inspection reported, and what the
 * launcher itself found beside the chosen image. */
struct LauncherDiscInfo {
    char serial[16];
    char region[8];
    uint8_t identified;
    int32_t status; /* 1 accepted, 3 rejected, 0 nothing */
    int32_t reserved;
    int32_t netplay_ok;
    char disc_hash[65];
    char message[160];
    int32_t sbi_state;    /* LAUNCHER_SBI_ */
    uint8_t tracks_known; /* the image is a cue sheet: its tracks were read */
    int32_t track_count;  /* TRACK entries of the sheet */
    uint8_t tracks_ok;    /* the sheet was read, lists tracks and every file it names is there */
    char track_note[160]; /* why the tracks are not in order; empty when they are */
};

/* The netplay pages' state, kept in the model for them. */
typedef struct LauncherNetplayState {
    char host_port[16];      /* "7777": the hosting port text */
    char join_port[8];       /* "7777" */
    char public_address[64]; /* "Detecting..." */
    char local_address[64];  /* "127.0.0.1" */
    char room_name[64];      /* "%s's Lobby" with the player name */
    char server[256];        /* the lobby server address */
    char host_address[64];   /* the address a hosted lobby advertises */
    char preferred_ip[64];   /* the hosting address the player chose; empty: none */
    char launch_text[96];
    int32_t player_limit; /* 6 */
    int32_t room_count;   /* 10 */
    uint8_t public_room;  /* set */
    int32_t selected_room; /* the lobby browser's selected row; -1 none */
    int32_t selected_player;
    uint8_t netplay_lobby_requested; /* the browser has listed since the mode was chosen */
    /* The netplay screens' dialogs: open flags and the texts they edit. */
    uint8_t network_settings_open;
    uint8_t join_lobby_open;
    uint8_t join_direct_open;
    uint8_t moderation_open;
    char lobby_url[256];
    char join_password[64];
    char join_host_ip[64];
    char join_direct_port[16];
    char join_error[160];
    char join_lobby_id[40]; /* the locked lobby the password prompt is for */
    int32_t room_players; /* the joined room's size */
    /* The lobby browser's server chat. */
    char server_chat_input[256];
    int32_t server_chat_sequence;
    uint8_t server_chat_focus;
    /* The lobby room: its popups' open flags (the footer sets them), the
     * public address asked once per lobby, the relay text and the room chat. */
    uint8_t lobby_settings_open;
    uint8_t lobby_mods_open;
    uint8_t lobby_public_fetched;
    char lobby_public_address[64];
    char lobby_relay_text[200];
    char room_chat_input[256];
    int32_t room_chat_sequence;
    uint8_t room_chat_focus;
} LauncherNetplayState;

#define LAUNCHER_MAX_PLAYERS 8
#define LAUNCHER_BINDING_TEXT 32
#define LAUNCHER_CAMERA_BINDINGS 12
#define LAUNCHER_HOTKEYS 20

/* The user's final action (`action`). */
enum {
    LAUNCHER_ACTION_NONE = 0,
    LAUNCHER_ACTION_PLAY = 1,
    LAUNCHER_ACTION_CLOSE = 2,
    LAUNCHER_ACTION_RELAUNCH = 3
};

/* Game-image verdicts (`rom_verdict`). */
enum {
    LAUNCHER_ROM_NOT_JUDGED = 0,
    LAUNCHER_ROM_VERIFIED = 1,
    LAUNCHER_ROM_NOT_VERIFIED = 2,
    LAUNCHER_ROM_WRONG = 3,
    LAUNCHER_ROM_NOT_RECOGNIZED = 4,
    LAUNCHER_ROM_ARCHIVE = 5,
    LAUNCHER_ROM_UNREADABLE = 6
};

struct LauncherModel {
    /* The host's description. */
    const char* title;    /* or "Unknown Game" */
    const char* subtitle; /* or "" */
    const char* system_name;
    const char* rom_cache_path;
    uint8_t widescreen_offered;
    uint8_t msu1_offered;
    const char* msu1_note;
    const char* msu1_patch_path;
    uint8_t msu1_offer_visible;
    uint8_t msu1_applied;
    uint8_t save_offered; /* the host gives save_path or save_path_fn */
    const char* save_path;
    const char* app_id;
    const char* app_name; /* or title */
    const char* app_description;
    const char* icon_ico_path;
    const char* icon_png_path;
    const char* install_dir;
    RecompLauncherCSavePathFn save_path_fn;
    void* save_path_user;
    uint8_t solar_offered;
    uint8_t opened_in_game;
    uint8_t launcher_hotkey_offered;
    uint8_t integer_scale_offered;
    uint8_t hdpack_offered;
    const char* password_text_path;
    const char* password_title;
    const char* password_save_path;
    const char* password_label;
    int32_t password_save_size;
    int32_t password_record_offset;
    char password_text[128];
    uint8_t zapper_offered;
    uint8_t zapper_mouse;
    uint8_t zapper_crosshair;
    uint16_t memcard_used_blocks[2]; /* bit i: block i in use */
    uint8_t memcard_created[2];
    uint8_t memcard_formatted[2];
    uint8_t memcard_probed[2];
    RecompLauncherCDiscInspectFn disc_inspect_fn;
    RecompLauncherCSbiFn sbi_fn;
    const void* memcard_service;
    RecompLauncherCMemcardFn memcard_fn;
    RecompLauncherCBiosVerifyFn bios_verify_fn;
    RecompLauncherCBiosVerifyExFn bios_verify_ex_fn;
    void* bios_verify_user;
    uint8_t setup_persist_by_host;
    RecompLauncherCSetupPersistFn setup_persist_fn;
    RecompLauncherCSetupPersistDiscsFn setup_persist_discs_fn;
    void* setup_persist_user;

    /* Preparation jobs, copied only when the host offers the setup. */
    RecompLauncherCPrepareDiscFn prepare_disc_fn;
    RecompLauncherCJobFn prepare_disc_progress_fn;
    RecompLauncherCBiosPrepareFn bios_prepare_fn;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_status;
    const char* bios_prepare_done_text;
    RecompLauncherCJobFn rebuild_fn;
    RecompLauncherCJobFn pgo_fn;
    RecompLauncherCJobFn fmv_timing_fn;
    const char* prepare_disc_button;
    const char* prepare_disc_note;
    const char* prepare_disc_title;
    const char* prepare_disc_status;
    const char* prepare_disc_done_text;
    const char* rebuild_status;
    const char* rebuild_done_text;
    const char* pgo_status;
    const char* pgo_done_text;
    const char* fmv_timing_status;
    const char* fmv_timing_done_text;
    uint8_t prepare_uses_chosen_image;
    uint8_t rebuild_after_prepare;
    uint8_t relaunch_after_build;
    uint8_t setup_requires_build;
    uint8_t toolchain_required;
    RecompLauncherCToolchainReadyFn toolchain_ready_fn;
    RecompLauncherCToolchainEnsureFn toolchain_ensure_fn;
    RecompLauncherCToolchainVersionFn toolchain_version_fn;
    RecompLauncherCToolchainStatusFn toolchain_status_fn;
    uint16_t setup_marks;
    char built_game_path[512]; /* the program the last build job produced */
    uint8_t no_commit;         /* the run ends with result 4 */

    const char* boxart_path;
    int32_t tpak_ports; /* 0..4 */
    RecompLauncherCTpakInspectFn tpak_inspect_fn;
    RecompLauncherCTpakInfo tpak_info[4];
    uint8_t tpak_info_valid[4];
    const char* const* audio_device_labels;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_note;
    uint8_t render_pipeline_offered;
    uint8_t smooth_motion_hidden;
    uint8_t linear_filter_hidden;
    uint8_t binds_section_hidden;
    uint8_t mouse_offered;
    uint8_t gyro_offered;
    uint8_t sharp_filter_offered;
    uint8_t affine_filter_offered;
    uint8_t frame_blend_offered;
    uint8_t run_ahead_offered;
    uint8_t shader_offered;
    uint8_t netplay_enabled;
    uint8_t netplay_view_active; /* a netplay page is open */
    RecompLauncherCNetplayViewFn netplay_view_fn;
    const char* const* netplay_view_labels;
    int32_t netplay_view_count; /* 0 without netplay */
    uint8_t setup_offered;
    const RecompLauncherCNetplayCallbacks* netplay;
    const RecompLauncherCModProvider* mod_provider;
    int32_t mod_feature_index; /* the provider index of the selected mod feature */
    int32_t mod_package_index; /* the provider index of the selected package */
    char mod_search[96];       /* the MODS page's search text, shared by its two views */
    const char* mods_dir;      /* the mod store's folder (its packages/<id>/<version>); null: unknown */

    /* The mod resource import (job kind 6) and its message. */
    uint8_t mod_import_pending;
    uint8_t mod_import_running;
    char mod_status_text[256];

    uint8_t rom_patch_offered;
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    char rom_patch_status[256];
    char rom_patch_image_path[512];
    char rom_patch_image_sha1[41];

    const char* const* aspect_labels;
    int32_t aspect_label_count;
    uint8_t aspect_labels_offered;
    const char* aspect_row_label;
    const char* aspect_row_badge;
    uint8_t adaptive_view_offered;
    const char* const* display_layout_labels;
    int32_t display_layout_count;
    uint8_t assist_offered;
    const char* assist_note;
    uint8_t virtual_stylus_offered;
    uint8_t model_bindings;
    const char* const* assist_bindings;
    int32_t assist_count;
    int32_t assist_combo_index; /* 0-based, -1 none */
    const char* credits_text;
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t assist_columns;
    int32_t assist_default_keys[16];
    int32_t assist_default_pads[16];
    int32_t players;
    int32_t memcard_slots;

    /* What the game image must match. */
    uint32_t rom_crc32;
    int32_t rom_crc32_set;
    const uint8_t* rom_sha256;
    uint64_t rom_sha256_count;
    const char* const* rom_sha1_list;
    uint64_t rom_sha1_count;
    const RecompLauncherCRomVariant* rom_variants;
    int32_t rom_variant_count;
    const char* rom_requirement_note;
    const char* rom_unverifiable_note;  // set: a cartridge with no fingerprint named cannot be played
    RecompLauncherCRomIdentifyFn rom_identify_fn;
    void* rom_identify_user;

    /* What the host offers. */
    uint8_t sources_offered;
    uint8_t pad_modes_offered;
    int32_t default_pad_mode;
    uint8_t tpak_offered;
    int32_t aspect_mask;
    uint8_t window_size_offered;
    uint8_t renderer_offered;
    uint8_t supersampling_offered;
    uint8_t automatic_quality_offered;
    uint8_t antialiasing_offered;
    uint8_t texture_filter_offered;
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    uint8_t fmv_filter_offered;
    uint8_t screen_kind_offered;
    uint8_t scanlines_offered;
    const char* const* rom_patterns;
    int32_t rom_pattern_count;
    const char* rom_filter_label;
    uint8_t frame_interp_offered;
    uint8_t spu_hq_offered;
    uint8_t rewind_offered;
    uint8_t vsync_offered;
    uint8_t vsync_mode4_offered;
    uint8_t skip_fmv_offered;
    uint8_t bios_required;
    const char* bios_name;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_filter_label;
    uint8_t deadzone_offered;
    uint8_t identity_offered;
    const char* identity_note;
    const char* media_noun;
    const char* const* language_labels;
    int32_t language_count;

    const LauncherSystemProfile* profile; /* never null after initialisation */

    /* The chosen game image and its verdict. */
    uint8_t rom_selected;
    char rom_path[512];
    char rom_file_name[128]; /* "(none)" without a path */
    char rom_size_text[48];  /* "--" when no size is known */
    char rom_sha1_hex[41];
    char rom_sha256_hex[65];
    char rom_crc32_hex[9];
    uint8_t rom_crc32_match;
    uint8_t rom_sha256_match;
    uint8_t rom_sha1_match;
    int32_t rom_verdict;
    char rom_identified_as[128];
    char rom_message[1024];
    struct LauncherDiscInfo disc_info;
    int32_t disc_info_kind;

    /* The disc set. */
    const RecompLauncherCDisc* discs;
    int32_t disc_count; /* at most 8 */
    int32_t disc_index; /* -1 without a set */
    char disc_paths[8][512];
    char disc_label_buf[8][32];

    uint8_t rom_preselected;
    const char* artwork_dir;
    uint8_t quick_mods_offered;

    RecompLauncherCSettings settings;
    RecompLauncherCSettings defaults; /* never changes after initialisation */
    uint8_t has_defaults;
    uint8_t profile_is_snes;
    int32_t view;   /* current screen */
    int32_t action; /* LAUNCHER_ACTION_ */
    int32_t config_player;

    /* Confirmations and the first-run setup. */
    uint8_t skip_confirm_open;
    uint8_t pgo_confirm_open;
    uint8_t fmv_timing_confirm_open;
    uint8_t setup_open;
    int32_t setup_step;
    uint8_t setup_media_ready;
    uint8_t toolchain_ready;
    uint8_t toolchain_update_available;
    uint8_t toolchain_update_skipped;
    uint8_t toolchain_download;
    char toolchain_zip_path[512];
    char toolchain_installed_version[64];
    char toolchain_latest_version[64];

    /* The BIOS. */
    uint8_t bios_ok;
    uint8_t bios_warning;
    uint8_t bios_needs_regen;
    char bios_message[256];
    uint8_t bios_builtin;
    uint8_t bios_rejected;
    uint8_t bios_confirm_open;
    char bios_pending_path[512];
    uint8_t bios_confirm_from_setup;
    uint8_t bios_regen_pending;
    char bios_previous_path[512];
    uint8_t bios_play_prompt_open;

    /* The preparation job as the window shows it. */
    uint8_t job_running;
    float job_pulse;    /* 0..1 */
    float job_progress; /* -1 indeterminate */
    char job_title[128];
    char job_detail[256];

    char status_text[256];
    LauncherNetplayState netplay_state;
    /* The netplay pages' status line (English; the pages show it translated;
     * 256 bytes, so the longest of the client's error texts, 198 bytes,
     * stands whole) and what the client's error codes ask of the modals. */
    char np_status[256];
    uint8_t np_name_modal_request; /* open the Player Name modal */
    uint8_t np_name_modal_offered; /* the modal has been offered once */
    char np_name_edit[64];
    char np_name_error[128];
    char np_lobby_name_error[128];
    uint8_t np_host_lobby_request; /* open the Host Lobby modal */
    int32_t np_mode;               /* 0 none chosen, 1 LAN / Direct IP, 2 online */
    /* Hosting and the match settings: the Host Lobby modal edits them, the
     * room's match settings read them back from the client. */
    uint8_t np_host_lan;         /* the lobby to host runs without the server */
    int32_t np_max_players;      /* 2..8 */
    uint8_t np_rollback;         /* rollback on (off: delay-sync) */
    int32_t np_input_delay;      /* frames, 2..20 */
    int32_t np_input_prediction; /* frames, 2..16 */
    uint8_t np_manual_delay;
    uint8_t np_manual_prediction;
    int32_t np_address_count; /* candidates for the advertised address, at most 8 */
    NetplayHostAddress np_addresses[8];
    char np_host_password[64];
    char np_lobby_endpoint[96]; /* "address:port" of the hosted or joined LAN lobby */
    uint8_t np_lan_lobby;       /* the room runs without the lobby server */
    uint8_t np_automatch_request;  /* open the Automatch modal */
    uint8_t np_match_found_opened; /* the Match found popup was opened for this offer */
    /* The Report Message modal: its request, the line reported and the
     * player's answer. */
    uint8_t np_report_request;
    char np_report_message_id[40];
    char np_report_name[64];
    int32_t np_report_reason; /* index into the reasons, 0..6 */
    char np_report_note[512];
    char np_report_error[160];
    uint8_t restore_confirm;
    int32_t pad_device_index[LAUNCHER_MAX_PLAYERS];
    char pad_name[LAUNCHER_MAX_PLAYERS][64];

    /* Binding capture. */
    uint8_t capture_active;
    int32_t capture_button;
    int32_t capture_slot;
    uint8_t capture_pad;
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int32_t map_all_step;
    uint8_t capture_accepts_mouse;
    uint8_t camera_capture_active;
    int32_t camera_capture_index;
    uint8_t capture_assist;
    uint8_t hotkey_capture_active;
    int32_t hotkey_capture_index;

    char key_text[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_PAD_BUTTONS][LAUNCHER_BINDING_TEXT];
    char key_alt_text[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_PAD_BUTTONS][LAUNCHER_BINDING_TEXT];
    char pad_text[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_PAD_BUTTONS][LAUNCHER_BINDING_TEXT];
    char pad_alt_text[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_PAD_BUTTONS][LAUNCHER_BINDING_TEXT];
    char camera_text[LAUNCHER_CAMERA_BINDINGS][LAUNCHER_BINDING_TEXT];
    char hotkey_text[LAUNCHER_HOTKEYS][LAUNCHER_BINDING_TEXT];
};

/* Cells other parts size their buffers and loops by. */
static_assert(sizeof(((LauncherModel*)0)->rom_path) == 512, "game image path cell");
static_assert(sizeof(((LauncherModel*)0)->rom_message) == 1024, "verdict explanation cell");
static_assert(sizeof(((LauncherModel*)0)->status_text) == 256, "status line cell");
static_assert(sizeof(((LauncherModel*)0)->bios_message) == 256, "BIOS message cell");
static_assert(sizeof(((LauncherModel*)0)->np_status) == 256, "netplay status line");
static_assert(sizeof(((LauncherModel*)0)->np_name_error) == 128, "player name error");
static_assert(sizeof(((LauncherModel*)0)->np_lobby_name_error) == 128, "lobby name error");
static_assert(sizeof(((LauncherModel*)0)->job_title) == 128, "job title cell");
static_assert(sizeof(((LauncherModel*)0)->job_detail) == 256, "job detail cell");
static_assert(sizeof(((LauncherModel*)0)->disc_paths) == 8 * 512, "disc paths");
static_assert(sizeof(((LauncherModel*)0)->key_text) == 8 * 24 * 32, "keyboard binding texts");
static_assert(sizeof(((LauncherModel*)0)->camera_text) == 12 * 32, "camera binding texts");
static_assert(sizeof(((LauncherModel*)0)->hotkey_text) == 20 * 32, "hotkey binding texts");
static_assert(sizeof(((LauncherModel*)0)->tpak_info) == 4 * 152, "pak reports");
static_assert(sizeof(((LauncherModel*)0)->settings.key_binds[0]) / sizeof(int32_t) == LAUNCHER_MAX_PAD_BUTTONS,
              "a binding row per pad button");

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
