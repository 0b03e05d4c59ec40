// The twelve system profiles and the choice between them.
#include "launcher/core/launcher_system_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks how a launcher config is turned into one of twelve constant profiles, and that the
// profile tables keep a set of common rules. The choice tries the system name first, then the
// offered capabilities, then falls back to SNES; the player count is clamped to the chosen profile
// afterwards. One test walks this table and applies the same checks to each entry, while the last
// two pin exact values of single profiles. A new profile has to be added here, and the expected
// count of 12 ids raised with it.
const LauncherSystemProfile* const kAllProfiles[] = {
    &kSystemProfileGba,     &kSystemProfile_smsgg, &kSystemProfileCdi, &kSystemProfile_vb,
    &kSystemProfileNds,     &kSystemProfileGbc,    &kSystemProfileGb,  &kSystemProfileGenesis,
    &kSystemProfileNes,     &kSystemProfileN64,    &kSystemProfilePsx, &kSystemProfileSnes,
};

// Distinct powers of two, so a case can combine them with | and each bit can be tested alone.
enum Capability : unsigned { kSources = 1, kWindowSize = 2, kRenderer = 4, kBios = 8, kSupersampling = 16 };

// players_asked is the raw request and players the result after clamping to 1 up to the profile's
// maximum: 6 on genesis gives 4, 0 gives 1.
struct ChoiceCase {
    const char* system_name;
    unsigned capabilities;
    int players_asked;
    const char* profile_id;
    int players;
};

TEST(LauncherSystemProfile, ChoiceByNameThenCapabilities) {
    // Any one of the five capabilities is enough for psx when the name matches nothing, even a
    // non-empty name such as "SNES". The byte \xC1 is 'A' with its top bit set, so it shows that
    // folding leaves bytes above ASCII alone; the M after it ends the hex escape.
    const ChoiceCase cases[] = {
        {"genesis", 0, 2, "genesis", 2},
        {"Sega Genesis", 0, 6, "genesis", 4},
        {"GAME BOY ADVANCE", 0, 4, "gba", 1},
        {"game boy advance", kSources, 1, "gba", 1},  // a name wins over capabilities
        {"Game Boy", 0, 1, "gb", 1},
        {"game boy color", 0, 1, "gbc", 1},
        {"famicom disk system", 0, 2, "nes", 2},
        {"Philips CD-i", 0, 1, "cdi", 1},
        {"virtual boy", 0, 8, "vb", 4},
        {" GENESIS", 0, 2, "snes", 2},             // a leading blank matches nothing
        {"SNES", 0, 2, "snes", 2},                 // not an accepted name
        {"SNES", kBios, 2, "psx", 2},
        {"GAME BOY ADVANCE ", 0, 1, "snes", 1},    // compared whole
        {"G\xC1ME BOY ADVANCE", 0, 1, "snes", 1},  // only A..Z fold
        {nullptr, kSources, 8, "psx", 8},
        {"", kSources, 12, "psx", 8},
        {nullptr, kWindowSize, 2, "psx", 2},
        {nullptr, kRenderer, 2, "psx", 2},
        {nullptr, kSupersampling, 2, "psx", 2},
        {nullptr, 0, 2, "snes", 2},
        {nullptr, 0, 0, "snes", 1},
        {"GAME BOY ADVANCE", 0, 0, "gba", 1},
        {"genesis", 0, -3, "genesis", 1},
    };
    for (const ChoiceCase& c : cases) {
        // The "(null)" text is needed because a std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(c.system_name ? c.system_name : "(null)") + " / " + std::to_string(c.capabilities));
        RecompLauncherCConfig config{};
        config.system_name = c.system_name;
        config.sources_offered = (c.capabilities & kSources) != 0;
        config.window_size_offered = (c.capabilities & kWindowSize) != 0;
        config.renderer_offered = (c.capabilities & kRenderer) != 0;
        config.bios_required = (c.capabilities & kBios) != 0;
        config.supersampling_offered = (c.capabilities & kSupersampling) != 0;
        const LauncherSystemProfile* profile = launcher_system_profile_for(&config);
        ASSERT_NE(profile, nullptr);
        EXPECT_STREQ(profile->id, c.profile_id);
        EXPECT_EQ(launcher_system_profile_players(profile, c.players_asked), c.players);
    }
    // Without a config there is neither name nor capability to go by, so the fallback applies.
    EXPECT_EQ(launcher_system_profile_for(nullptr), &kSystemProfileSnes);
}

