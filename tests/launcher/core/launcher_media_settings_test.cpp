// The model's media, peripheral and save rules: memory-card blocks, players
// and pak ports per profile, the Transfer Pak's states, the gated setters,
// the relay texts, and the battery save's import and clearing on real files
// in a scratch folder, its path coming from the pre-boot's save-path
// callback as the launcher receives it.
#include "launcher/core/launcher_media_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "launcher/core/launcher_netplay_table.h"
#include "launcher/seam/game_config_paths.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<LauncherModel> lms_model(const LauncherSystemProfile* profile, int players) {
    auto model = std::make_unique<LauncherModel>();
    model->profile = profile;
    model->players = players;
    return model;
}

// ---- Memory cards ----------------------------------------------------------

int lms_card_blocks_0_1_14(const char*, RecompLauncherCMemcardInfo* out) {
    out->formatted = 1;
    out->block_used[0] = out->block_used[1] = out->block_used[14] = 1;
    return 1;
}

int lms_card_unreadable(const char*, RecompLauncherCMemcardInfo* out) {
    out->block_used[3] = 1;  // a failed inspection's leftovers are not kept
    return 0;
}

bool lms_preview_yes(const LauncherModel*, int) { return true; }

TEST(LauncherMediaMemcards, UsedBlocksComeFromTheInspectionTheNewCardOrThePreview) {
    kvtest::TempDir dir;
    LauncherSystemProfile previewed = kSystemProfilePsx;
    previewed.memcard_preview_fn = lms_preview_yes;
    struct Case {
        const char* name;
        RecompLauncherCMemcardFn inspect;
        const LauncherSystemProfile* profile;
        bool create_first_slot;
        uint16_t blocks[2];
        uint8_t formatted;
    } const cases[] = {
        {"no inspection: the fixed preview", nullptr, &kSystemProfilePsx, false, {37, 9}, 0},
        {"a just-created card", nullptr, &kSystemProfilePsx, true, {0, 9}, 0},
        {"the host's inspection", lms_card_blocks_0_1_14, &kSystemProfilePsx, false, {0x4003, 0x4003}, 1},
        {"a failed inspection", lms_card_unreadable, &kSystemProfilePsx, false, {0, 0}, 0},
        {"the profile's preview hook", nullptr, &previewed, false, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        auto m = lms_model(c.profile, 2);
        m->memcard_fn = c.inspect;
        const std::string card = dir.file(std::string(c.name) + ".mcd");
        for (int slot = 0; slot < 2; ++slot) launcher_model_set_memcard_path(m.get(), slot, "card.mcd");
        if (c.create_first_slot) launcher_model_new_memcard(m.get(), 0, card.c_str());
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), slot), c.blocks[slot]) << c.name << " slot " << slot;
            EXPECT_EQ(m->memcard_formatted[slot], c.formatted) << c.name;
        }
        EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 2), 0) << c.name;
    }
}

TEST(LauncherMediaMemcards, ANewCardThatCannotBeMadeLeavesTheSlotAndPathsAreReinspected) {
    kvtest::TempDir dir;
    auto m = lms_model(&kSystemProfilePsx, 2);
    const std::string taken = dir.file("taken.mcd");
    kvtest::write_text(taken, "not a card");
    launcher_model_set_memcard_path(m.get(), 1, "old.mcd");
    launcher_model_new_memcard(m.get(), 1, taken.c_str());
    EXPECT_STREQ(m->settings.memcard_path[1], "old.mcd");
    EXPECT_EQ(m->memcard_created[1], 0);
    EXPECT_EQ(kvtest::read_text(taken), "not a card");

    const std::string fresh = dir.file("fresh.mcd");
    launcher_model_new_memcard(m.get(), 1, fresh.c_str());
    EXPECT_TRUE(kvtest::file_exists(fresh));
    EXPECT_EQ(m->memcard_created[1], 1);
    launcher_model_set_memcard_path(m.get(), 1, nullptr);  // choosing again forgets the new card
    EXPECT_STREQ(m->settings.memcard_path[1], "");
    EXPECT_EQ(m->memcard_created[1], 0);

    launcher_model_toggle_memcard(m.get(), 0);
    EXPECT_EQ(m->settings.memcard_inserted[0], 1);
    launcher_model_toggle_memcard(m.get(), 0);
    EXPECT_EQ(m->settings.memcard_inserted[0], 0);

    for (const auto& [slots, n, expected] : {std::tuple{0, 2, 2}, std::tuple{-1, 2, 2}, std::tuple{1, 2, 1},
                                             std::tuple{3, 2, 2}}) {
        m->memcard_slots = slots;
        EXPECT_EQ(launcher_model_memcard_slot_count(m.get(), n), expected) << slots;
    }
}

