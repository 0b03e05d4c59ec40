// The PlayStation players and the connected controllers over fake pad
// lists: frame synchronisation handing out controllers and keeping names
// and instance ids current, launch preparation saving each controller's
// profile, name hydration, device names cleaned before they are kept, and
// the controller page's N64 and PlayStation profile commands.
#include "launcher/binds/launcher_binds_pads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/core/launcher_input_sources.h"
#include "tests/support/test_support.h"

namespace {

// The two identities differ in their last eight characters, which is the part the fallback names
// show: "Controller …11111111" against "…22222222".
constexpr char kGuidA[] = "03000000aaaa0000aaaa000011111111";
constexpr char kGuidB[] = "03000000bbbb0000bbbb000022222222";

LauncherGamepadInfo fake_pad(int id, const char* name, const char* guid) {
    LauncherGamepadInfo pad{};
    pad.instance_id = id;
    // snprintf cuts a text that is too long for the record's field at a byte, even in the middle
    // of a character. DeviceTextsAreCleanedBeforeTheyAreKept counts on that.
    std::snprintf(pad.name, sizeof pad.name, "%s", name);
    std::snprintf(pad.guid, sizeof pad.guid, "%s", guid);
    return pad;
}

// Fixture for eight PlayStation players. The launcher's functions are given no path to the
// controller store: they find input.ini beside the file that g_launcher_keybinds_path names, and
// the tests look into the same file through `input`.
class PsxPadSources : public ::testing::Test {
protected:
    PsxPadSources() {
        model->profile = &kSystemProfilePsx;
        model->players = 8;
        // Eight visible players take the multitap as well as the count; the launch test turns it
        // off to get down to two.
        model->settings.multitap = 1;
        // The global points into this fixture's string, so it must be cleared again before the
        // string is destroyed.
        g_launcher_keybinds_path = keybinds.c_str();
    }
    ~PsxPadSources() override { g_launcher_keybinds_path = nullptr; }

    // Sets the source alone and leaves the identity empty: a player who wants a controller but has
    // none yet. launcher_model_set_source() also fills in the identity, the name and the instance
    // id.
    void pad_source(int player) {
        model->settings.player_source[player] = LAUNCHER_SOURCE_CONTROLLER;
    }
    void sync(const std::vector<LauncherGamepadInfo>& pads) {
        // No controllers are passed as a null list with a count of 0.
        launcher_binds_sync_psx_pad_sources(model.get(), pads.empty() ? nullptr : pads.data(),
                                            static_cast<int>(pads.size()));
    }
    std::string guid(int player) const { return model->settings.player_guid[player]; }
    std::string name(int player) const { return model->pad_name[player]; }
    // Asks the store directly, so a test can compare what was saved with the name the player is
    // shown.
    std::string store_name(const char* identity) {
        char out[64] = "";
        lyx_psx_pad_binds_name(input.c_str(), identity, out, sizeof out);
        return out;
    }