TEST(LauncherSystemProfile, EveryProfileIsConsistent) {
    std::set<std::string> ids;
    for (const LauncherSystemProfile* p : kAllProfiles) {
        SCOPED_TRACE(p->id);
        EXPECT_TRUE(ids.insert(p->id).second) << "duplicate id";
        // Its own display name chooses it.
        RecompLauncherCConfig config{};
        config.system_name = p->system_name;
        // Compared by address: the choice returns the shared constant itself, not a copy.
        EXPECT_EQ(launcher_system_profile_for(&config), p);

        ASSERT_NE(p->pad_buttons, nullptr);
        EXPECT_GT(p->pad_button_count, 0);
        EXPECT_LE(p->pad_button_count, LAUNCHER_MAX_PAD_BUTTONS);
        for (int i = 0; i < p->pad_button_count; ++i) {
            // Each entry's button number equals its index, so the table can be indexed by button
            // directly.
            EXPECT_EQ(p->pad_buttons[i].button, i);
            ASSERT_NE(p->pad_buttons[i].name, nullptr);
        }
        EXPECT_GE(p->max_players, 1);
        EXPECT_LE(p->max_players, 8);
        // Table and count have to agree both ways: a null table has count 0, and a non-null one
        // has entries.
        EXPECT_EQ(p->pad_modes == nullptr, p->pad_mode_count == 0);
        for (int i = 0; i < p->pad_mode_count; ++i) EXPECT_LE(p->pad_modes[i].button_count, p->pad_button_count);
        EXPECT_EQ(p->screen_kind_names == nullptr, p->screen_kind_count == 0);
        EXPECT_EQ(p->rom_patterns == nullptr, p->rom_pattern_count == 0);

        for (const char* const* list : {p->dashboard_panels, p->settings_panels, p->controller_panels}) {
            ASSERT_NE(list, nullptr);
            // The set is made anew for each list, so a key may appear in two lists but not twice
            // in one.
            std::set<std::string> keys;
            // Panel lists carry no count; a null pointer ends them, and a list without it would be
            // read past its end.
            for (const char* const* key = list; *key != nullptr; ++key) {
                EXPECT_TRUE(keys.insert(*key).second) << "panel " << *key << " listed twice";
            }
            EXPECT_FALSE(keys.empty());
        }
        // The save panel is listed where the family always has one.
        bool lists_save = false;
        for (const char* const* key = p->dashboard_panels; *key != nullptr; ++key) {
            lists_save |= std::strcmp(*key, "save") == 0;
        }
        // The equality works both ways: memory cards need the "save" panel, and any other save
        // kind must leave it out, cartridge saves included.
        EXPECT_EQ(lists_save, p->save_kind == LAUNCHER_SAVE_MEMCARDS);
    }
    EXPECT_EQ(ids.size(), 12u);
}

std::vector<std::string> names(const LauncherSystemProfile& p) {
    std::vector<std::string> out;
    for (int i = 0; i < p.pad_button_count; ++i) out.emplace_back(p.pad_buttons[i].name);
    return out;
}

std::vector<std::string> keys(const char* const* list) {
    std::vector<std::string> out;
    for (; *list != nullptr; ++list) out.emplace_back(*list);
    return out;
}