// ---- Players, multitap and pak ports ---------------------------------------

TEST(LauncherMediaPlayers, VisiblePlayersAndPakPortsFollowProfileMultitapAndHost) {
    struct Case {
        const char* name;
        const LauncherSystemProfile* profile;
        int players;
        int multitap;
        int tpak_ports;
        bool multitap_available;
        int visible;
        int pak_ports;
    } const cases[] = {
        {"psx, four players, multitap off", &kSystemProfilePsx, 4, 0, 4, true, 2, 2},
        {"psx, four players, multitap on", &kSystemProfilePsx, 4, 1, 4, true, 4, 4},
        {"psx, two players", &kSystemProfilePsx, 2, 0, 4, false, 2, 2},
        {"psx ports limited by the host", &kSystemProfilePsx, 4, 1, 1, true, 4, 1},
        {"n64 ports not limited by the host", &kSystemProfileN64, 4, 0, 0, false, 4, 4},
        {"eight players, at most four ports", &kSystemProfileN64, 8, 0, 0, false, 8, 4},
        {"gba, one player, no pak", &kSystemProfileGba, 1, 0, 0, false, 1, 0},
        {"players below one count as one", &kSystemProfileGba, 0, 0, 4, false, 1, 1},
    };
    for (const Case& c : cases) {
        auto m = lms_model(c.profile, c.players);
        m->settings.multitap = c.multitap;
        m->tpak_ports = c.tpak_ports;
        EXPECT_EQ(launcher_model_multitap_available(m.get()), c.multitap_available) << c.name;
        EXPECT_EQ(launcher_model_visible_player_count(m.get()), c.visible) << c.name;
        EXPECT_EQ(launcher_model_pak_ports(m.get()), c.pak_ports) << c.name;
    }
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
    EXPECT_EQ(launcher_model_pak_ports(nullptr), 0);
}

TEST(LauncherMediaPlayers, SwitchingTheMultitapOffMovesALaterPlayersPage) {
    auto m = lms_model(&kSystemProfilePsx, 4);
    m->settings.multitap = 1;
    m->config_player = 3;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->settings.multitap, 0);
    EXPECT_EQ(m->config_player, 1);
    launcher_model_toggle_multitap(m.get());
    EXPECT_TRUE(launcher_model_multitap_enabled(m.get()));
    EXPECT_EQ(m->config_player, 1);

    auto single = lms_model(&kSystemProfileGba, 1);
    launcher_model_toggle_multitap(single.get());
    EXPECT_EQ(single->settings.multitap, 0);

    // The analog multitap needs analog pads: offered modes or a default other than digital.
    for (const auto& [offered, mode, available] : {std::tuple{0, 2, false}, std::tuple{1, 2, true},
                                                   std::tuple{0, 1, true}}) {
        m->pad_modes_offered = static_cast<uint8_t>(offered);
        m->default_pad_mode = mode;
        m->settings.multitap_analog = 0;
        launcher_model_toggle_multitap_analog(m.get());
        EXPECT_EQ(launcher_model_multitap_analog_enabled(m.get()), available) << offered << " " << mode;
    }
}

// ---- Transfer Pak ----------------------------------------------------------

std::vector<std::string> g_lms_pak_calls;

int lms_pak_inspect(const char* rom, const char* save, RecompLauncherCTpakInfo* out) {
    g_lms_pak_calls.push_back(std::string(rom) + "|" + (save != nullptr ? save : "(null)"));
    out->bytes[0] = 0x5A;
    return 1;
}

