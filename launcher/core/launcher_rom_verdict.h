/* The launcher's one chosen game image and its verdict: the file is read
 * whole, fingerprinted (CRC-32, SHA-1, SHA-256), matched against the host's
 * expected fingerprints and known variants, and given one verdict
 * (LAUNCHER_ROM_*) with a headline and an explanation; archives and
 * unreadable files are recognised. Disc systems keep a disc set instead of
 * reading their (large) images. Every operation takes the model first and
 * does nothing, or returns 0, "" or -1, for a null model. Launcher UI thread
 * only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_ROM_VERDICT_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_ROM_VERDICT_H

#include <stdbool.h>
#include <stddef.h>

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest requirement text, terminator included. */
#define LM_ROM_REQUIREMENT_MAX 640

/* Chooses and judges the image at `path` (UTF-8; null or empty clears the
 * choice). With `rom_preselected` only the present path is judged again. A
 * ".sbi" file goes to the host's subchannel callback instead. */
void launcher_model_set_rom(LauncherModel* model, const char* path);

/* The verdict's headline ("ROM verified", ...); returns its formatted length. */
int launcher_model_rom_headline(const LauncherModel* model, char* buf, size_t size);

/* The verdict as lines: headline, file, fingerprints, identification,
 * requirement, explanation. Returns the length written (0 without room). */
size_t launcher_model_rom_report(const LauncherModel* model, char* buf, size_t size);

/* What the chosen image must be, e.g. "the ROM it was built from (SHA-1 ...)";
 * empty when the host expects nothing. Returns the length written. */
size_t lm_rom_requirement(const LauncherModel* model, char* buf, size_t size);

const char* launcher_model_rom_path(const LauncherModel* model);
/* The prepared (patched) image when there is one, else the chosen image. */
const char* launcher_model_effective_rom_path(const LauncherModel* model);
bool launcher_model_rom_verified(const LauncherModel* model);
/* The host gave something to check an image against. */
bool launcher_model_rom_has_fingerprint(const LauncherModel* model);

/* The disc set of a multi-disc game (at most 8 discs). */
int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int index);
const char* launcher_model_disc_label(LauncherModel* model, int index);
const char* launcher_model_disc_path(const LauncherModel* model, int index);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int index);
bool launcher_model_disc_ready(const LauncherModel* model, int index);
void launcher_model_select_disc(LauncherModel* model, int index);
void launcher_model_set_disc_path(LauncherModel* model, int index, const char* path);
/* Fills the discs that are not ready from the name of one that is ("Disc 1"
 * becomes "Disc 2"); returns how many it filled. */
int launcher_model_autofill_sibling_discs(LauncherModel* model);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
