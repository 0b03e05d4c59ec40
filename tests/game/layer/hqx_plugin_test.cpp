// The game's HQx plug-in through the mod system's activation pass: the
// committed "scale" option picks the scale, and every pass without the
// plug-in's feature switches smoothing off.
#include "game/layer/hqx_plugin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/runtime/host/hqx_filter.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_plugins.h"
#include "tests/support/test_support.h"

namespace {

namespace mods = korvane::mods;

constexpr const char* kHqx = "sunvault.presentation.hqx";

// The option values a commit would leave for the plug-in's package.
void commit_scale(const std::optional<std::string>& scale) {
    mods::state().option_values.clear();
    if (scale) mods::state().option_values[kHqx]["hqx"]["scale"] = *scale;
}

TEST(HqxPlugin, ScaleAtProcessStartIsOff) {
    if (kvtest::in_child()) {
        std::printf("scale_at_start=%u\n", static_cast<unsigned>(korvane::hqx_scale()));
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("HqxPlugin.ScaleAtProcessStartIsOff", {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("scale_at_start=0\n"), std::string::npos) << r.out;
}

TEST(HqxPlugin, ActivationSetsTheCommittedScaleAndEveryPassResetsIt) {
    // Registered before main, under its id.
    EXPECT_EQ(gba_mod_register_activation_plugin(kHqx, [] {}), 0);
    struct Case {
        const char* name;
        std::optional<std::string> scale;
        unsigned expected;
    };
    const Case cases[] = {
        {"hq4x", "hq4x", 4}, {"hq3x", "hq3x", 3},   {"hq2x", "hq2x", 2},   {"capitals", "HQ4X", 2},
        {"no value", std::nullopt, 2}, {"empty", "", 2}, {"hq5x", "hq5x", 2}, {"spaced", " hq3x", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvane::set_hqx_scale(0);
        commit_scale(c.scale);
        korvane::mod_plugins_activate({kHqx});
        EXPECT_EQ(korvane::hqx_scale(), c.expected);
        // A later pass without the feature (or with another one) resets it.
        korvane::mod_plugins_activate({"test.some-other-plugin"});
        EXPECT_EQ(korvane::hqx_scale(), 0u);
    }
    commit_scale("hq3x");
    EXPECT_TRUE(sunvault::activate_hqx());
    EXPECT_EQ(korvane::hqx_scale(), 3u);
    EXPECT_TRUE(sunvault::reset_hqx());
    EXPECT_EQ(korvane::hqx_scale(), 0u);
    mods::state().option_values.clear();
}

}  // namespace
