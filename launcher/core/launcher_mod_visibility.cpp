#include "launcher/core/launcher_mod_visibility.h"

#include <cstring>

namespace {

bool hides_concealed(const RecompLauncherCModProvider* provider) {
    return provider != nullptr && provider->hide_concealed_features != 0;
}

bool lists_features(const RecompLauncherCModProvider* provider) {
    return provider != nullptr && provider->feature_count != nullptr && provider->feature_get != nullptr;
}

// The provider's index-th feature into a cleared record, its ids terminated
// within their cells whatever the provider wrote.
bool read_feature(const RecompLauncherCModProvider* provider, int index, RecompLauncherCModFeature* feature) {
    std::memset(feature, 0, sizeof *feature);
    if (provider->feature_get(provider->user_data, index, feature) == 0) return false;
    feature->id[sizeof feature->id - 1] = '\0';
    feature->package_id[sizeof feature->package_id - 1] = '\0';
    return true;
}

}  // namespace

extern "C" {

bool launcher_mod_feature_concealed(const RecompLauncherCModProvider* provider,
                                    const RecompLauncherCModFeature* feature) {
    return feature != nullptr && feature->concealed != 0 && hides_concealed(provider);
}

bool launcher_mod_feature_listed(const RecompLauncherCModProvider* provider, const RecompLauncherCModFeature* feature) {
    if (feature == nullptr) return false;
    if (feature->concealed == 0) return true;
    return !hides_concealed(provider) && feature->enabled != 0;
}

bool launcher_mod_package_listed(const RecompLauncherCModProvider* provider, const char* package_id) {
    if (!lists_features(provider) || package_id == nullptr || !hides_concealed(provider)) return true;
    bool has_features = false;
    const int count = provider->feature_count(provider->user_data);
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModFeature feature;
        if (!read_feature(provider, i, &feature) || std::strcmp(feature.package_id, package_id) != 0) continue;
        if (feature.concealed == 0) return true;
        has_features = true;
    }
    return !has_features;
}

int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* provider) {
    if (!lists_features(provider)) return 0;
    int listed = 0;
    const int count = provider->feature_count(provider->user_data);
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModFeature feature;
        if (read_feature(provider, i, &feature) && launcher_mod_feature_listed(provider, &feature)) ++listed;
    }
    return listed;
}

}  // extern "C"
