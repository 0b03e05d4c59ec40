// The game card's sizing rules and its drawing in a headless frame over a
// model on the GBA profile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "launcher/core/launcher_file_picker.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "src/platform/dialogs.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

TEST(GameCardSizing, PictureHeightFromTheWindowTheReserveAndTheNote) {
    struct Case {
        float visible_h, pad_y, reserve, note_h, want;
    };
    const Case cases[] = {
        {880, 8, 198, 0, 368},        // a tall window: the cap
        {500, 8, 198, 0, 286},        // what the reserve leaves
        {500, 8, 198, 20, 226},       // a note: its height and 40 more
        {310, 8, 198, 0, 96},         // exactly the floor still draws
        {309, 8, 198, 0, 0},          // below it: no picture
        {350, 8, 198, 1, 0},          // a one-pixel note pushes it under
        {0, 8, 198, 0, 0},            // no window height yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visible_h << " " << c.reserve << " " << c.note_h);
        EXPECT_FLOAT_EQ(game_card_picture_h(c.visible_h, c.pad_y, c.reserve, c.note_h), c.want);
    }
}

TEST(GameCardSizing, BoxArtAndFittedPictureSizes) {
    struct Case {
        LauncherTexture t;
        float a, b;  // hero: max_h, avail_w; fit: max_w, max_h
        ImVec2 hero, fit;
    };
    const Case cases[] = {
        // A portrait box narrower than the card: full height.
        {{1, 200, 300}, 300, 400, {200, 300}, {266.6667f, 400}},
        // A wide picture: narrowed to the width, shorter.
        {{1, 800, 200}, 300, 400, {400, 100}, {300, 75}},
        // No texture, or one without a size: the drawn cartridge, and the
        // empty item of the whole box.
        {{0, 200, 300}, 300, 400, {216, 300}, {300, 400}},
        {{7, 0, 300}, 300, 100, {100, 300}, {300, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t.id << " " << c.t.width << "x" << c.t.height);
        const ImVec2 hero = hero_boxart_size(c.t, c.a, c.b);
        EXPECT_NEAR(hero.x, c.hero.x, 1e-3);
        EXPECT_NEAR(hero.y, c.hero.y, 1e-3);
        const ImVec2 fit = image_fit_size(c.t, c.a, c.b);
        EXPECT_NEAR(fit.x, c.fit.x, 1e-3);
        EXPECT_NEAR(fit.y, c.fit.y, 1e-3);
    }
}

TEST(GameCardSizing, ReserveGrowsWithWhatTheLowerPartShows) {
    kvtest::LauncherUi ui(1100, 880);
    LauncherModel& m = *ui.model;
    m.bios_required = 0;
    m.disc_index = -1;
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("PATH", "/nonexistent", 1);  // no desktop dialog: room for the built-in button
    g_native_picker_failed = false;
    EXPECT_FLOAT_EQ(game_card_reserve(&m, 0).base, 198 + 84);
    m.save_offered = 1;
    EXPECT_FLOAT_EQ(game_card_reserve(&m, 0).base, 198 + 84 + 96);
    m.msu1_offer_visible = 1;
    EXPECT_FLOAT_EQ(game_card_reserve(&m, 25).base, 198 + 84 + 96 + 198 + 25);
    setenv("PATH", saved_path.c_str(), 1);
}

bool g_card_dialog_up = false;
std::string card_no_file(const korvane::platform::OpenFileRequest&) { return ""; }
void card_no_box(const std::string&, const std::string&, korvane::platform::MessageIcon) {}
bool card_dialog_available() { return g_card_dialog_up; }
const korvane::platform::Dialogs kCardDialogs{card_no_file, card_no_box, nullptr, nullptr, card_dialog_available};

// The card's content height in one headless frame of the dashboard.
float card_content_h(kvtest::LauncherUi& ui) {
    ui.frame();
    ui.frame();
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->ParentWindow != nullptr && w->WasActive && std::strstr(w->Name, "/game_") != nullptr)
            return w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
    }
    ADD_FAILURE() << "no game card";
    return 0.0f;
}

TEST(GameCard, BuiltInBrowseOnlyWithoutAWorkingDesktopDialog) {
    kvtest::LauncherUi ui(1100, 1000);
    ui.model->bios_required = 0;
    korvane::platform::set_dialogs(&kCardDialogs);
    struct Case {
        bool dialog, failed, builtin;
    };
    const Case cases[] = {
        {true, false, false},  // the desktop dialog alone
        {true, true, true},    // it failed once: the built-in browser too
        {false, false, true},  // no dialog program
    };
    g_card_dialog_up = true;
    g_native_picker_failed = false;
    const float plain = card_content_h(ui);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dialog << c.failed);
        g_card_dialog_up = c.dialog;
        g_native_picker_failed = c.failed;
        const float h = card_content_h(ui);
        // The message line and the 28-pixel button, and the reserve's 84.
        if (c.builtin)
            EXPECT_GT(h, plain + 28.0f + ImGui::GetTextLineHeight());
        else
            EXPECT_FLOAT_EQ(h, plain);
        EXPECT_FLOAT_EQ(game_card_reserve(ui.model.get(), 0).base, c.builtin ? 198 + 84 : 198);
    }
    g_native_picker_failed = false;
    korvane::platform::set_dialogs(nullptr);
}

