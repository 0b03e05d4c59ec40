/* The BIOS choice and the rules built on it: picking a BIOS file (a file
 * that is not usable never replaces a good choice), the confirmation, play
 * prompt and regeneration flows for a BIOS that must first be compiled into
 * the build, and the rules the front end asks before it enables PLAY, opens
 * the Mods page or finishes the first-run setup. The check itself is
 * launcher_bios_check.h. Launcher UI thread only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_BIOS_STATUS_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_BIOS_STATUS_H

#include <stdbool.h>

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores `path` (made absolute; null or empty: none) without any prompt,
 * checks it and writes the setup sidecars. */
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
/* The user picked a BIOS file; the empty path drops the BIOS. */
void launcher_model_request_bios_path(LauncherModel* model, const char* path);

void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
/* PLAY must first ask about the chosen BIOS (the play prompt). */
bool launcher_model_bios_blocks_play(const LauncherModel* model);

bool launcher_model_bios_prepare_available(const LauncherModel* model);
const char* launcher_model_bios_prepare_title(const LauncherModel* model);
const char* launcher_model_bios_prepare_note(const LauncherModel* model);
const char* launcher_model_bios_prepare_button(const LauncherModel* model);

bool launcher_model_setup_media_confirm_only(const LauncherModel* model);
bool launcher_model_setup_needs_bios_regen(const LauncherModel* model);
/* Why the BIOS regeneration cannot start, or null. */
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
bool launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);

bool launcher_model_can_launch(const LauncherModel* model);
bool launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
bool launcher_model_can_open_mods(const LauncherModel* model);
bool launcher_model_netplay_disc_ok(const LauncherModel* model);

/* A pending BIOS regeneration given up: the previous BIOS back, checked,
 * and the sidecars written. Used by the jobs too. */
void lm_abandon_bios_regen(LauncherModel* model);
/* A pending BIOS regeneration done: the chosen BIOS stays. */
void lm_finish_bios_regen(LauncherModel* model);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
