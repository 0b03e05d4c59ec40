// Trusted plug-in registration and the activation pass: the id rule, repeated
// and conflicting registrations, reset callbacks before activations, and the
// framework's pixel-smoothing plug-in registered before main.
#include "src/runtime/mods/mod_plugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/runtime/host/hqx_filter.h"
#include "src/runtime/mods/mod_runtime.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

void first() { calls().push_back("first"); }
void second() { calls().push_back("second"); }
void reset_one() { calls().push_back("reset one"); }
void reset_two() { calls().push_back("reset two"); }

TEST(ModPlugins, IdRuleAndRegistrationConflicts) {
    struct Case {
        std::string id;
        int accepted;
    };
    const Case cases[] = {
        {"a", 1},       {"0.1.2", 1},   {"-", 1},       {"_x_", 1},     {"two..dots", 1}, {std::string(96, 'k'), 1},
        {"", 0},        {".", 0},       {".lead", 0},   {"trail.", 0},  {"Upper", 0},     {"with space", 0},
        {"a/b", 0},     {"caf\xc3\xa9", 0}, {std::string(97, 'k'), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gba_mod_register_activation_plugin(c.id.c_str(), first), c.accepted) << c.id;
    }
    EXPECT_EQ(gba_mod_register_activation_plugin(nullptr, first), 0);
    EXPECT_EQ(gba_mod_register_activation_plugin("test.null-function", nullptr), 0);

    // Again with the same function is fine; another function is refused and
    // the first registration stays.
    ASSERT_EQ(gba_mod_register_activation_plugin("test.conflict", first), 1);
    EXPECT_EQ(gba_mod_register_activation_plugin("test.conflict", first), 1);
    EXPECT_EQ(gba_mod_register_activation_plugin("test.conflict", second), 0);
    calls().clear();
    korvane::mod_plugins_activate({"test.conflict"});
    EXPECT_EQ(calls(), std::vector<std::string>{"first"});
}

TEST(ModPlugins, ResetCallbacksRunOnceEachBeforeTheSelectedActivations) {
    EXPECT_EQ(gba_mod_register_reset_callback(nullptr), 0);
    ASSERT_EQ(gba_mod_register_reset_callback(reset_one), 1);
    ASSERT_EQ(gba_mod_register_reset_callback(reset_two), 1);
    EXPECT_EQ(gba_mod_register_reset_callback(reset_one), 1);
    ASSERT_EQ(gba_mod_register_activation_plugin("test.order-first", first), 1);
    ASSERT_EQ(gba_mod_register_activation_plugin("test.order-second", second), 1);

    calls().clear();
    korvane::mod_plugins_activate({"test.order-second", "test.not-registered", "test.order-first"});
    EXPECT_EQ(calls(), (std::vector<std::string>{"reset one", "reset two", "second", "first"}));
}

TEST(ModPlugins, PixelSmoothingPluginIsRegisteredAndACommitWithoutItTurnsScalingOff) {
    // Registered before main: the id is taken by the plug-in's own function.
    EXPECT_EQ(gba_mod_register_activation_plugin("gba.presentation.hq2x", first), 0);

    korvane::set_hqx_scale(3);
    korvane::mod_plugins_activate({"gba.presentation.hq2x"});
    EXPECT_EQ(korvane::hqx_scale(), 2u);

    korvane::set_hqx_scale(4);
    std::string error;
    const kvtest::TempDir mods_dir;
    ASSERT_TRUE(korvane::mod_runtime_initialize(mods_dir.path(), "sunvault", std::string(40, 'a'), &error)) << error;
    ASSERT_TRUE(korvane::mod_runtime_commit("", &error)) << error;
    korvane::mod_runtime_activate_plugins();
    EXPECT_EQ(korvane::hqx_scale(), 0u);
}

}  // namespace