TEST(LauncherMediaTpak, AnAutomaticPakIsOnWhileACartridgeIsSetAndTogglesToExplicitStates) {
    auto m = lms_model(&kSystemProfileN64, 2);
    m->tpak_inspect_fn = lms_pak_inspect;
    g_lms_pak_calls.clear();

    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 0));
    std::snprintf(m->settings.tpak_rom_path[0], sizeof m->settings.tpak_rom_path[0], "pokemon.gb");
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 0));  // state 0 with a cartridge
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_EQ(m->settings.tpak_state[0], -1);
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 0));
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_EQ(m->settings.tpak_state[0], 1);

    launcher_model_clear_tpak(m.get(), 1);
    launcher_model_set_tpak_save(m.get(), 1, "red.sav");
    EXPECT_EQ(m->settings.tpak_state[1], 0);
    EXPECT_EQ(m->tpak_info_valid[1], 0);  // nothing to inspect without a cartridge
    launcher_model_set_tpak_rom(m.get(), 1, "red.gb");
    EXPECT_EQ(m->settings.tpak_state[1], 1);
    EXPECT_EQ(m->tpak_info_valid[1], 1);
    EXPECT_EQ(m->tpak_info[1].bytes[0], 0x5A);
    launcher_model_set_tpak_save(m.get(), 1, "");
    EXPECT_EQ(g_lms_pak_calls, (std::vector<std::string>{"red.gb|red.sav", "red.gb|(null)"}));

    launcher_model_clear_tpak(m.get(), 1);
    EXPECT_STREQ(m->settings.tpak_rom_path[1], "");
    EXPECT_EQ(m->settings.tpak_state[1], 0);
    EXPECT_EQ(m->tpak_info_valid[1], 0);
    EXPECT_EQ(m->tpak_info[1].bytes[0], 0);

    // Ports beyond the visible players do not exist.
    launcher_model_set_tpak_rom(m.get(), 2, "blue.gb");
    EXPECT_STREQ(m->settings.tpak_rom_path[2], "");
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 2));
}

// ---- Gated settings ---------------------------------------------------------

