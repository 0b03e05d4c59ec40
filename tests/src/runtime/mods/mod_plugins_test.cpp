// Trusted plug-ins through a real commit of a scratch mods folder: the id
// rule, repeated and conflicting registrations, the activation pass (reset
// callbacks first, plug-ins in id order, each inside its own mod-audio
// window, nothing at all before the catalog is open), the preferences the
// session reads, the foreign picture records with their checks, the committed
// option values and files, and the flat entries of the runtime.
#include "src/runtime/mods/mod_plugins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/core/sha1.h"
#include "src/runtime/host/hqx_filter.h"
#include "src/runtime/mods/mod_audio.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/core/mod_function_hooks.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/mods/mod_view.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace fp = gba::foreign_presentation_internal;
namespace audio = korvane::mod_audio_engine_private;

const std::string kPlugGame = "plug-game";
const std::string kPlugRomSha1(40, 'c');

std::vector<std::string>& plug_calls() {
    static std::vector<std::string> log;
    return log;
}

// The log without the reset callbacks' entries (other tests register them for
// the whole process).
std::vector<std::string> plug_activations() {
    std::vector<std::string> out;
    for (const std::string& entry : plug_calls()) {
        if (entry.rfind("reset ", 0) != 0) out.push_back(entry);
    }
    return out;
}

void plug_first() { plug_calls().push_back("first"); }
void plug_second() { plug_calls().push_back("second"); }
void plug_reset_one() { plug_calls().push_back("reset one"); }
void plug_reset_two() { plug_calls().push_back("reset two"); }
void plug_quiet() {}
void plug_throws() {
    plug_calls().push_back("throws at depth " + std::to_string(audio::stream_activation_depth()));
    throw std::runtime_error("activation failed");
}
void plug_depth() { plug_calls().push_back("depth " + std::to_string(audio::stream_activation_depth())); }

// Package "plugins" 1.0 in a scratch mods folder: one feature per claimed
// plug-in id, each enabled by default, and `extra` sections; opened and
// committed without a ROM check.
struct PluginCommit {
    kvtest::TempDir dir;

    explicit PluginCommit(const std::vector<std::string>& plugin_ids, const std::string& extra = "") {
        std::string manifest = "format_version = 1\nid = \"plugins\"\nversion = \"1.0\"\nname = \"Plugins\"\n"
                               "[[target]]\ngame_id = \"" + kPlugGame + "\"\nrom_sha1 = \"" + kPlugRomSha1 + "\"\n";
        for (size_t i = 0; i < plugin_ids.size(); ++i) {
            const std::string feature = "f" + std::to_string(i);
            manifest += "[[feature]]\nid = \"" + feature + "\"\nname = \"F\"\ndefault_enabled = true\n"
                        "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin_ids[i] + "\"\n";
        }
        if (plugin_ids.empty()) manifest += "[[feature]]\nid = \"plain\"\nname = \"Plain\"\n";
        manifest += extra;
        const fs::path folder = fs::path(dir.path()) / "mods" / "packages" / "plugins" / "1.0";
        fs::create_directories(folder);
        kvtest::write_text((folder / "manifest.toml").string(), manifest);
    }
    std::string mods() const { return dir.file("mods"); }
    bool open() const {
        std::string error;
        const bool opened = korvane::mod_runtime_initialize(mods(), kPlugGame, kPlugRomSha1, &error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }
    bool commit() const {
        std::string error;
        const bool committed = open() && korvane::mod_runtime_commit("", &error);
        EXPECT_TRUE(committed) << error;
        return committed;
    }
};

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
        EXPECT_EQ(gba_mod_register_activation_plugin(c.id.c_str(), plug_first), c.accepted) << c.id;
    }
    EXPECT_EQ(gba_mod_register_activation_plugin(nullptr, plug_first), 0);
    EXPECT_EQ(gba_mod_register_activation_plugin("test.null-function", nullptr), 0);

    // Again with the same function is fine; another function is refused and
    // the first registration stays.
    ASSERT_EQ(gba_mod_register_activation_plugin("test.conflict", plug_first), 1);
    EXPECT_EQ(gba_mod_register_activation_plugin("test.conflict", plug_first), 1);
    EXPECT_EQ(gba_mod_register_activation_plugin("test.conflict", plug_second), 0);
    const PluginCommit p({"test.conflict"});
    ASSERT_TRUE(p.commit());
    plug_calls().clear();
    korvane::mod_runtime_activate_plugins();
    EXPECT_EQ(plug_activations(), std::vector<std::string>{"first"});
}

