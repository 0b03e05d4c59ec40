/* The launcher model's rules for what travels with the game besides picture
 * and sound: memory cards, the multitap and the visible players, each
 * port's Transfer Pak, the audio output device, the game's battery save (its
 * path, size, import and clearing), the MSU-1 folder, the solar sensor,
 * integer scaling, HD packs, the virtual stylus, the netplay room size and
 * the relay error texts. Each setter acts only when the host's configuration
 * or the system profile offers its setting; a null model is ignored
 * (queries answer 0, false or null). Texts are cut at their cell, never
 * grown. Slots are 0 and 1, ports 0 and up. Launcher UI thread only; the file
 * work runs synchronously. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_MEDIA_SETTINGS_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_MEDIA_SETTINGS_H

#include <stdbool.h>
#include <stdint.h>

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Memory cards. Setting a path forgets what was known of the slot's card
 * and asks the host's inspection again; a new card is formatted at the path
 * first and counts as just created. */
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
/* Bit i: block i in use. Without any host inspection, a fixed preview. */
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* model, int slot);
int launcher_model_memcard_slot_count(const LauncherModel* model, int n);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
/* Asks the host's inspection about slot 0 or 1's card (a non-empty path and
 * an inspector needed) and records its formatted flag and used blocks. */
void lm_inspect_memcard(LauncherModel* model, int slot);

/* Players, multitap ("psx" with more than two players), stylus, netplay. */
bool launcher_model_multitap_available(const LauncherModel* model);
bool launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_visible_player_count(const LauncherModel* model);
bool launcher_model_multitap_analog_available(const LauncherModel* model);
bool launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
bool launcher_model_virtual_stylus_available(const LauncherModel* model);
bool launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);
int launcher_model_netplay_room_max_players(const LauncherModel* model, int host);
/* The text for a netplay client's start-failure code; null for an unknown
 * one. `guest` only chooses between the two "relay_unavailable" texts. */
const char* launcher_model_relay_error_text(const LauncherModel* model, const char* code, int guest);

/* Transfer Pak: state -1 off, 0 on exactly while a cartridge image is set,
 * 1 on. Every path change asks the host's inspection again. */
int launcher_model_pak_ports(const LauncherModel* model);
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
bool launcher_model_tpak_enabled(const LauncherModel* model, int port);
void launcher_model_toggle_tpak(LauncherModel* model, int port);

/* Audio device. */
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);

/* The battery save. Its path comes from the host's save-path callback for
 * the chosen image, else from the configuration. Import and clear answer
 * whether the save is now as asked; on failure the save is as it was and
 * `status_text` says so. Importing the save onto itself and clearing a save
 * that does not exist succeed without touching anything. An import makes
 * the save's missing folders first. */
int launcher_native_save_size(const char* path); /* -1 when it cannot be read */
const char* launcher_model_native_save_path(const LauncherModel* model);
bool launcher_model_import_sram(LauncherModel* model, const char* source);
bool launcher_model_clear_sram(LauncherModel* model);

/* MSU-1, solar sensor, integer scale, HD pack. */
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int value);
void launcher_model_set_solar_manual_step(LauncherModel* model, int step);
void launcher_model_set_solar_full_sun(LauncherModel* model, int reading);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