    kvtest::TempDir dir;
    std::string keybinds = dir.file("keybinds.ini");
    std::string input = dir.file("input.ini");
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};

// The same situation would give player 0 Pad A under the PlayStation profile. Here identity and
// name stay empty, and no input.ini appears because the store is never written.
TEST_F(PsxPadSources, OtherProfilesAreLeftUntouched) {
    const std::vector<LauncherGamepadInfo> pads = {fake_pad(4, "Pad A", kGuidA)};
    for (const LauncherSystemProfile* profile : {&kSystemProfileGba, &kSystemProfileSnes, &kSystemProfileN64}) {
        model->profile = profile;
        pad_source(0);
        // Clears the identity, so that in each round the player is one the functions would have to
        // serve.
        model->settings.player_guid[0][0] = '\0';
        launcher_binds_sync_psx_pad_sources(model.get(), pads.data(), 1);
        launcher_binds_prepare_psx_launch(model.get(), pads.data(), 1);
        launcher_binds_hydrate_psx_pad_names(model.get());
        EXPECT_EQ(guid(0), "") << profile->id;
        EXPECT_EQ(name(0), "") << profile->id;
    }
    EXPECT_FALSE(kvtest::file_exists(input));
    launcher_binds_sync_psx_pad_sources(nullptr, pads.data(), 1);
    launcher_binds_prepare_psx_launch(nullptr, pads.data(), 1);
}

// Pads are handed out in list order, skipping those already taken: the first player gets A, the
// second B. With both taken, the third shares A, so two players can hold the same identity.
TEST_F(PsxPadSources, UnassignedPlayersTakeFreeControllersThenTheFirst) {
    const std::vector<LauncherGamepadInfo> pads = {fake_pad(4, "Pad A", kGuidA), fake_pad(7, "Pad B", kGuidB)};
    pad_source(0);
    sync(pads);
    EXPECT_EQ(guid(0), kGuidA);
    // This is the controller's instance id, 4, not its place in the list.
    EXPECT_EQ(model->pad_device_index[0], 4);
    pad_source(1);
    sync(pads);
    EXPECT_EQ(guid(1), kGuidB);
    EXPECT_EQ(name(1), "Pad B");
    EXPECT_EQ(model->pad_device_index[1], 7);
    pad_source(2);
    sync(pads);
    EXPECT_EQ(guid(2), kGuidA) << "every controller is taken: the first of the list";
    EXPECT_EQ(guid(0), kGuidA);
    // A player on the keyboard is never given one.
    model->settings.player_source[3] = LAUNCHER_SOURCE_KEYBOARD;
    sync(pads);
    EXPECT_EQ(guid(3), "");
}

// Both controllers are known to the store and neither is plugged in. Player 2 already has A, so
// player 1 gets B, whose empty stored name is replaced by the fallback.
TEST_F(PsxPadSources, WithoutControllersTheFirstUnusedRememberedOneIsTaken) {
    lyx_psx_pad_binds_save_profile(input.c_str(), kGuidA, "Pad A", 0, 10);
    lyx_psx_pad_binds_save_profile(input.c_str(), kGuidB, "", 0, 10);
    pad_source(0);
    launcher_model_set_source(model.get(), 1, LAUNCHER_SOURCE_CONTROLLER, 5, "Pad A", kGuidA);
    sync({});
    EXPECT_EQ(guid(0), kGuidB);
    EXPECT_EQ(name(0), std::string("Controller \xE2\x80\xA6") + "22222222");
    EXPECT_EQ(model->pad_device_index[0], 0);
    // The source was set with instance id 5; with no such controller in the list it becomes 0,
    // while the identity and name are kept for its return.
    EXPECT_EQ(model->pad_device_index[1], 0) << "player 2's controller is not connected";
    EXPECT_EQ(name(1), "Pad A");
    // Every remembered controller taken: nothing happens.
    pad_source(2);
    sync({});
    EXPECT_EQ(guid(2), "");
}

// The user's name comes first, then a usable name from the device, then whatever the player had.
// Taking a device name also stores it; "Gamepad" is not usable and leaves both the player's name
// and the store alone.
TEST_F(PsxPadSources, NamesFollowTheControllerButNeverOverTheUsers) {
    struct Case {
        const char* what;
        const char* stored;      // the store's name, custom when `custom`
        bool custom;
        const char* had;         // the player's name before the frame
        const char* sdl;         // the connected controller's name
        const char* shown;       // the player's name after it
        const char* kept;        // the store's name after it
    };
    const Case cases[] = {
        {"a new device name is taken and remembered", "", false, "Old", "Pad A", "Pad A", "Pad A"},
        {"\"Gamepad\" changes nothing", "", false, "Old", "Gamepad", "Old", ""},
        {"the user's name stays", "Mine", true, "Mine", "Pad A", "Mine", "Mine"},
        {"the user's name comes back", "Mine", true, "Other", "Pad A", "Mine", "Mine"},
    };
    for (const Case& c : cases) {
        std::remove(input.c_str());
        // Removing the file is not enough, because the store would still hold the previous case in
        // memory.
        lyx_psx_pad_binds_init(input.c_str());
        // A rename is what marks the stored name as the user's.
        if (c.custom) lyx_psx_pad_binds_rename(input.c_str(), kGuidA, c.stored);
        launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, 1, c.had, kGuidA);
        sync({fake_pad(9, c.sdl, kGuidA)});
        EXPECT_EQ(name(0), c.shown) << c.what;
        // The instance id goes from 1 to 9 in every case, also where the name does not change: SDL
        // gives out a new id when a controller is plugged in again.
        EXPECT_EQ(model->pad_device_index[0], 9) << c.what;
        EXPECT_EQ(store_name(kGuidA), c.kept) << c.what;
    }
}