// Covers as the gallery's stand-in loader sees them: each file holds its
// picture's size as "WxH"; anything else does not decode. Every texture the
// loader hands out and every one freed is counted.
struct CoverLedger {
    unsigned next_id = 1;
    std::vector<std::string> loaded;  // file names, in load order
    std::map<unsigned, int> live;     // texture id -> 1 while not freed
};
CoverLedger g_covers;

LauncherTexture* ledger_load(LauncherTexture* t, const char* path) {
    *t = LauncherTexture{};
    g_covers.loaded.push_back(std::filesystem::path(path).filename().string());
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return t;
    int w = 0, h = 0;
    const bool sized = std::fscanf(f, "%dx%d", &w, &h) == 2;
    std::fclose(f);
    if (!sized || w <= 0 || h <= 0) return t;
    *t = LauncherTexture{g_covers.next_id++, w, h};
    g_covers.live[t->id] = 1;
    return t;
}
void ledger_free(LauncherTexture* t) {
    g_covers.live.erase(t->id);
    t->id = 0;
}
const CoverTextures kLedger{ledger_load, ledger_free};

struct CoverFolder {
    kvtest::TempDir dir;
    void add(const std::string& key, const std::string& name, const std::string& content) {
        std::filesystem::create_directories(dir.path() + "/" + key);
        kvtest::write_text(dir.path() + "/" + key + "/" + name, content);
    }
};

std::vector<std::pair<int, int>> gallery_sizes(const ArtworkGallery& g) {
    std::vector<std::pair<int, int>> out;
    for (const LauncherTexture& t : g.textures) out.emplace_back(t.width, t.height);
    return out;
}

TEST(CoverGallery, ScansOnlyWhenTheSerialChanges) {
    g_covers = CoverLedger{};
    CoverFolder covers;
    covers.add("SLUS-00001", "front.png", "200x300");
    covers.add("SLUS-00001", "back.png", "300x200");
    covers.add("SLUS-00002", "disc.jpg", "64x64");
    ArtworkGallery g;

    // No serial: never scans, whatever the folder holds.
    EXPECT_FALSE(artwork_gallery_refresh(g, "", covers.dir.path(), kLedger));
    EXPECT_TRUE(g_covers.loaded.empty());

    EXPECT_TRUE(artwork_gallery_refresh(g, "SLUS-00001", covers.dir.path(), kLedger));
    EXPECT_EQ(g_covers.loaded, (std::vector<std::string>{"front.png", "back.png"}));
    EXPECT_EQ(gallery_sizes(g), (std::vector<std::pair<int, int>>{{200, 300}, {300, 200}}));
    g.index = 1;
    g.open = true;

    // The same serial again: nothing read, the cover on show kept.
    EXPECT_FALSE(artwork_gallery_refresh(g, "SLUS-00001", covers.dir.path(), kLedger));
    EXPECT_EQ(g_covers.loaded.size(), 2u);
    EXPECT_EQ(g.index, 1u);
    EXPECT_TRUE(g.open);

    // Another disc: the old textures freed, the index and popup reset.
    EXPECT_TRUE(artwork_gallery_refresh(g, "SLUS-00002", covers.dir.path(), kLedger));
    EXPECT_EQ(g_covers.loaded.back(), "disc.jpg");
    EXPECT_EQ(g_covers.live.size(), 1u);
    EXPECT_EQ(g.index, 0u);
    EXPECT_FALSE(g.open);

    // Back to no serial: a change too, to an empty gallery.
    EXPECT_TRUE(artwork_gallery_refresh(g, "", covers.dir.path(), kLedger));
    EXPECT_TRUE(g.textures.empty());
    EXPECT_TRUE(g_covers.live.empty());

    artwork_gallery_release(g, kLedger);
    EXPECT_TRUE(g.key.empty());
}

