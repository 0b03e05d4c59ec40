// Which mod features and packages the MODS page lists, over a provider that
// reports a fixed feature list, with and without hiding concealed features.
#include "launcher/core/launcher_mod_visibility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/runtime/mods/text_cells.h"

namespace {

struct VisFeature {
    const char* package;
    const char* id;
    bool concealed;
    bool enabled;
};

struct VisList {
    std::vector<VisFeature> features;
    int refused_index = -1;  // feature_get answers 0 there
};

int vis_feature_count(void* user) { return static_cast<int>(static_cast<VisList*>(user)->features.size()); }

int vis_feature_get(void* user, int index, RecompLauncherCModFeature* out) {
    const VisList& list = *static_cast<VisList*>(user);
    // The caller hands a cleared record.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(out);
    for (size_t i = 0; i < sizeof *out; ++i) {
        if (bytes[i] != 0) {
            ADD_FAILURE() << "feature record not cleared at byte " << i;
            break;
        }
    }
    if (index < 0 || static_cast<size_t>(index) >= list.features.size() || index == list.refused_index) return 0;
    const VisFeature& f = list.features[static_cast<size_t>(index)];
    safe_copy(out->package_id, sizeof out->package_id, f.package);
    safe_copy(out->id, sizeof out->id, f.id);
    out->concealed = f.concealed ? 1 : 0;
    out->enabled = f.enabled ? 1 : 0;
    return 1;
}

RecompLauncherCModProvider vis_provider(VisList* list, bool hide) {
    RecompLauncherCModProvider p{};
    p.user_data = list;
    p.feature_count = vis_feature_count;
    p.feature_get = vis_feature_get;
    p.hide_concealed_features = hide ? 1 : 0;
    return p;
}

RecompLauncherCModFeature vis_record(bool concealed, bool enabled) {
    RecompLauncherCModFeature f{};
    f.concealed = concealed ? 1 : 0;
    f.enabled = enabled ? 1 : 0;
    return f;
}

TEST(ModVisibility, AConcealedFeatureIsListedOnlyWhileEnabledUnlessHidden) {
    VisList list;
    const RecompLauncherCModProvider showing = vis_provider(&list, false);
    const RecompLauncherCModProvider hiding = vis_provider(&list, true);
    struct Case {
        const char* name;
        const RecompLauncherCModProvider* provider;
        bool concealed, enabled;
        bool listed, hidden;
    };
    const Case cases[] = {
        {"plain, off", &showing, false, false, true, false},
        {"plain, off, hiding", &hiding, false, false, true, false},
        {"concealed, on", &showing, true, true, true, false},
        {"concealed, off", &showing, true, false, false, false},
        {"concealed, on, hiding", &hiding, true, true, false, true},
        {"concealed, off, hiding", &hiding, true, false, false, true},
        {"concealed, on, no provider", nullptr, true, true, true, false},
        {"concealed, off, no provider", nullptr, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecompLauncherCModFeature f = vis_record(c.concealed, c.enabled);
        EXPECT_EQ(launcher_mod_feature_listed(c.provider, &f), c.listed);
        EXPECT_EQ(launcher_mod_feature_concealed(c.provider, &f), c.hidden);
    }
    EXPECT_FALSE(launcher_mod_feature_listed(&showing, nullptr));
    EXPECT_FALSE(launcher_mod_feature_concealed(&hiding, nullptr));
}

TEST(ModVisibility, PackagesAndCountsFollowTheFeatureRule) {
    VisList list;
    list.features = {
        {"open", "a", false, false},   {"open", "b", true, false},   // one plain feature keeps it listed
        {"secret", "c", true, true},   {"secret", "d", true, false},  // every feature concealed
        {"mixed", "e", true, true},    {"mixed", "f", false, true},
    };
    const RecompLauncherCModProvider showing = vis_provider(&list, false);
    const RecompLauncherCModProvider hiding = vis_provider(&list, true);
    struct Case {
        const char* package;
        bool listed_showing, listed_hiding;
    };
    const Case cases[] = {
        {"open", true, true}, {"secret", true, false}, {"mixed", true, true},
        {"none", true, true},  // no features reported: listed
        {"secre", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        EXPECT_EQ(launcher_mod_package_listed(&showing, c.package), c.listed_showing);
        EXPECT_EQ(launcher_mod_package_listed(&hiding, c.package), c.listed_hiding);
    }
    // Showing: a, c, e, f (b and d are off). Hiding: a and f.
    EXPECT_EQ(launcher_mod_listed_feature_count(&showing), 4);
    EXPECT_EQ(launcher_mod_listed_feature_count(&hiding), 2);
    // Switching the concealed feature off drops it from the list.
    list.features[2].enabled = false;
    EXPECT_EQ(launcher_mod_listed_feature_count(&showing), 3);

    // A feature the provider will not report counts for nothing.
    list.features = {{"secret", "c", true, false}, {"secret", "g", false, false}};
    list.refused_index = 1;
    EXPECT_FALSE(launcher_mod_package_listed(&hiding, "secret"));
    EXPECT_EQ(launcher_mod_listed_feature_count(&showing), 0);

    // Without a provider or its feature slots nothing is hidden or counted.
    RecompLauncherCModProvider no_get = hiding;
    no_get.feature_get = nullptr;
    RecompLauncherCModProvider no_count = hiding;
    no_count.feature_count = nullptr;
    for (const RecompLauncherCModProvider* p : {static_cast<const RecompLauncherCModProvider*>(nullptr),
                                                 static_cast<const RecompLauncherCModProvider*>(&no_get),
                                                 static_cast<const RecompLauncherCModProvider*>(&no_count)}) {
        EXPECT_TRUE(launcher_mod_package_listed(p, "secret"));
        EXPECT_EQ(launcher_mod_listed_feature_count(p), 0);
    }
    EXPECT_TRUE(launcher_mod_package_listed(&hiding, nullptr));
}

}  // namespace