TEST(LauncherMediaSettings, SolarScaleAndPackSettingsAreClampedAndTrimmedWhenOffered) {
    auto m = lms_model(&kSystemProfileGba, 1);
    m->solar_offered = 1;
    m->integer_scale_offered = 1;
    m->hdpack_offered = 1;
    m->msu1_offered = 1;

    struct TextCase {
        const char* input;
        const char* zip;
        const char* country;
    } const texts[] = {
        {" \t 90210\t ", "90210", "90210"},
        {"12345678901234567890", "123456789012345", "1234567"},
        {"  SW1A 1AA  ", "SW1A 1AA", "SW1A 1A"},
        {nullptr, "", ""},
    };
    for (const TextCase& c : texts) {
        launcher_model_set_solar_zip(m.get(), c.input);
        launcher_model_set_solar_country(m.get(), c.input);
        EXPECT_STREQ(m->settings.solar_zip, c.zip) << (c.input ? c.input : "(null)");
        EXPECT_STREQ(m->settings.solar_country, c.country) << (c.input ? c.input : "(null)");
    }
    // Cut before a character that does not fit whole, and blanks the cut
    // leaves at the end trimmed; a text with a line break is refused and the
    // stored one stays.
    struct CutCase {
        void (*set)(LauncherModel*, const char*);
        const char* input;
        const char* stored;
    } const cuts[] = {
        {launcher_model_set_solar_zip, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
        {launcher_model_set_solar_country, "abcde\xe2\x82\xac", "abcde"},
        {launcher_model_set_solar_country, "abcdef x", "abcdef"},
        {launcher_model_set_solar_zip, "123\n45", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
        {launcher_model_set_solar_country, "u\rs", "abcdef"},
    };
    for (const CutCase& c : cuts) {
        c.set(m.get(), c.input);
        const char* cell = c.set == launcher_model_set_solar_zip ? m->settings.solar_zip : m->settings.solar_country;
        EXPECT_STREQ(cell, c.stored) << c.input;
    }
    for (const auto& [in, out] : {std::pair{5000, 1200}, std::pair{-3, 300}, std::pair{640, 640}}) {
        launcher_model_set_solar_full_sun(m.get(), in);
        EXPECT_EQ(m->settings.solar_full_sun, out) << in;
    }
    for (const auto& [in, out] : {std::pair{9, 8}, std::pair{-1, 0}, std::pair{4, 4}}) {
        launcher_model_set_solar_manual_step(m.get(), in);
        EXPECT_EQ(m->settings.solar_manual_step, out) << in;
    }
    launcher_model_set_solar_source(m.get(), 7);
    EXPECT_EQ(m->settings.solar_source, 1);
    launcher_model_toggle_integer_scale(m.get());
    launcher_model_toggle_hdpack(m.get());
    launcher_model_toggle_msu1(m.get());
    EXPECT_EQ(m->settings.integer_scale + m->settings.hdpack + m->settings.msu1_enabled, 3);

    // Not offered: every value stays.
    auto plain = lms_model(&kSystemProfileGba, 1);
    plain->settings.solar_full_sun = 700;
    launcher_model_set_solar_zip(plain.get(), "90210");
    launcher_model_set_solar_full_sun(plain.get(), 5000);
    launcher_model_set_solar_source(plain.get(), 1);
    launcher_model_toggle_integer_scale(plain.get());
    launcher_model_toggle_hdpack(plain.get());
    launcher_model_toggle_msu1(plain.get());
    launcher_model_toggle_virtual_stylus(plain.get());
    EXPECT_STREQ(plain->settings.solar_zip, "");
    EXPECT_EQ(plain->settings.solar_full_sun, 700);
    EXPECT_EQ(plain->settings.solar_source + plain->settings.integer_scale + plain->settings.hdpack +
                  plain->settings.msu1_enabled + plain->settings.virtual_stylus,
              0);
    EXPECT_FALSE(launcher_model_virtual_stylus_enabled(plain.get()));

    plain->virtual_stylus_offered = 1;
    EXPECT_TRUE(launcher_model_virtual_stylus_enabled(plain.get()));  // 0 counts as on
    launcher_model_toggle_virtual_stylus(plain.get());
    EXPECT_EQ(plain->settings.virtual_stylus, -1);
    launcher_model_toggle_virtual_stylus(plain.get());
    EXPECT_EQ(plain->settings.virtual_stylus, 1);

    EXPECT_STREQ(launcher_model_audio_device_label(plain.get()), "(system default)");
    launcher_model_set_audio_device(plain.get(), "USB Headset");
    EXPECT_STREQ(launcher_model_audio_device_label(plain.get()), "USB Headset");
    const std::string long_name(200, 'd');
    launcher_model_set_audio_device(plain.get(), long_name.c_str());
    EXPECT_EQ(std::string(plain->settings.audio_device), long_name.substr(0, 127));
}

TEST(LauncherMediaSettings, RelayTextsAndTheRoomSize) {
    auto m = lms_model(&kSystemProfileGba, 1);
    struct Case {
        const char* code;
        int guest;
        const char* starts;  // null: no text
    } const cases[] = {
        {"relay_unavailable", 1, "Couldn't start through the host. A guest has no connection to you yet."},
        {"relay_unavailable", 0, "Couldn't start through the host. A guest can't reach your port,"},
        {"ice_not_connected", 1, "Couldn't start: not every player has a connection to the host yet."},
        {"host_relay_unproven", 0, "Couldn't start through the host: a guest hasn't proven it can reach you."},
        {"host_relay_spectators", 0, "A match carried by the host can't include spectators."},
        {"relay_down", 1, nullptr},
        {"", 0, nullptr},
        {nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        const char* text = launcher_model_relay_error_text(m.get(), c.code, c.guest);
        if (c.starts == nullptr) {
            EXPECT_EQ(text, nullptr) << (c.code ? c.code : "(null)");
        } else {
            ASSERT_NE(text, nullptr) << c.code;
            EXPECT_EQ(std::string(text).rfind(c.starts, 0), 0u) << c.code << ": " << text;
        }
    }
    for (const auto& [players, room] : {std::pair{1, 2}, std::pair{4, 4}, std::pair{8, 8}, std::pair{12, 8}}) {
        m->players = players;
        EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 1), room) << players;
    }
    EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);

    // With netplay on, the client's answer for the player count, capped at 8;
    // an answer below 2 leaves the model's own count.
    RecompLauncherCNetplayCallbacks table{};
    static int s_asked_players = 0;
    static int s_room_answer = 0;
    table.room_max_players = [](void*, int players) {
        s_asked_players = players;
        return s_room_answer;
    };
    m->netplay = &table;
    m->players = 4;
    for (const auto& [enabled, answer, room] :
         {std::tuple{1, 6, 6}, std::tuple{1, 12, 8}, std::tuple{1, 1, 4}, std::tuple{0, 6, 4}}) {
        m->netplay_enabled = static_cast<uint8_t>(enabled);
        s_room_answer = answer;
        s_asked_players = 0;
        EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 0), room) << enabled << " " << answer;
        EXPECT_EQ(s_asked_players, enabled != 0 ? 4 : 0);
    }
    m->netplay = nullptr;
    m->netplay_enabled = 0;
}

