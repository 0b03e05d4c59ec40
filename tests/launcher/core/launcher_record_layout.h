/* Members whose place the C and the C++ compilers must agree on, listed once
 * for both: launcher_records_check.c records what the C compiler sees and
 * launcher_records_test.cpp compares it with the C++ view. */
#ifndef KVTEST_LAUNCHER_RECORD_LAYOUT_H
#define KVTEST_LAUNCHER_RECORD_LAYOUT_H

#include <stddef.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_system_profile.h"
#include "src/runtime/mods/text_cells.h"

#define KVTEST_LAUNCHER_LAYOUT(X)                                \
    X(RecompLauncherCConfig, title)                              \
    X(RecompLauncherCConfig, rom_sha256_count)                   \
    X(RecompLauncherCConfig, disc_inspect_fn)                    \
    X(RecompLauncherCConfig, netplay)                            \
    X(RecompLauncherCConfig, mod_provider)                       \
    X(RecompLauncherCConfig, defaults)                           \
    X(RecompLauncherCConfig, bios_verify_ex_fn)                  \
    X(RecompLauncherCConfig, memcard_service)                    \
    X(RecompLauncherCConfig, install_dir)                        \
    X(RecompLauncherCConfig, mods_dir)                           \
    X(RecompLauncherCSettings, player_source)                    \
    X(RecompLauncherCSettings, mouse_sensitivity)                \
    X(RecompLauncherCSettings, netplay_launch)                   \
    X(RecompLauncherCSettings, gyro_sensitivity)                 \
    X(RecompLauncherCSettings, key_binds)                        \
    X(RecompLauncherCSettings, rom_patch_crc32)                  \
    X(RecompLauncherCSettings, automatic_quality)                \
    X(RecompLauncherCNetplayLaunch, slot)                        \
    X(RecompLauncherCBiosVerify, builtin)                        \
    X(RecompLauncherCDiscInfo, close_request)                    \
    X(RecompLauncherCMemcardInfo, block_used)                    \
    X(RecompLauncherCRomVariant, note)                           \
    X(LauncherSystemProfile, memcard_preview_fn)                 \
    X(LauncherSystemProfile, hotkey_mask)                        \
    X(LauncherSystemProfile, wordmark_image)                     \
    X(LauncherModel, save_path_fn)                               \
    X(LauncherModel, tpak_info)                                  \
    X(LauncherModel, profile)                                    \
    X(LauncherModel, mod_search)                                 \
    X(LauncherModel, mods_dir)                                   \
    X(LauncherModel, disc_info)                                  \
    X(LauncherModel, settings)                                   \
    X(LauncherModel, defaults)                                   \
    X(LauncherModel, job_progress)                               \
    X(LauncherModel, netplay_state)                              \
    X(LauncherModel, hotkey_text)                                \
    X(RecompLauncherCModFeature, stage)                          \
    X(RecompLauncherCModFeature, forces_vsync_off)               \
    X(RecompLauncherCModOption, min)                             \
    X(RecompLauncherCModOption, display_scale)                   \
    X(RecompLauncherCModResource, import_job)                    \
    X(RecompLauncherCModProvider, archive_extension)             \
    X(RecompLauncherCModProvider, hide_concealed_features)       \
    X(RecompLauncherCModProvider, content_revision)              \
    X(RecompLauncherCModProvider, import_resource)

typedef struct KvRecordLayoutEntry {
    const char* member;
    size_t offset;
    size_t size;
} KvRecordLayoutEntry;

#ifdef __cplusplus
extern "C" {
#endif

/* Filled by the C unit. */
extern const KvRecordLayoutEntry kvtest_c_record_layout[];
extern const size_t kvtest_c_record_layout_count;
extern const size_t kvtest_c_record_sizes[7];

/* The profile id the C unit's config with `system_name` chooses. */
const char* kvtest_c_profile_id(const char* system_name);
/* The C unit cuts `text` into a settings cell of 16 bytes. */
void kvtest_c_cut_postal_code(const char* text, char out[16]);

#ifdef __cplusplus
}
#endif

#define KVTEST_RECORD_SIZES                                                                            \
    {sizeof(RecompLauncherCConfig), sizeof(RecompLauncherCSettings), sizeof(LauncherModel),            \
     sizeof(LauncherSystemProfile), sizeof(RecompLauncherCModProvider), sizeof(RecompLauncherCModPackage), \
     sizeof(RecompLauncherCModDiagnostic)}

#endif
