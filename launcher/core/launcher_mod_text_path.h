/* File-picker descriptions of mod options whose value is a file path: a
 * filter label and up to eight patterns ("*.ext"), registered per provider,
 * package, feature and option, and the write of an option value through the
 * provider. The MODS page asks for a description when the user browses for
 * an option's file. UI thread only; the registry has no lock. Compiles as
 * C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_MOD_TEXT_PATH_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_MOD_TEXT_PATH_H

#include <stdbool.h>
#include <stdint.h>

#include "src/runtime/mods/mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { RECOMP_MOD_TEXT_PATH_PATTERNS = 8, RECOMP_MOD_TEXT_PATH_ENTRIES = 128 };

/* Copied in and out by value; only the first `pattern_count` patterns count. */
typedef struct RecompLauncherCModTextPath {
    char filter_label[128];
    int32_t pattern_count; /* 0..8 */
    char patterns[RECOMP_MOD_TEXT_PATH_PATTERNS][64];
} RecompLauncherCModTextPath;

/* Registers (or replaces) the description of one option; a null `desc`
 * removes it, and removing what is not there succeeds. The provider is only a
 * key. Package and option ids must be non-empty and under 96 characters, the
 * feature id (null reads as "", a package-level option) under 96; a
 * description needs 0..8 patterns, each non-empty, and every text terminated
 * within its cell. False for anything else, and when 128 entries are held. */
bool recomp_launcher_register_mod_text_path_v1(const RecompLauncherCModProvider* provider, const char* package_id,
                                               const char* feature_id, const char* option_id,
                                               const RecompLauncherCModTextPath* desc);

/* Copies the registered description into `out`; false, with `out` cleared
 * when given, when none is registered or an argument is invalid. */
bool recomp_launcher_get_mod_text_path_v1(const RecompLauncherCModProvider* provider, const char* package_id,
                                          const char* feature_id, const char* option_id,
                                          RecompLauncherCModTextPath* out);

/* Removes every description registered for `provider`. */
void recomp_launcher_unregister_mod_text_paths(const RecompLauncherCModProvider* provider);

/* Writes an option value through the provider: a feature's option with a
 * non-empty feature id, else a package-level one. False for a null provider,
 * package, option or value, a value of 128 characters or more (the provider
 * is not called), or a missing slot; else the provider's answer. */
bool launcher_mod_text_path_set(const RecompLauncherCModProvider* provider, const char* package_id,
                                const char* feature_id, const char* option_id, const char* value);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