TEST(LauncherSystemProfile, GameBoyAdvanceProfileAsThisGameUsesIt) {
    const LauncherSystemProfile& p = kSystemProfileGba;
    // Order counts, as the index is the button number: Up is 0 and Select is 9.
    EXPECT_EQ(names(p), (std::vector<std::string>{"Up", "Down", "Left", "Right", "A", "B", "L", "R", "Start",
                                                  "Select"}));
    EXPECT_EQ(keys(p.dashboard_panels), (std::vector<std::string>{"game", "controller"}));
    EXPECT_EQ(keys(p.settings_panels),
              (std::vector<std::string>{"video", "audio", "system", "solar", "install", "hotkeys"}));
    EXPECT_EQ(keys(p.controller_panels), (std::vector<std::string>{"controller_config"}));
    // Fullscreen, Pause, Fast-forward, Window bigger and smaller, Volume up and
    // down, FPS readout.
    EXPECT_EQ(p.hotkey_mask, 0x3F5u);
    EXPECT_STREQ(p.system_name, "GAME BOY ADVANCE");
    EXPECT_STREQ(p.pad_image, "pad_gba.tga");
    EXPECT_EQ(p.max_players, 1);
    EXPECT_EQ(p.save_kind, LAUNCHER_SAVE_CARTRIDGE);
    // ASSERT ends the test on a wrong count, before index 4 is read.
    ASSERT_EQ(p.screen_kind_count, 5);
    EXPECT_STREQ(p.screen_kind_names[0], "Raw");
    EXPECT_STREQ(p.screen_kind_names[4], "Classic");
    ASSERT_EQ(p.rom_pattern_count, 3);
    EXPECT_STREQ(p.rom_patterns[0], "*.gba");
    EXPECT_STREQ(p.rom_filter_label, "Game Boy Advance ROM (.gba)");
    EXPECT_EQ(p.uses_discs, 0);
    EXPECT_EQ(p.fixed_sample_rate, 0);
}

TEST(LauncherSystemProfile, SiblingFamiliesDifferWhereTheLauncherShowsIt) {
    // CD-i: no pad picture, no brand mark, no hotkeys, no sample-rate row, the short check list.
    EXPECT_STREQ(kSystemProfileCdi.pad_image, "");
    EXPECT_STREQ(kSystemProfileCdi.brand_image, "");
    EXPECT_EQ(kSystemProfileCdi.hotkey_mask, 0u);
    EXPECT_NE(kSystemProfileCdi.fixed_sample_rate, 0);
    EXPECT_NE(kSystemProfileCdi.short_disc_checklist, 0);
    // PSX: memory cards, discs, analog and digital pictures, one pad mode of 24 buttons.
    EXPECT_EQ(kSystemProfilePsx.save_kind, LAUNCHER_SAVE_MEMCARDS);
    EXPECT_STREQ(kSystemProfilePsx.pad_image_analog, "pad_analog.tga");
    ASSERT_EQ(kSystemProfilePsx.pad_mode_count, 1);
    EXPECT_EQ(kSystemProfilePsx.pad_modes[0].id, 1);
    EXPECT_EQ(kSystemProfilePsx.pad_modes[0].button_count, 24);
    // 0xEC391 sets ten bits: 0, 4, 7, 8, 9, 14, 15, 17, 18 and 19.
    EXPECT_EQ(kSystemProfilePsx.hotkey_mask, 0xEC391u);
    // Genesis: 3- and 6-button pads over the same list.
    ASSERT_EQ(kSystemProfileGenesis.pad_mode_count, 2);
    // Both modes' counts must fit the one button list, so that list needs at least 12 entries.
    EXPECT_EQ(kSystemProfileGenesis.pad_modes[0].button_count, 8);
    EXPECT_EQ(kSystemProfileGenesis.pad_modes[1].button_count, 12);
    // Master System, CD-i and DS never offer a save panel.
    for (const LauncherSystemProfile* p : {&kSystemProfile_smsgg, &kSystemProfileCdi, &kSystemProfileNds}) {
        EXPECT_EQ(p->save_kind, LAUNCHER_SAVE_NONE) << p->id;
    }
    // Bits 0 to 10, 14 and 15 are set, thirteen in all.
    EXPECT_EQ(kSystemProfileSnes.hotkey_mask, 0xC7FFu);
    ASSERT_NE(kSystemProfileNes.renderer_labels, nullptr);
    EXPECT_STREQ(kSystemProfileNes.renderer_labels[1], "Software");
    EXPECT_NE(kSystemProfileN64.tpak, 0);
    EXPECT_STREQ(kSystemProfileN64.wordmark_image, "wordmark_n64.tga");
}

}  // namespace
