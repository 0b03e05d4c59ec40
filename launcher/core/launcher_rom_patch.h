/* ROM patches the launcher applies before play: the patch choice in the
 * settings block, and its preparation into a cache file named by the source
 * image's and the patch's SHA-1, checked against the SHA-1 the host expects
 * and made the image to launch. Also the SNES profile's MSU-1 patch offer.
 * Launcher UI thread only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_ROM_PATCH_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_ROM_PATCH_H

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* When patches are offered: the patch file (null or empty: none), enabled
 * exactly when given; a prepared image is forgotten. */
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
/* Forgets the patch and everything prepared from it (offered or not). */
void launcher_model_clear_rom_patch(LauncherModel* model);
/* When offered: switches the chosen patch on or off. */
void launcher_model_toggle_rom_patch(LauncherModel* model);

/* Called on PLAY. Without an enabled patch the plain image is the source.
 * Otherwise the patched image is built into the cache folder (replacing the
 * cache file atomically), checked, and becomes the image to launch with its
 * SHA-1 and CRC-32 in the settings. 1 when the game may start; 0 with the
 * reason in `rom_patch_status` and every prepared-image output as it was. */
int launcher_model_prepare_rom_patch(LauncherModel* model);

/* The MSU-1 offer: accepting writes "<stem>.msu1<ext>" beside the image and
 * chooses it; declining hides the offer for this run. */
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