TEST(ModPlugins, ResetCallbacksRunOnceEachBeforeTheCommittedActivationsInIdOrder) {
    EXPECT_EQ(gba_mod_register_reset_callback(nullptr), 0);
    ASSERT_EQ(gba_mod_register_reset_callback(plug_reset_one), 1);
    ASSERT_EQ(gba_mod_register_reset_callback(plug_reset_two), 1);
    EXPECT_EQ(gba_mod_register_reset_callback(plug_reset_one), 1);
    ASSERT_EQ(gba_mod_register_activation_plugin("test.order-first", plug_first), 1);
    ASSERT_EQ(gba_mod_register_activation_plugin("test.order-second", plug_second), 1);
    ASSERT_EQ(gba_mod_register_activation_plugin("test.order-depth", plug_depth), 1);

    // Claimed in the manifest in another order; activated by id.
    const PluginCommit p({"test.order-second", "test.order-first", "test.order-depth"});
    ASSERT_TRUE(p.commit());
    plug_calls().clear();
    const u32 opened = audio::stream_activations_opened();
    korvane::mod_runtime_activate_plugins();
    EXPECT_EQ(plug_calls(), (std::vector<std::string>{"reset one", "reset two", "depth 1", "first", "second"}));
    EXPECT_EQ(audio::stream_activations_opened() - opened, 3u) << "one window per plug-in";
    EXPECT_EQ(audio::stream_activation_depth(), 0u);
}

TEST(ModPlugins, AnActivationThatThrowsStillClosesItsWindow) {
    ASSERT_EQ(gba_mod_register_activation_plugin("test.throws", plug_throws), 1);
    const PluginCommit p({"test.throws"});
    ASSERT_TRUE(p.commit());
    plug_calls().clear();
    const u32 opened = audio::stream_activations_opened();
    EXPECT_THROW(korvane::mod_runtime_activate_plugins(), std::runtime_error);
    EXPECT_EQ(plug_activations(), std::vector<std::string>{"throws at depth 1"});
    EXPECT_EQ(audio::stream_activations_opened() - opened, 1u);
    EXPECT_EQ(audio::stream_activation_depth(), 0u);
}

TEST(ModPlugins, PixelSmoothingPluginIsRegisteredAndACommitWithoutItTurnsScalingOff) {
    // Registered before main: the id is taken by the plug-in's own function.
    EXPECT_EQ(gba_mod_register_activation_plugin("gba.presentation.hq2x", plug_first), 0);

    korvane::set_hqx_scale(3);
    const PluginCommit with({"gba.presentation.hq2x"});
    ASSERT_TRUE(with.commit());
    korvane::mod_runtime_activate_plugins();
    EXPECT_EQ(korvane::hqx_scale(), 2u);

    korvane::set_hqx_scale(4);
    const PluginCommit without({});
    ASSERT_TRUE(without.commit());
    korvane::mod_runtime_activate_plugins();
    EXPECT_EQ(korvane::hqx_scale(), 0u);
}

const u16 kPlugPicture[240 * 160] = {};

int plug_hook(u32, int, ArmCpuState*) { return 1; }

