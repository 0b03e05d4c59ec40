/* Which mod features and packages the MODS page lists. A feature its package
 * marks concealed is listed only while it is enabled (so that the user can
 * still turn it off), and never when the provider hides concealed features;
 * a package is left out only when that provider reports features of it and
 * every one is concealed. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_MOD_VISIBILITY_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_MOD_VISIBILITY_H

#include <stdbool.h>

#include "src/runtime/mods/mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The feature is concealed and the provider hides concealed features. */
bool launcher_mod_feature_concealed(const RecompLauncherCModProvider* provider,
                                    const RecompLauncherCModFeature* feature);

/* The feature is listed (a null feature is not; a null provider hides
 * nothing). */
bool launcher_mod_feature_listed(const RecompLauncherCModProvider* provider, const RecompLauncherCModFeature* feature);

/* The package with that id is listed. */
bool launcher_mod_package_listed(const RecompLauncherCModProvider* provider, const char* package_id);

/* The number of the provider's features that are listed; 0 without a
 * provider or its feature slots. */
int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* provider);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