// Synchronisation runs once a frame, so it must not write the file while nothing has changed.
TEST_F(PsxPadSources, ANewDeviceNameIsRecordedOnce) {
    launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, 1, "Old", kGuidA);
    sync({fake_pad(3, "Pad A", kGuidA)});
    ASSERT_EQ(store_name(kGuidA), "Pad A");
    const std::string written = kvtest::read_text(input);
    // Edited behind the store's back: a second write would put it back.
    kvtest::write_text(input, written + "; edited\n");
    sync({fake_pad(3, "Pad A", kGuidA)});
    EXPECT_EQ(kvtest::read_text(input), written + "; edited\n");
}

// The player's own controller is absent and a different one is connected. The name is looked for
// in the store, then in what the player already shows, and last made from the identity: its last
// eight characters if it has 32, the whole of it if it is as short as "abcde".
TEST_F(PsxPadSources, UnpluggedControllersShowTheStoresNameOrAFallback) {
    struct Case {
        const char* what;
        const char* identity;
        const char* stored;
        const char* had;
        const char* shown;
    };
    const Case cases[] = {
        {"the store's usable name", kGuidA, "Blue Pad", "Pad A", "Blue Pad"},
        {"no stored name: a usable name stays", kGuidA, "", "Pad A", "Pad A"},
        {"32 characters, no usable name", kGuidA, "", "Gamepad", "Controller \xE2\x80\xA6" "11111111"},
        {"5 characters, no usable name", "abcde", "", "", "Controller abcde"},
    };
    for (const Case& c : cases) {
        std::remove(input.c_str());
        lyx_psx_pad_binds_init(input.c_str());
        if (*c.stored != '\0') lyx_psx_pad_binds_remember(input.c_str(), c.identity, c.stored, -1);
        launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, 6, c.had, c.identity);
        // The connected controller is another one, so the player must be matched by identity and
        // not simply be given the first in the list.
        sync({fake_pad(2, "Other", kGuidB)});
        EXPECT_EQ(name(0), c.shown) << c.what;
        EXPECT_EQ(model->pad_device_index[0], 0) << c.what;
        // Setting the source with instance id 6 puts 7 in the slot. Synchronisation clears the
        // instance id but not the slot.
        EXPECT_EQ(model->settings.pad_index[0], 7) << c.what << ": the slot stays as the source set it";
    }
}

// Player 0 has controller A under a useless name; player 5, beyond the two visible ones, has none.
// Synchronisation must pass player 5 by, while preparation gives that player the free controller B
// and saves both profiles, with 150 stored as 100 and -5 as 0.
TEST_F(PsxPadSources, LaunchSavesEveryPlayersProfileWithTheDeadzoneClamped) {
    model->players = 2;
    model->settings.multitap = 0;  // two visible players
    launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, 1, "Gamepad", kGuidA);
    model->settings.deadzone[0] = 150;
    pad_source(5);  // not visible, no controller yet
    model->settings.deadzone[5] = -5;
    sync({});
    EXPECT_EQ(guid(5), "") << "synchronisation covers the visible players only";
    const std::vector<LauncherGamepadInfo> pads = {fake_pad(3, "Pad A", kGuidA), fake_pad(8, "Pad B", kGuidB)};
    launcher_binds_prepare_psx_launch(model.get(), pads.data(), 2);
    EXPECT_EQ(guid(5), kGuidB) << "preparation covers all eight";
    EXPECT_EQ(name(0), "Pad A");
    EXPECT_EQ(model->pad_device_index[0], 3);
    EXPECT_EQ(lyx_psx_pad_binds_deadzone(input.c_str(), kGuidA), 100);
    EXPECT_EQ(lyx_psx_pad_binds_deadzone(input.c_str(), kGuidB), 0);
    EXPECT_EQ(store_name(kGuidA), "Pad A");
    // Saving a name that came from the device must not mark it as the user's, or later device
    // names would be shut out.
    EXPECT_EQ(lyx_psx_pad_binds_name_is_custom(input.c_str(), kGuidA), 0);
    // A user's name is saved as the user's.
    lyx_psx_pad_binds_rename(input.c_str(), kGuidB, "Mine");
    // Pad B still reports its own name here. The second preparation has to find "Mine" in the
    // store and save that, with its mark, in place of the device's name.
    launcher_binds_prepare_psx_launch(model.get(), pads.data(), 2);
    EXPECT_EQ(store_name(kGuidB), "Mine");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidB), 1);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
    EXPECT_EQ(launcher_binds_psx_known_count(), 2);
    char identity[40] = "", shown[64] = "";
    // A was saved first, so B is at index 1.
    EXPECT_EQ(launcher_binds_psx_known_at(1, identity, sizeof identity, shown, sizeof shown), 1);
    EXPECT_STREQ(identity, kGuidB);
    EXPECT_STREQ(shown, "Mine");
}

