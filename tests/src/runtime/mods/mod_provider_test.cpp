// The mod provider's records: the layout the launcher's pages read, and text
// fields cut the one way every writer cuts them.
#include "src/runtime/mods/mod_provider.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "src/runtime/mods/text_cells.h"

namespace {

TEST(ModProvider, MembersThePagesReadSitWhereTheyExpectThem) {
    // The feature's two flags before forces_vsync_off, the option's trailing
    // members and the resource record, as the mod pages index them.
    EXPECT_EQ(offsetof(RecompLauncherCModFeature, stage) + 4, offsetof(RecompLauncherCModFeature, quick_mod));
    EXPECT_EQ(offsetof(RecompLauncherCModFeature, quick_mod) + 4,
              offsetof(RecompLauncherCModFeature, forces_vsync_off));
    EXPECT_EQ(offsetof(RecompLauncherCModFeature, forces_vsync_off) + 4, sizeof(RecompLauncherCModFeature));
    EXPECT_EQ(offsetof(RecompLauncherCModOption, read_only) + 4, offsetof(RecompLauncherCModOption, slider));
    EXPECT_EQ(offsetof(RecompLauncherCModOption, display_scale), 1136u);
    EXPECT_EQ(offsetof(RecompLauncherCModResource, path), 736u);
    EXPECT_EQ(offsetof(RecompLauncherCModResource, required), 2272u);
    EXPECT_EQ(offsetof(RecompLauncherCModResource, selection_kind), 2280u);
    EXPECT_EQ(offsetof(RecompLauncherCModResource, import_job), 2344u);
}

struct Field {
    const char* name;
    std::size_t offset;
    std::size_t width;
};

// Fills each text field of a zero-filled record with a text longer than the
// field, as a provider does, and checks the cut and that nothing around the
// field changed.
template <typename Record>
void expect_fields_cut(const Field* fields, std::size_t count) {
    for (std::size_t f = 0; f < count; ++f) {
        SCOPED_TRACE(fields[f].name);
        Record record{};
        unsigned char* const bytes = reinterpret_cast<unsigned char*>(&record);
        char* const cell = reinterpret_cast<char*>(bytes + fields[f].offset);
        const std::string text(fields[f].width + 17, 'm');
        safe_copy(cell, fields[f].width, text.c_str());
        EXPECT_EQ(std::strlen(cell), fields[f].width - 1);
        for (std::size_t i = 0; i < sizeof(Record); ++i) {
            const bool inside = i >= fields[f].offset && i < fields[f].offset + fields[f].width - 1;
            if (!inside && bytes[i] != 0) {
                ADD_FAILURE() << "byte " << i << " outside the text changed";
                break;
            }
        }
    }
}

#define KVTEST_FIELD(T, m) Field{#m, offsetof(T, m), sizeof(((T*)0)->m)}

TEST(ModProvider, TextLongerThanItsFieldArrivesCutAndTerminated) {
    const Field package[] = {
        KVTEST_FIELD(RecompLauncherCModPackage, id),       KVTEST_FIELD(RecompLauncherCModPackage, version),
        KVTEST_FIELD(RecompLauncherCModPackage, license),  KVTEST_FIELD(RecompLauncherCModPackage, status),
    };
    const Field feature[] = {
        KVTEST_FIELD(RecompLauncherCModFeature, package_version),
        KVTEST_FIELD(RecompLauncherCModFeature, description),
        KVTEST_FIELD(RecompLauncherCModFeature, group),
    };
    const Field option[] = {
        KVTEST_FIELD(RecompLauncherCModOption, value),
        KVTEST_FIELD(RecompLauncherCModOption, default_value),
    };
    const Field choice[] = {KVTEST_FIELD(RecompLauncherCModChoice, value), KVTEST_FIELD(RecompLauncherCModChoice, label)};
    const Field diagnostic[] = {KVTEST_FIELD(RecompLauncherCModDiagnostic, subject),
                                KVTEST_FIELD(RecompLauncherCModDiagnostic, related_feature_id)};
    const Field resource[] = {KVTEST_FIELD(RecompLauncherCModResource, path),
                              KVTEST_FIELD(RecompLauncherCModResource, selection_kind)};
    expect_fields_cut<RecompLauncherCModPackage>(package, std::size(package));
    expect_fields_cut<RecompLauncherCModFeature>(feature, std::size(feature));
    expect_fields_cut<RecompLauncherCModOption>(option, std::size(option));
    expect_fields_cut<RecompLauncherCModChoice>(choice, std::size(choice));
    expect_fields_cut<RecompLauncherCModDiagnostic>(diagnostic, std::size(diagnostic));
    expect_fields_cut<RecompLauncherCModResource>(resource, std::size(resource));
}

}  // namespace
