// The controller names the binding screens print: the settings block's codes
// as text, the family rules, the token table's names and the assist labels.
#include "launcher/ui/pad_labels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/launcher_input_sources.h"
#include "launcher/ui/launcher_backend.h"

namespace {

std::string code_text(int code, std::size_t size = 96) {
    char out[96] = "junk";
    settings_pad_label(code, out, size);
    return out;
}

std::string pretty(const char* text, int family, std::size_t size = 96) {
    char out[96] = "junk";
    pad_pretty(text, family, out, size);
    return out;
}

// RECOMP_UI_PAD_FAMILY set for the test's scope, restored after.
struct FamilyOverride {
    explicit FamilyOverride(const char* value) {
        if (value != nullptr) {
            setenv("RECOMP_UI_PAD_FAMILY", value, 1);
        } else {
            unsetenv("RECOMP_UI_PAD_FAMILY");
        }
    }
    ~FamilyOverride() { unsetenv("RECOMP_UI_PAD_FAMILY"); }
};

void connect_pads_named(std::initializer_list<std::pair<const char*, const char*>> pads) {
    g_pad_count = 0;
    for (const auto& [name, guid] : pads) {
        LauncherGamepadInfo& p = g_pads[g_pad_count];
        p = LauncherGamepadInfo{};
        p.instance_id = g_pad_count + 10;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        std::snprintf(p.guid, sizeof p.guid, "%s", guid);
        ++g_pad_count;
    }
}

TEST(PadLabels, SettingsCodesAsText) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {1, "a"},
        {5, "select"},            // SDL's "back"
        {10, "l1"},               // leftshoulder
        {8, "l3"},                // leftstick
        {99, "button"},           // past SDL's buttons
        {111, "righttrigger+"},   // axis 5 pushed
        {100, "leftx-"},          // axis 0, negative half
        {999, "axis+"},           // an axis SDL has no name for
        {1000 + 16 + 64, "select + start"},
        {1000 + 1, "a"},
        {1000, "(unbound)"},
        {0, "(unbound)"},
        {-5, "(unbound)"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_text(c.code), c.text) << c.code;
    EXPECT_EQ(code_text(1000 + 16 + 64, 8), "select ") << "cut to the buffer";
}

TEST(PadLabels, FamilyFromTheNameAndTheOverride) {
    struct Case {
        const char* name;
        int family;
    };
    const Case names[] = {
        {"Sony Interactive Entertainment Wireless Controller", 1},
        {"Nintendo Switch Pro Controller", 2},
        {"Xbox Series X Controller", 0},
        {"DUALSENSE", 1},
        {"PS4 Controller", 1},
        {"Joy-Con (L)", 2},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : names) EXPECT_EQ(pad_family_from_name(c.name), c.family) << (c.name ? c.name : "null");
    EXPECT_TRUE(name_has("abc", ""));
    EXPECT_FALSE(name_has("", "a"));
    EXPECT_FALSE(name_has(nullptr, ""));

    LauncherModel model{};
    model.profile = &kSystemProfileGba;
    // Player 1's own controller decides, else the first connected one.
    connect_pads_named({{"Xbox Wireless", "g1"}, {"DualSense Wireless Controller", "g2"}});
    std::snprintf(model.settings.player_guid[0], 40, "g2");
    EXPECT_EQ(launcher_pad_family(&model), 1);
    std::snprintf(model.settings.player_guid[0], 40, "other");
    EXPECT_EQ(launcher_pad_family(&model), 0);
    const struct {
        const char* value;
        int family;
    } overrides[] = {{"ps", 1}, {"Switch", 2}, {"xyz", 0}, {"PLAYstation", 1}, {"nin", 2}};
    for (const auto& o : overrides) {
        FamilyOverride env(o.value);
        EXPECT_EQ(launcher_pad_family(&model), o.family) << o.value;
    }
    {
        FamilyOverride empty("");
        EXPECT_EQ(launcher_pad_family(&model), 0) << "empty counts as unset";
    }
    g_pad_count = 0;
    std::snprintf(model.settings.player_guid[0], 40, "g2");
    EXPECT_EQ(launcher_pad_family(&model), 0) << "nothing connected";
}

TEST(PadLabels, TokensNamedForTheFamily) {
    struct Case {
        const char* text;
        int family;
        const char* shown;
    };
    const Case cases[] = {
        {"a", 1, "Cross"},
        {"A", 2, "A"},
        {"lefttrigger+", 0, "LT"},
        {"lefttrigger+", 1, "L2"},
        {"lefttrigger+", 2, "ZL"},
        {"select + start", 1, "Create + Options"},
        {"back + guide", 2, "- + Home"},
        {"paddle3", 0, "P3"},
        {"a", 7, "A"},                      // unknown family: Xbox names
        {"(unbound)", 1, "(unbound)"},      // kept as it is
        {"[ press a button... ]", 1, "[ press a button... ]"},
        {"", 1, ""},
        {"weird + b", 1, "weird + Circle"},  // not a token: unchanged
        {"a +b", 1, "a +b"},                 // only " + " separates
    };
    for (const Case& c : cases) EXPECT_EQ(pretty(c.text, c.family), c.shown) << c.text << " " << c.family;
    EXPECT_EQ(pretty("select + start", 1, 9), "Create +") << "cut to the buffer";
}

TEST(PadLabels, AssistLabelsAndTheirColumn) {
    LauncherModel model{};
    model.profile = &kSystemProfileGba;
    g_pad_count = 0;
    char out[kAssistPadLabelSize];
    const struct {
        const LauncherSystemProfile* profile;
        const char* family;
        int code;
        const char* shown;
    } cases[] = {
        {&kSystemProfileGba, "xbox", 109, "LT"},
        {&kSystemProfileGba, "xbox", 111, "RT"},
        {&kSystemProfileGba, "ps", 1, "Cross"},
        {&kSystemProfileGba, "xbox", 1000 + 16 + 1, "A + View"},
        {&kSystemProfileGba, "xbox", 0, "(unbound)"},
        {&kSystemProfilePsx, "xbox", 1, "View + A"},
        {&kSystemProfilePsx, "ps", 1, "Create + Cross"},
        {&kSystemProfilePsx, "ps", 1000 + 1 + 2, "Cross + Circle"},  // a chord needs no Select
    };
    for (const auto& c : cases) {
        FamilyOverride env(c.family);
        model.profile = c.profile;
        assist_pad_label(&model, c.code, out);
        EXPECT_STREQ(out, c.shown) << c.profile->id << " " << c.code;
    }

    // The column: always but for PlayStation, which needs player 1 on a
    // connected controller.
    EXPECT_TRUE(assist_pad_column_available(nullptr));
    model.profile = &kSystemProfileGba;
    EXPECT_TRUE(assist_pad_column_available(&model));
    model.profile = &kSystemProfilePsx;
    EXPECT_FALSE(assist_pad_column_available(&model));
    connect_pads_named({{"Pad", "g1"}});
    launcher_model_set_source(&model, 0, LAUNCHER_SOURCE_CONTROLLER, 10, "Pad", "g1");
    EXPECT_TRUE(assist_pad_column_available(&model));
    g_pad_count = 0;
    EXPECT_FALSE(assist_pad_column_available(&model));
}

}  // namespace