// Hydration works without a controller list. "Gamepad" gives way to the stored name, or to the
// fallback if the store knows nothing. "Chosen" stays although the store has another name for the
// same controller.
TEST_F(PsxPadSources, HydrationFillsNamesThatSayNothing) {
    lyx_psx_pad_binds_remember(input.c_str(), kGuidA, "Pad A", -1);
    launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, 1, "Gamepad", kGuidA);
    launcher_model_set_source(model.get(), 1, LAUNCHER_SOURCE_CONTROLLER, 2, "Gamepad", kGuidB);
    launcher_model_set_source(model.get(), 2, LAUNCHER_SOURCE_CONTROLLER, 3, "Chosen", kGuidA);
    launcher_binds_hydrate_psx_pad_names(model.get());
    EXPECT_EQ(name(0), "Pad A");
    EXPECT_EQ(name(1), "Controller \xE2\x80\xA6" "22222222");
    EXPECT_EQ(name(2), "Chosen");
}

TEST_F(PsxPadSources, DeviceTextsAreCleanedBeforeTheyAreKept) {
    // 62 ASCII bytes and a 3-byte character the pad record already cut short.
    const std::string long_name = std::string(62, 'n') + "\xE2\x80\xA6";
    const std::vector<LauncherGamepadInfo> pads = {fake_pad(1, "Evil\n[mapping]\r\x01", kGuidA),
                                                   fake_pad(2, long_name.c_str(), kGuidB)};
    pad_source(0);
    pad_source(1);
    sync(pads);
    // Each control byte becomes one space: the line break gives the space in the middle, the
    // carriage return and \x01 the two at the end.
    EXPECT_EQ(name(0), "Evil [mapping]  ");
    EXPECT_EQ(name(1), std::string(62, 'n'));
    launcher_binds_prepare_psx_launch(model.get(), pads.data(), 2);
    const std::string text = kvtest::read_text(input);
    EXPECT_EQ(text.find("\n[mapping]  "), std::string::npos) << text;
    // Compares the beginning alone, so it does not matter whether the store keeps the trailing
    // spaces.
    EXPECT_EQ(store_name(kGuidA).rfind("Evil [mapping]", 0), 0U);
    // Reading the file again would turn up a wrong number of profiles if a device name had broken
    // its lines.
    lyx_psx_pad_binds_init(input.c_str());
    EXPECT_EQ(lyx_psx_pad_binds_known_count(input.c_str()), 2) << text;
    char cleaned[8];
    // Size 4 leaves three bytes for text. "ab" fits, but just half of the two-byte character
    // would, so it is left out whole; size 5 has room for both bytes. The literal is split because
    // c and d would count as hex digits of the escape before them.
    launcher_binds_clean_pad_name("ab\xC3\xA9" "cd", cleaned, 4);
    EXPECT_STREQ(cleaned, "ab");
    launcher_binds_clean_pad_name("ab\xC3\xA9" "cd", cleaned, 5);
    EXPECT_STREQ(cleaned, "ab\xC3\xA9");
}

}  // namespace