TEST(ModPlugins, ActivationResetsPreferencesPicturesAndHooksButNotBeforeTheCatalogIsOpen) {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("test.activation-hook", 0x08000100, 0, plug_hook), 1);
    ASSERT_EQ(gba_mod_register_reset_callback(plug_reset_one), 1);
    const auto dirty = [] {
        ASSERT_EQ(gba_mod_set_view_width(300), 1);
        ASSERT_EQ(gba_mod_set_internal_resolution(4), 1);
        ASSERT_EQ(gba_mod_set_adaptive_view_enabled(1), 1);
        ASSERT_EQ(gba_mod_set_diagnostic_replay_enabled(1), 1);
        ASSERT_EQ(gba_mod_set_function_hook_enabled("test.activation-hook", 1), 1);
        fp::set_background(kPlugPicture);
    };

    // A catalog that did not open: the pass changes nothing at all.
    std::string error;
    ASSERT_FALSE(korvane::mod_runtime_initialize(PluginCommit({}).mods(), kPlugGame, "not a digest", &error));
    dirty();
    plug_calls().clear();
    korvane::mod_runtime_activate_plugins();
    EXPECT_TRUE(plug_calls().empty());
    EXPECT_EQ(gba_mod_view_width(), 300);
    EXPECT_EQ(gba_mod_internal_resolution(), 4);
    EXPECT_EQ(gba_mod_adaptive_view_enabled(), 1);
    EXPECT_EQ(gba_mod_diagnostic_replay_enabled(), 1);
    EXPECT_EQ(gba_mod_function_hook_enabled("test.activation-hook"), 1);
    EXPECT_EQ(fp::background(), kPlugPicture);

    // After a commit everything is back at "no preference".
    const PluginCommit p({});
    ASSERT_TRUE(p.commit());
    dirty();
    korvane::mod_runtime_activate_plugins();
    EXPECT_EQ(plug_calls().front(), "reset one");
    EXPECT_TRUE(plug_activations().empty());
    EXPECT_EQ(gba_mod_view_width(), 0);
    EXPECT_EQ(gba_mod_internal_resolution(), 0);
    EXPECT_EQ(gba_mod_adaptive_view_enabled(), 0);
    EXPECT_EQ(gba_mod_diagnostic_replay_enabled(), -1);
    EXPECT_EQ(gba_mod_function_hook_enabled("test.activation-hook"), 0);
    EXPECT_EQ(g_mod_function_hooks_registered, 0);
    EXPECT_EQ(fp::background(), nullptr);
}