TEST(CoverGallery, KeepsWhatLoadsWithinThePixelBudget) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name (in rank order), content
        std::vector<std::pair<int, int>> kept;
    };
    const Case cases[] = {
        {"exactly the budget, then one pixel over",
         {{"front.png", "4096x4096"}, {"back.png", "4096x4096"}, {"disc.png", "1x1"}},
         {{4096, 4096}, {4096, 4096}}},
        {"a cover over the budget is skipped, a later one that fits kept",
         {{"front.png", "4096x4096"}, {"back.png", "4096x4097"}, {"disc.png", "8x8"}},
         {{4096, 4096}, {8, 8}}},
        {"damaged, empty and wrong-kind files load nothing",
         {{"front.png", "not a picture"}, {"back.tga", ""}, {"disc.jpg", "0x10"}, {"x.png", "5x6"}},
         {{5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_covers = CoverLedger{};
        CoverFolder covers;
        for (const auto& [name, content] : c.files) covers.add("SCES-1", name, content);
        ArtworkGallery g;
        artwork_gallery_refresh(g, "SCES-1", covers.dir.path(), kLedger);
        EXPECT_EQ(gallery_sizes(g), c.kept);
        EXPECT_EQ(g_covers.live.size(), c.kept.size()) << "a cover left out is freed at once";
        artwork_gallery_release(g, kLedger);
        EXPECT_TRUE(g_covers.live.empty());
    }
}

TEST(CoverGallery, NamesThatAreNotUtf8AreSkipped) {
    g_covers = CoverLedger{};
    CoverFolder covers;
    covers.add("SLES-2", "front\xff.png", "10x10");
    covers.add("SLES-2", "back.png", "20x20");
    ArtworkGallery g;
    artwork_gallery_refresh(g, "SLES-2", covers.dir.path(), kLedger);
    EXPECT_EQ(g_covers.loaded, (std::vector<std::string>{"back.png"}));
    artwork_gallery_release(g, kLedger);

    // A folder whose own name is not UTF-8 is not scanned at all.
    const std::string odd = covers.dir.path() + "/art\xfe";
    std::filesystem::create_directories(odd + "/SLES-2");
    kvtest::write_text(odd + "/SLES-2/front.png", "10x10");
    g_covers = CoverLedger{};
    EXPECT_TRUE(artwork_gallery_refresh(g, "SLES-2", odd, kLedger));
    EXPECT_TRUE(g_covers.loaded.empty());
    artwork_gallery_release(g, kLedger);
}

TEST(CoverGallery, FolderIsTheProgramFolderUnlessTheHostNamesOne) {
    LauncherModel m{};
    launcher_set_program_dir("/opt/sunvault/");
    EXPECT_EQ(artwork_base_folder(&m), std::filesystem::path("/opt/sunvault/artwork"));
    m.artwork_dir = "/media/disc/./covers/";
    EXPECT_EQ(artwork_base_folder(&m), std::filesystem::path("/opt/sunvault/artwork")) << "only with preselected media";
    m.rom_preselected = 1;
    EXPECT_EQ(artwork_base_folder(&m), std::filesystem::path("/media/disc/covers/artwork"));
    m.artwork_dir = "";
    EXPECT_EQ(artwork_base_folder(&m), std::filesystem::path("/opt/sunvault/artwork"));
    launcher_set_program_dir(nullptr);
}

// The text the disc verdict block draws in one headless frame, as Dear
// ImGui logs it.
std::string disc_verdict_text(kvtest::LauncherUi& ui) {
    std::string text;
    ui.imgui.frame([&] {
        ImGui::Begin("verdict probe");
        ImGui::LogToBuffer();
        draw_verdict_block(ui.model.get(), ui.theme, 360.0f);
        text = GImGui->LogBuffer.c_str();
        ImGui::End();
    });
    return text;
}

TEST(DiscCard, HeadlineAndChecklistFollowTheDiscCheck) {
    kvtest::LauncherUi ui(1100, 1000);
    LauncherModel& m = *ui.model;
    m.profile = &kSystemProfilePsx;
    struct Case {
        bool chosen;
        int status;
        const char* serial;
        std::vector<std::string> shown, absent;
    };
    const Case cases[] = {
        {false, 0, "", {"No disc selected", "\xE2\x80\x94"}, {"Disc verified", "OK", "N/A"}},
        {true, 1, "SLUS-00001", {"Disc verified", "SLUS-00001", "NTSC-U", "OK", "N/A"}, {"Mismatch"}},
        {true, 2, "SLUS-00001", {"Disc verified (warnings)", "OK"}, {"Mismatch"}},
        {true, 3, "SLUS-00001", {"Disc verification failed", "Mismatch"}, {"Disc verified"}},
        {true, 0, "", {"Disc not recognized", "Mismatch"}, {"Disc verified"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chosen << " " << c.status);
        m.rom_selected = c.chosen ? 1 : 0;
        m.disc_info.status = c.status;
        std::snprintf(m.disc_info.serial, sizeof m.disc_info.serial, "%s", c.serial);
        std::snprintf(m.disc_info.region, sizeof m.disc_info.region, "%s", c.chosen ? "NTSC-U" : "");
        const std::string text = disc_verdict_text(ui);
        for (const std::string& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
        for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << " in\n" << text;
    }

    // The short checklist of a profile that asks for it.
    LauncherSystemProfile short_list = kSystemProfilePsx;
    short_list.short_disc_checklist = 1;
    m.profile = &short_list;
    m.rom_selected = 1;
    m.disc_info.status = 3;
    const std::string text = disc_verdict_text(ui);
    EXPECT_NE(text.find("DISC IMAGE"), std::string::npos) << text;
    EXPECT_EQ(text.find("SERIAL"), std::string::npos) << text;
}

// A host that takes SBI files; never asked here.
int refuse_sbi(const char*, const char*, char*, int, char*, int) { return 0; }

// The checklist's rows as "KEY=value" with "+" or "x" for a shown mark.
std::vector<std::string> row_texts(const LauncherModel& m) {
    std::vector<std::string> texts;
    for (const DiscChecklistRow& row : disc_checklist_rows(&m))
        texts.push_back(std::string(row.key) + "=" + row.value + (row.marked ? (row.good ? " +" : " x") : ""));
    return texts;
}

// A disc picked from a folder: the SBI row follows the file beside the image
// and whether the host takes one; a cue sheet adds the track row, and a track
// file it names that is not there turns the row's mark and shows the note.
TEST(DiscCard, ChecklistRowsFromTheFilesBesideTheChosenDisc) {
    kvtest::LauncherUi ui(1100, 1000);
    LauncherModel& m = *ui.model;
    m.profile = &kSystemProfilePsx;
    m.subtitle = "NTSC-U";  // the region of the disc nothing identifies
    const std::string two_tracks =
        "FILE \"Vault (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
        "FILE \"Vault (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    const struct Case {
        const char* name;
        std::string image;      // the file chosen
        std::string sheet;      // its text when it is a cue sheet
        std::vector<std::string> beside;  // other files in the folder
        bool host_takes_sbi;
        std::string sbi_row, tracks_row;  // "" for no track row
        const char* note;       // under the table, or nullptr
    } cases[] = {
        {"a cue sheet with its tracks and SBI", "Vault.cue", two_tracks,
         {"Vault (Track 1).bin", "Vault (Track 2).bin", "Vault.sbi"}, true, "SBI File=OK +", "Tracks=2 +", nullptr},
        {"an SBI in capitals, not asked for", "Vault.cue", two_tracks,
         {"Vault (Track 1).bin", "Vault (Track 2).bin", "Vault.SBI"}, false, "SBI File=OK +", "Tracks=2 +", nullptr},
        {"no SBI where the host takes one", "Vault.cue", two_tracks, {"Vault (Track 1).bin", "Vault (Track 2).bin"},
         true, "SBI File=Missing x", "Tracks=2 +", nullptr},
        {"no SBI and none taken", "Vault.cue", two_tracks, {"Vault (Track 1).bin", "Vault (Track 2).bin"}, false,
         "SBI File=N/A +", "Tracks=2 +", nullptr},
        {"a track file missing", "Vault.cue", two_tracks, {"Vault (Track 1).bin"}, false, "SBI File=N/A +",
         "Tracks=2 x", "A track file of this cue sheet is missing: Vault (Track 2).bin"},
        {"a sheet without tracks", "Vault.cue", "REM nothing here\n", {}, false, "SBI File=N/A +",
         "Tracks=\xE2\x80\x94 x", "This cue sheet lists no tracks."},
        {"a single image has no track row", "Vault.bin", "", {"Vault.sbi"}, true, "SBI File=OK +", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        kvtest::write_text(dir.file(c.image), c.sheet.empty() ? std::string("disc") : c.sheet);
        for (const std::string& name : c.beside) kvtest::write_text(dir.file(name), "x");
        m.sbi_fn = c.host_takes_sbi ? refuse_sbi : nullptr;
        launcher_model_set_rom(&m, dir.file(c.image).c_str());

        std::vector<std::string> expected = {"Serial=SCUS-94900 +", "Region=NTSC-U +", "ISO header=OK +",
                                             c.sbi_row};
        if (!c.tracks_row.empty()) expected.push_back(c.tracks_row);
        EXPECT_EQ(row_texts(m), expected);
        const std::string text = disc_verdict_text(ui);
        if (c.note != nullptr) {
            EXPECT_NE(text.find(c.note), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("cue sheet"), std::string::npos) << text;
        }
    }

    // Without a disc every row is a dash without a mark, and no track row.
    launcher_model_set_rom(&m, nullptr);
    EXPECT_EQ(row_texts(m), (std::vector<std::string>{"Serial=\xE2\x80\x94", "Region=\xE2\x80\x94",
                                                      "ISO header=\xE2\x80\x94", "SBI File=\xE2\x80\x94"}));
}

}  // namespace