namespace {

// The N64 and PlayStation profile commands of the controller page.
class PadProfileCommands : public PsxPadSources {};

// These commands count players from 1: the 3 passed below is the player at index 2. Saving
// replaces an unusable name by the fallback, cleans a usable one (the tab becomes a space), limits
// the deadzone to 0 to 100, and puts the resulting name in the player's model as well as in the
// file.
TEST_F(PadProfileCommands, SaveNamesTheControllerAndClampsTheDeadzone) {
    struct Case {
        const LauncherSystemProfile* profile;
        const char* file;  // the key-binding file the store lies beside
        const char* had;
        const char* identity;
        int deadzone;
        const char* saved;
        int kept_deadzone;
    };
    const Case cases[] = {
        {&kSystemProfileN64, "input.cfg", "Gamepad", kGuidA, 40, "Controller \xE2\x80\xA6" "11111111", 40},
        {&kSystemProfileN64, "input.cfg", "", "abcde", 150, "Controller abcde", 100},
        {&kSystemProfilePsx, "keybinds.ini", "Blue\tPad", kGuidB, -5, "Blue Pad", 0},
    };
    for (const Case& c : cases) {
        // All cases end up in the same input.ini, since both key-binding files lie in the same
        // folder. Without this, the text checks could match lines left by the case before.
        std::remove(input.c_str());
        model->profile = c.profile;
        // Lives for one round of the loop, while the global set on the next line points into it.
        const std::string keys = dir.file(c.file);
        g_launcher_keybinds_path = keys.c_str();
        launcher_binds_load(model.get(), dir.file("config.ini").c_str(), keys.c_str());
        launcher_model_set_source(model.get(), 2, LAUNCHER_SOURCE_CONTROLLER, 1, c.had, c.identity);
        model->settings.deadzone[2] = c.deadzone;
        if (c.profile == &kSystemProfileN64) {
            launcher_binds_save_n64_gamepad(model.get(), 3);
        } else {
            launcher_binds_save_psx_gamepad(model.get(), 3);
        }
        EXPECT_EQ(name(2), c.saved) << c.identity;
        const std::string text = kvtest::read_text(input);
        EXPECT_NE(text.find(std::string(c.identity) + " = " + c.saved + "\n"), std::string::npos) << text;
        // Relies on the deadzone line standing directly above name_custom in the file.
        EXPECT_NE(text.find(std::to_string(c.kept_deadzone) + "\nname_custom"), std::string::npos) << text;
        EXPECT_STREQ(model->status_text, "");
    }
    launcher_binds_load(nullptr, nullptr, nullptr);
    // The last `keys` is gone by now, so the global has to point at the fixture's own string
    // again.
    g_launcher_keybinds_path = keybinds.c_str();
}

// The controller is found by identity. Players 0 and 2 both hold A, so deleting through player 3,
// at index 2, moves both to the keyboard, while player 1 with B keeps the controller.
TEST_F(PadProfileCommands, DeletingSendsEveryPlayerOfThatControllerToTheKeyboard) {
    for (int player : {0, 2}) launcher_model_set_source(model.get(), player, LAUNCHER_SOURCE_CONTROLLER, 1, "P", kGuidA);
    launcher_model_set_source(model.get(), 1, LAUNCHER_SOURCE_CONTROLLER, 2, "Q", kGuidB);
    // Saves A through the first player. The rename on the next line is what brings B into the
    // store, so there are two profiles before the deletion and one after it.
    launcher_binds_save_psx_gamepad(model.get(), 1);
    launcher_binds_rename_psx_gamepad(model.get(), 2, "Mine");
    EXPECT_EQ(name(1), "Mine");
    EXPECT_EQ(store_name(kGuidB), "Mine");
    EXPECT_EQ(lyx_psx_pad_binds_name_is_custom(input.c_str(), kGuidB), 1);
    launcher_binds_delete_psx_gamepad(model.get(), 3);
    EXPECT_EQ(model->settings.player_source[0], LAUNCHER_SOURCE_KEYBOARD);
    EXPECT_EQ(model->settings.player_source[2], LAUNCHER_SOURCE_KEYBOARD);
    EXPECT_EQ(model->settings.player_source[1], LAUNCHER_SOURCE_CONTROLLER);
    EXPECT_EQ(lyx_psx_pad_binds_known_count(input.c_str()), 1);
    // Another profile, or a player out of range, does nothing.
    model->profile = &kSystemProfileN64;
    launcher_binds_delete_psx_gamepad(model.get(), 2);
    model->profile = &kSystemProfilePsx;
    // Players are counted from 1 to 8 here, so 9 is no player and is ignored.
    launcher_binds_delete_psx_gamepad(model.get(), 9);
    EXPECT_EQ(model->settings.player_source[1], LAUNCHER_SOURCE_CONTROLLER);
}

// Apply counts players from 0, unlike the save, rename and delete commands, and brings a number
// that is too high down to the last player: 12 becomes 7.
TEST_F(PadProfileCommands, ApplyTakesTheStoresNameAndDeadzone) {
    lyx_psx_pad_binds_save_profile(input.c_str(), kGuidA, "Blue Pad", 1, 35);
    launcher_model_set_source(model.get(), 7, LAUNCHER_SOURCE_CONTROLLER, 1, "Gamepad", kGuidA);
    launcher_binds_apply_psx_pad_profile(model.get(), 12);  // clamped to the last player
    EXPECT_EQ(name(7), "Blue Pad");
    EXPECT_EQ(model->settings.deadzone[7], 35);
    launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, 1, "Own", kGuidB);
    launcher_binds_apply_psx_pad_profile(model.get(), 0);
    EXPECT_EQ(name(0), "Own") << "no stored name";
    // This default belongs to the PlayStation record; the GBA record's is 20.
    EXPECT_EQ(model->settings.deadzone[0], 10) << "the record's default";
}

}  // namespace