TEST(ModPlugins, PreferenceSettersRefuseOutOfRangeValuesAndKeepTheOldOne) {
    struct Case {
        const char* name;
        std::function<int()> set;
        std::function<int()> get;
        int expect_result;
        int expect_value;  // what the getter reads afterwards, from the starting value 7 (or 300)
    };
    const Case cases[] = {
        {"view width 239", [] { return gba_mod_set_view_width(239); }, gba_mod_view_width, 0, 300},
        {"view width 240", [] { return gba_mod_set_view_width(240); }, gba_mod_view_width, 1, 240},
        {"view width 65535", [] { return gba_mod_set_view_width(65535); }, gba_mod_view_width, 1, 65535},
        {"view width 65536", [] { return gba_mod_set_view_width(65536); }, gba_mod_view_width, 0, 300},
        {"view width -240", [] { return gba_mod_set_view_width(-240); }, gba_mod_view_width, 0, 300},
        {"view width 0 clears", [] { return gba_mod_set_view_width(0); }, gba_mod_view_width, 1, 0},
        {"replay 2", [] { return gba_mod_set_diagnostic_replay_enabled(2); }, gba_mod_diagnostic_replay_enabled, 0, 1},
        {"replay -1", [] { return gba_mod_set_diagnostic_replay_enabled(-1); }, gba_mod_diagnostic_replay_enabled, 0,
         1},
        {"replay 0", [] { return gba_mod_set_diagnostic_replay_enabled(0); }, gba_mod_diagnostic_replay_enabled, 1, 0},
        {"resolution 128", [] { return gba_mod_set_internal_resolution(128); }, gba_mod_internal_resolution, 1, 128},
        {"resolution 129", [] { return gba_mod_set_internal_resolution(129); }, gba_mod_internal_resolution, 0, 7},
        {"resolution 0 clears", [] { return gba_mod_set_internal_resolution(0); }, gba_mod_internal_resolution, 1, 0},
        {"adaptive 5", [] { return gba_mod_set_adaptive_view_enabled(5); }, gba_mod_adaptive_view_enabled, 1, 1},
        {"adaptive 0", [] { return gba_mod_set_adaptive_view_enabled(0); }, gba_mod_adaptive_view_enabled, 1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(gba_mod_set_view_width(300), 1);
        ASSERT_EQ(gba_mod_set_diagnostic_replay_enabled(1), 1);
        ASSERT_EQ(gba_mod_set_internal_resolution(7), 1);
        ASSERT_EQ(gba_mod_set_adaptive_view_enabled(1), 1);
        EXPECT_EQ(c.set(), c.expect_result) << c.name;
        EXPECT_EQ(c.get(), c.expect_value) << c.name;
    }
}

// A focus record that passes every check: tile ranges and zoom on, the
// capture rectangle switched on.
GbaForeignObjFocusTransform plug_focus() {
    GbaForeignObjFocusTransform t{};
    t.version = 9;
    t.half_width = 240;
    t.half_height = 160;
    t.flags = 0x24;
    t.tile_first = 1000;
    t.tile_count = 24;
    t.zoom = 256;
    t.capture_layers = 15;
    t.capture_enabled = 1;
    t.capture_map_x = 60;
    t.capture_map_width = 4;
    t.capture_map_height = 64;
    t.capture_screen_x = 239;
    t.capture_screen_width = 1;
    t.capture_screen_height = 160;
    return t;
}

TEST(ModPlugins, ForeignRecordsArePublishedOnlyForCommittedPluginsAndWhenEveryCheckPasses) {
    ASSERT_EQ(gba_mod_register_activation_plugin("test.pictures", plug_quiet), 1);
    ASSERT_EQ(gba_mod_register_activation_plugin("test.not-committed", plug_quiet), 1);
    const PluginCommit p({"test.pictures"});
    ASSERT_TRUE(p.commit());
    korvane::mod_runtime_activate_plugins();

    for (const char* id : {"test.not-committed", "test.unknown", "Test.pictures", ""}) {
        const GbaForeignObjFocusTransform focus = plug_focus();
        EXPECT_EQ(gba_mod_publish_foreign_background(id, kPlugPicture), 0) << id;
        EXPECT_EQ(gba_mod_publish_foreign_obj_focus(id, &focus), 0) << id;
        EXPECT_FALSE(fp::any_published()) << id;
    }
    EXPECT_EQ(gba_mod_publish_foreign_background(nullptr, kPlugPicture), 0);
    EXPECT_EQ(gba_mod_publish_foreign_background("test.pictures", nullptr), 0);
    EXPECT_EQ(gba_mod_publish_foreign_obj_focus("test.pictures", nullptr), 0);
    EXPECT_EQ(gba_mod_publish_foreign_screen_overlay("test.pictures", nullptr), 0);
    EXPECT_FALSE(fp::any_published());

    using Focus = GbaForeignObjFocusTransform;
    struct FocusCase {
        const char* name;
        void (*change)(Focus&);
        int accepted;
    };
    const FocusCase focus_cases[] = {
        {"the base record", [](Focus&) {}, 1},
        {"version 8", [](Focus& t) { t.version = 8; }, 0},
        {"half width 241", [](Focus& t) { t.half_width = 241; }, 0},
        {"half height 161", [](Focus& t) { t.half_height = 161; }, 0},
        {"flags 64", [](Focus& t) { t.flags = 64; }, 0},
        {"flag 0x20 without 0x04", [](Focus& t) { t.flags = 0x20, t.zoom = 0; }, 0},
        {"no tile range flags: ranges unchecked",
         [](Focus& t) { t.flags = 0x1B, t.zoom = 0, t.tile_count = 0, t.zoom_tile_first = 5000; }, 1},
        {"empty first range", [](Focus& t) { t.tile_count = 0; }, 0},
        {"first range start 1024", [](Focus& t) { t.tile_first = 1024, t.tile_count = 1; }, 0},
        {"first range past 1024", [](Focus& t) { t.tile_count = 25; }, 0},
        {"second range unused", [](Focus& t) { t.zoom_tile_first = 5000; }, 1},
        {"second range to 1024", [](Focus& t) { t.zoom_tile_first = 1, t.zoom_tile_count = 1023; }, 1},
        {"second range past 1024", [](Focus& t) { t.zoom_tile_first = 2, t.zoom_tile_count = 1023; }, 0},
        {"zoom 127", [](Focus& t) { t.zoom = 127; }, 0},
        {"zoom 128", [](Focus& t) { t.zoom = 128; }, 1},
        {"zoom 257", [](Focus& t) { t.zoom = 257; }, 0},
        {"zoom without flag 0x04", [](Focus& t) { t.flags = 0x01, t.zoom = 200; }, 0},
        {"reserved0", [](Focus& t) { t.reserved0 = 1; }, 0},
        {"reserved1", [](Focus& t) { t.reserved1 = 1; }, 0},
        {"level 16", [](Focus& t) { t.capture_layers = 16; }, 0},
        {"switch 2", [](Focus& t) { t.capture_enabled = 2; }, 0},
        {"map x 64", [](Focus& t) { t.capture_map_x = 64, t.capture_map_width = 1; }, 0},
        {"map past 64", [](Focus& t) { t.capture_map_width = 5; }, 0},
        {"map height 0", [](Focus& t) { t.capture_map_height = 0; }, 0},
        {"screen y 160", [](Focus& t) { t.capture_screen_y = 160, t.capture_screen_height = 1; }, 0},
        {"screen past 240", [](Focus& t) { t.capture_screen_width = 2; }, 0},
        {"screen width 0", [](Focus& t) { t.capture_screen_width = 0; }, 0},
        {"switch 0, all zero", [](Focus& t) { t.capture_enabled = 0, t.capture_layers = 0, t.capture_map_x = 0,
                                              t.capture_map_width = 0, t.capture_map_height = 0,
                                              t.capture_screen_x = 0, t.capture_screen_width = 0,
                                              t.capture_screen_height = 0; }, 1},
        {"switch 0 with a level", [](Focus& t) { t.capture_enabled = 0, t.capture_map_x = 0, t.capture_map_width = 0,
                                                 t.capture_map_height = 0, t.capture_screen_x = 0,
                                                 t.capture_screen_width = 0, t.capture_screen_height = 0; }, 0},
        {"switch 0 with a rectangle", [](Focus& t) { t.capture_enabled = 0, t.capture_layers = 0; }, 0},
    };
    for (const FocusCase& c : focus_cases) {
        Focus record = plug_focus();
        c.change(record);
        fp::clear();
        EXPECT_EQ(gba_mod_publish_foreign_obj_focus("test.pictures", &record), c.accepted) << c.name;
        EXPECT_EQ(fp::obj_focus(), c.accepted ? &record : nullptr) << c.name;
    }

    u16 colours[64 * 64] = {};
    u8 alpha[64 * 64] = {};
    using Overlay = GbaForeignScreenOverlay;
    struct OverlayCase {
        const char* name;
        void (*change)(Overlay&, u8* alpha);
        int accepted;
    };
    const OverlayCase overlay_cases[] = {
        {"16 everywhere", [](Overlay&, u8*) {}, 1},
        {"a 17 in the area", [](Overlay&, u8* a) { a[2 * 64 + 7] = 17; }, 0},
        {"a 17 outside the width", [](Overlay&, u8* a) { a[2 * 64 + 8] = 17; }, 1},
        {"a 17 below the height", [](Overlay&, u8* a) { a[5 * 64] = 17; }, 1},
        {"version 2", [](Overlay& o, u8*) { o.version = 2; }, 0},
        {"no colours", [](Overlay& o, u8*) { o.colors = nullptr; }, 0},
        {"no coverage", [](Overlay& o, u8*) { o.alpha = nullptr; }, 0},
        {"width 0", [](Overlay& o, u8*) { o.width = 0; }, 0},
        {"width 65", [](Overlay& o, u8*) { o.width = 65, o.stride = 65; }, 0},
        {"height 64", [](Overlay& o, u8*) { o.height = 64; }, 1},
        {"height 65", [](Overlay& o, u8*) { o.height = 65; }, 0},
        {"stride below width", [](Overlay& o, u8*) { o.stride = 7; }, 0},
        {"stride 65", [](Overlay& o, u8*) { o.stride = 65; }, 0},
        {"reserved0", [](Overlay& o, u8*) { o.reserved0 = 1; }, 0},
        {"reserved1", [](Overlay& o, u8*) { o.reserved1 = 1; }, 0},
        {"anywhere on screen", [](Overlay& o, u8*) { o.x = -300, o.y = 32767; }, 1},
    };
    for (const OverlayCase& c : overlay_cases) {
        for (u8& a : alpha) a = 16;
        Overlay record{1, colours, alpha, 10, 20, 8, 5, 64, 0, 0};
        c.change(record, alpha);
        fp::clear();
        EXPECT_EQ(gba_mod_publish_foreign_screen_overlay("test.pictures", &record), c.accepted) << c.name;
        EXPECT_EQ(fp::screen_overlay(), c.accepted ? &record : nullptr) << c.name;
    }

    // Each clear removes its own kind; the next activation removes them all.
    const Focus focus = plug_focus();
    for (u8& a : alpha) a = 0;
    const Overlay overlay{1, colours, alpha, 0, 0, 8, 8, 8, 0, 0};
    ASSERT_EQ(gba_mod_publish_foreign_background("test.pictures", kPlugPicture), 1);
    ASSERT_EQ(gba_mod_publish_foreign_obj_focus("test.pictures", &focus), 1);
    ASSERT_EQ(gba_mod_publish_foreign_screen_overlay("test.pictures", &overlay), 1);
    gba_mod_clear_foreign_obj_focus();
    EXPECT_EQ(fp::obj_focus(), nullptr);
    EXPECT_EQ(fp::background(), kPlugPicture);
    EXPECT_EQ(fp::screen_overlay(), &overlay);
    korvane::mod_runtime_activate_plugins();
    EXPECT_FALSE(fp::any_published());
    ASSERT_EQ(gba_mod_publish_foreign_background("test.pictures", kPlugPicture), 1);
    gba_mod_clear_foreign_background();
    gba_mod_clear_foreign_screen_overlay();
    EXPECT_FALSE(fp::any_published());
}

TEST(ModPlugins, CommittedOptionValuesAndFilesAreWhatTheLastCommitRecorded) {
    ASSERT_EQ(gba_mod_register_activation_plugin("test.options", plug_quiet), 1);
    const kvtest::TempDir files;
    const std::vector<u8> art(16, 0x41);
    const std::string art_path = files.file("art.bin");
    kvtest::write_bytes(art_path, art);
    const PluginCommit p({"test.options"},
                         "[[option]]\nfeature = \"f0\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"choice\"\n"
                         "default = \"3\"\n[[option.choice]]\nvalue = \"3\"\nlabel = \"3x\"\n"
                         "[[option.choice]]\nvalue = \"4\"\nlabel = \"4x\"\n"
                         "[[asset]]\nfeature = \"f0\"\nid = \"art\"\nname = \"Art\"\nsha1 = \"" +
                             gba::sha1(art.data(), art.size()).hex() +
                             "\"\nsize = 16\nextensions = [\"bin\"]\npurpose = \"Pictures\"\n");
    kvtest::write_text(p.mods() + "/state.toml",
                       "[[package]]\nid = \"plugins\"\nversion = \"1.0\"\n"
                       "[[feature]]\npackage_id = \"plugins\"\nid = \"f0\"\nenabled = true\n"
                       "[feature.values]\nscale = \"4\"\n"
                       "[[asset]]\npackage_id = \"plugins\"\nid = \"art\"\npath = \"" + art_path + "\"\n");
    ASSERT_TRUE(p.commit());

    const char* value = gba_mod_option_value("plugins", "f0", "scale");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "4");
    const char* path = gba_mod_required_asset_path("plugins", "art");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(fs::path(path), fs::path(art_path));
    struct Lookup {
        const char* package;
        const char* feature;
        const char* option;
    };
    for (const Lookup& l : {Lookup{nullptr, "f0", "scale"}, Lookup{"plugins", nullptr, "scale"},
                            Lookup{"plugins", "f0", nullptr}, Lookup{"other", "f0", "scale"},
                            Lookup{"plugins", "f1", "scale"}, Lookup{"plugins", "f0", "zoom"},
                            Lookup{"plugins", "f0", "Scale"}}) {
        EXPECT_EQ(gba_mod_option_value(l.package, l.feature, l.option), nullptr)
            << (l.package ? l.package : "null") << "/" << (l.feature ? l.feature : "null") << "/"
            << (l.option ? l.option : "null");
    }
    EXPECT_EQ(gba_mod_required_asset_path(nullptr, "art"), nullptr);
    EXPECT_EQ(gba_mod_required_asset_path("plugins", nullptr), nullptr);
    EXPECT_EQ(gba_mod_required_asset_path("plugins", "other"), nullptr);

    // A new initialisation forgets the committed values.
    ASSERT_TRUE(p.open());
    EXPECT_EQ(gba_mod_option_value("plugins", "f0", "scale"), nullptr);
    EXPECT_EQ(gba_mod_required_asset_path("plugins", "art"), nullptr);
}