// ---- Battery save ------------------------------------------------------------

// A game image and its save beside it, named by the pre-boot's callback.
class LauncherMediaSave : public ::testing::Test {
protected:
    void SetUp() override {
        model = lms_model(&kSystemProfileGba, 1);
        rom = dir.file("game.gba");
        save = dir.file("game.sav");
        std::snprintf(model->rom_path, sizeof model->rom_path, "%s", rom.c_str());
        context.options = &options;
        model->save_path_fn = korvane_seam::native_save_path;
        model->save_path_user = &context;
        model->save_offered = 1;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir.path())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    kvtest::TempDir dir;
    korvane::RunOptions options;
    korvane_seam::SavePathContext context;
    std::unique_ptr<LauncherModel> model;
    std::string rom;
    std::string save;
    const std::vector<u8> old_save{1, 2, 3, 4};
    const std::vector<u8> new_save{9, 8, 7};
};

TEST_F(LauncherMediaSave, ThePathComesFromTheCallbackElseTheConfiguration) {
    EXPECT_EQ(launcher_model_native_save_path(model.get()), save);
    model->save_path_fn = nullptr;
    model->save_path = "saves/sunvault_us.sav";
    EXPECT_STREQ(launcher_model_native_save_path(model.get()), "saves/sunvault_us.sav");
    model->save_path = nullptr;
    EXPECT_EQ(launcher_model_native_save_path(model.get()), nullptr);
    EXPECT_EQ(launcher_model_native_save_path(nullptr), nullptr);
}

TEST_F(LauncherMediaSave, SizeOfTheSaveFile) {
    kvtest::write_bytes(save, old_save);
    const std::string folder = dir.file("folder.sav");
    fs::create_directory(folder);
    const std::string not_utf8 = dir.file("g\xff.sav");
    kvtest::write_bytes(not_utf8, old_save);
    const std::pair<const char*, int> cases[] = {
        {save.c_str(), 4}, {"", -1}, {nullptr, -1}, {"/no/such/file.sav", -1},
        {folder.c_str(), -1}, {not_utf8.c_str(), -1},
    };
    for (const auto& [path, size] : cases) EXPECT_EQ(launcher_native_save_size(path), size) << (path ? path : "(null)");
}

TEST_F(LauncherMediaSave, ImportReplacesTheSaveAndKeepsTheOldOneAsBackup) {
    const std::string source = dir.file("download.sav");
    kvtest::write_bytes(save, old_save);
    kvtest::write_bytes(source, new_save);
    EXPECT_TRUE(launcher_model_import_sram(model.get(), source.c_str()));
    EXPECT_EQ(kvtest::read_bytes(save), new_save);
    EXPECT_EQ(kvtest::read_bytes(save + ".bak"), old_save);
    EXPECT_EQ(kvtest::read_bytes(source), new_save);
    EXPECT_EQ(names(), (std::vector<std::string>{"download.sav", "game.sav", "game.sav.bak"}));

    // Onto itself: nothing to do, no new backup.
    fs::remove(save + ".bak");
    EXPECT_TRUE(launcher_model_import_sram(model.get(), save.c_str()));
    EXPECT_EQ(kvtest::read_bytes(save), new_save);
    EXPECT_FALSE(kvtest::file_exists(save + ".bak"));
    EXPECT_STREQ(model->status_text, "");
}