TEST(ModPlugins, FlatRuntimeEntries) {
    const PluginCommit p({});
    // An identity failure leaves no text; the provider is there only while
    // the catalog is open.
    EXPECT_EQ(gba_mod_runtime_initialize_c(p.mods().c_str(), nullptr, kPlugRomSha1.c_str()), 0);
    ASSERT_NE(gba_mod_runtime_last_error_c(), nullptr);
    EXPECT_STREQ(gba_mod_runtime_last_error_c(), "");
    EXPECT_EQ(gba_mod_runtime_launcher_provider_c(), nullptr);

    ASSERT_EQ(gba_mod_runtime_initialize_c(p.mods().c_str(), kPlugGame.c_str(), kPlugRomSha1.c_str()), 1);
    EXPECT_EQ(gba_mod_runtime_launcher_provider_c(), korvane::mod_runtime_launcher_provider());
    EXPECT_STREQ(gba_mod_runtime_last_error_c(), "");
    ASSERT_EQ(gba_mod_set_view_width(300), 1);
    gba_mod_runtime_activate_plugins_c();
    EXPECT_EQ(gba_mod_view_width(), 0) << "the flat twin runs the same pass";

    // A failed commit leaves its reason.
    EXPECT_EQ(gba_mod_runtime_commit_c(p.dir.file("missing.gba").c_str()), 0);
    EXPECT_NE(std::string(gba_mod_runtime_last_error_c()), "");

    // A state file that cannot be read leaves its reason too.
    fs::create_directories(p.mods() + "/state.toml");
    EXPECT_EQ(gba_mod_runtime_initialize_c(p.mods().c_str(), kPlugGame.c_str(), kPlugRomSha1.c_str()), 0);
    EXPECT_STREQ(gba_mod_runtime_last_error_c(), "cannot read mod state");
    EXPECT_EQ(gba_mod_runtime_launcher_provider_c(), nullptr);
}

}  // namespace