TEST_F(LauncherMediaSave, AFailedImportLeavesTheSaveAndSaysSo) {
    const std::string source = dir.file("download.sav");
    kvtest::write_bytes(source, new_save);
    struct Case {
        const char* name;
        bool save_is_folder;   // a folder stands where the save should be
        bool backup_is_folder; // the old save cannot be kept
        bool missing_source;
    } const cases[] = {
        {"a folder at the save", true, false, false},
        {"a folder at the backup", false, true, false},
        {"a missing source", false, false, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(save);
        fs::remove_all(save + ".bak");
        if (c.save_is_folder) {
            fs::create_directory(save);
        } else {
            kvtest::write_bytes(save, old_save);
        }
        if (c.backup_is_folder) fs::create_directory(save + ".bak");
        const std::string from = c.missing_source ? dir.file("gone.sav") : source;
        model->status_text[0] = '\0';
        EXPECT_FALSE(launcher_model_import_sram(model.get(), from.c_str())) << c.name;
        EXPECT_STREQ(model->status_text, "The save could not be imported.") << c.name;
        if (c.save_is_folder) {
            EXPECT_TRUE(fs::is_directory(save)) << c.name;
        } else {
            EXPECT_EQ(kvtest::read_bytes(save), old_save) << c.name;
        }
        for (const std::string& name : names()) EXPECT_EQ(name.find(".import"), std::string::npos) << c.name;
    }
    // Without a save path there is nowhere to import to.
    model->save_path_fn = nullptr;
    EXPECT_FALSE(launcher_model_import_sram(model.get(), source.c_str()));
}

// A save path in folders that do not exist yet (a fresh install's "saves"):
// the import makes them; a source it cannot take makes none, and a folder
// that cannot be made fails the import.
TEST_F(LauncherMediaSave, ImportMakesTheSaveFoldersOnlyForAReadableSource) {
    const std::string source = dir.file("download.sav");
    kvtest::write_bytes(source, new_save);
    fs::create_directory(dir.file("picked_folder.sav"));
    kvtest::write_text(dir.file("blocker"), "a file where a folder should be");
    model->save_path_fn = nullptr;
    struct Case {
        const char* name;
        std::string target;
        std::string from;
        bool ok;
        std::string made;  // the folder that exists afterwards, or none
    } const cases[] = {
        {"missing folders are made", dir.file("saves/deep/game.sav"), source, true, dir.file("saves/deep")},
        {"a missing source", dir.file("gone/game.sav"), dir.file("nothing.sav"), false, ""},
        {"a folder picked as the save", dir.file("gone/game.sav"), dir.file("picked_folder.sav"), false, ""},
        {"a file in the folder's place", dir.file("blocker/sub/game.sav"), source, false, ""},
    };
    for (const Case& c : cases) {
        model->save_path = c.target.c_str();
        model->status_text[0] = '\0';
        EXPECT_EQ(launcher_model_import_sram(model.get(), c.from.c_str()), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(kvtest::read_bytes(c.target), new_save) << c.name;
            EXPECT_TRUE(fs::is_directory(c.made)) << c.name;
            EXPECT_STREQ(model->status_text, "") << c.name;
        } else {
            EXPECT_STREQ(model->status_text, "The save could not be imported.") << c.name;
            EXPECT_FALSE(fs::exists(dir.file("gone"))) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_regular_file(dir.file("blocker")));
    model->save_path = nullptr;
}

TEST_F(LauncherMediaSave, ClearingKeepsOnlyTheBackupAndAMissingSaveIsNoBackup) {
    EXPECT_TRUE(launcher_model_clear_sram(model.get()));
    EXPECT_EQ(names(), std::vector<std::string>{});

    kvtest::write_bytes(save + ".bak", new_save);  // an older backup is replaced
    kvtest::write_bytes(save, old_save);
    EXPECT_TRUE(launcher_model_clear_sram(model.get()));
    EXPECT_EQ(names(), std::vector<std::string>{"game.sav.bak"});
    EXPECT_EQ(kvtest::read_bytes(save + ".bak"), old_save);

    // A backup that cannot be written keeps the save.
    fs::remove(save + ".bak");
    fs::create_directory(save + ".bak");
    kvtest::write_bytes(save, old_save);
    EXPECT_FALSE(launcher_model_clear_sram(model.get()));
    EXPECT_EQ(kvtest::read_bytes(save), old_save);
    EXPECT_STREQ(model->status_text, "The save could not be cleared.");

    // A save path whose backup name would not fit.
    context.override_path = dir.file(std::string(600, 's'));
    EXPECT_FALSE(launcher_model_clear_sram(model.get()));
}

}  // namespace
