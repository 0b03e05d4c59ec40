// The pickers: the desktop dialog's answers, the built-in browser's opening,
// pattern test, listing and confirm, the game-image and BIOS requests, and
// the cover artwork lookup.
#include "launcher/ui/file_picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "launcher/ui/launcher_artwork.h"
#include "src/platform/clock.h"
#include "src/platform/dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
namespace dialogs = korvane::platform;

namespace {

void picker_touch(const std::string& path, size_t size = 0) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// The desktop dialog's scripted answer: 1 picked, 0 cancelled, -1 failed
// (available when asked first, then not when the pick runs).
int g_fake_answer = 0;
int g_fake_available_calls = 0;
bool fake_available() { return g_fake_answer != -1 || g_fake_available_calls++ == 0; }
std::string fake_file(const dialogs::OpenFileRequest&) { return g_fake_answer == 1 ? "/tmp/chosen.gba" : ""; }
void fake_box(const std::string&, const std::string&, dialogs::MessageIcon) {}
const dialogs::Dialogs kFakeDialogs{fake_file, fake_box, fake_file, nullptr, fake_available};

struct PickerReset {
    PickerReset() {
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
    }
    ~PickerReset() {
        dialogs::set_dialogs(nullptr);
        g_picker = BuiltinPickerState{};
    }
};

struct EnvGuard {
    std::string name;
    EnvGuard(const char* n, const char* value) : name(n) {
        if (value) setenv(n, value, 1); else unsetenv(n);
    }
    ~EnvGuard() { unsetenv(name.c_str()); }
};

}  // namespace

TEST(FilePicker, DesktopAnswersReachTheCallableOrOpenTheBrowser) {
    struct Case {
        int answer;
        bool with_callable;
        int calls;
        bool got_path;
        bool browser_open;
    } cases[] = {
        {1, true, 1, true, false},   // picked
        {0, true, 1, false, false},  // a cancel still reports null
        {1, false, 0, false, false}, // no callable: dropped
        {-1, true, 0, false, true},  // failed: the browser takes over
    };
    for (const Case& c : cases) {
        PickerReset reset;
        g_fake_answer = c.answer;
        g_fake_available_calls = 0;
        dialogs::set_dialogs(&kFakeDialogs);
        int calls = 0;
        bool got_path = false;
        PickRequest request;
        request.patterns = {"*.gba"};
        if (c.with_callable) request.on_pick = [&](const char* p) { ++calls; got_path = p != nullptr; };
        ui_pick(nullptr, std::move(request));
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(got_path, c.got_path);
        EXPECT_EQ(g_picker.open, c.browser_open);
        EXPECT_EQ(g_native_picker_failed, c.answer == -1);
        if (c.browser_open) {
            EXPECT_TRUE(static_cast<bool>(g_picker.on_pick));
            builtin_picker_finish("/x.gba");
            EXPECT_EQ(calls, 1);
            EXPECT_TRUE(got_path);
        }
    }
}

TEST(FilePicker, ANewRequestCancelsTheUnfinishedOne) {
    PickerReset reset;
    std::vector<std::string> heard;
    PickRequest first;
    first.on_pick = [&](const char* p) { heard.push_back(p ? std::string("1:") + p : "1:null"); };
    open_builtin_picker(nullptr, std::move(first));
    PickRequest second;
    second.on_pick = [&](const char* p) { heard.push_back(p ? std::string("2:") + p : "2:null"); };
    open_builtin_picker(nullptr, std::move(second));
    EXPECT_TRUE(g_picker.open);
    builtin_picker_finish("/a");
    EXPECT_EQ(heard, (std::vector<std::string>{"1:null", "2:/a"}));
    EXPECT_FALSE(g_picker.open);
}

TEST(FilePicker, PatternsMatchNamesWithoutRegardToCase) {
    PickerReset reset;
    struct Case {
        std::vector<std::string> patterns;
        const char* name;
        bool match;
    } cases[] = {
        {{}, "anything.txt", true},
        {{"*.gba"}, "/d/GAME.GBA", true},
        {{"*.gba"}, "/d/game.gb", false},
        {{"*.tar.gz"}, "/d/a.TAR.gz", true},
        {{"*gba"}, "/d/xgba", true},
        {{"*"}, "/d/x", true},
        {{"*.*"}, "/d/noext", true},
        {{"?.gba"}, "/d/a.gba", false},
        {{"?.gba"}, "/d/?.GBA", true},
        {{"*.bin", "*.rom"}, "/d/bios.ROM", true},
        {{"*.longer.than.name"}, "/d/a", false},
    };
    for (const Case& c : cases) {
        g_picker.patterns = c.patterns;
        EXPECT_EQ(builtin_picker_matches(c.name), c.match) << c.name;
    }
}

TEST(FilePicker, TheBrowserStartsAtTheFirstUsablePlace) {
    kvtest::TempDir dir;
    const std::string rom = dir.file("game.gba");
    picker_touch(rom);
    fs::create_directories(dir.file("home"));
    fs::create_directories(dir.file("app"));
    LauncherModel model{};
    std::snprintf(model.rom_path, sizeof model.rom_path, "%s", rom.c_str());
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string start;
        bool with_model;
        std::string appimage;  // empty: unset
        std::string home;
        std::string folder;
        std::string selected;
    } cases[] = {
        {rom, false, "", "", dir.path(), rom},
        {dir.file("missing.gba"), true, "", "", dir.path(), rom},
        {"", false, dir.file("app") + "/Sunvault.AppImage", "", dir.file("app"), ""},
        {"", false, "/nonexistent-folder/x.AppImage", dir.file("home"), dir.file("home"), ""},
        {"", false, "", "", cwd, ""},
        {dir.file("home"), false, "", "", dir.file("home"), ""},
    };
    for (const Case& c : cases) {
        PickerReset reset;
        EnvGuard app("RECOMP_APPIMAGE_PATH", c.appimage.empty() ? nullptr : c.appimage.c_str());
        const char* old_home = std::getenv("HOME");
        const std::string saved_home = old_home ? old_home : "";
        if (!c.home.empty()) setenv("HOME", c.home.c_str(), 1); else unsetenv("HOME");
        PickRequest request;
        request.start_path = c.start;
        open_builtin_picker(c.with_model ? &model : nullptr, std::move(request));
        if (old_home) setenv("HOME", saved_home.c_str(), 1);
        EXPECT_STREQ(g_picker.folder, c.folder.c_str()) << c.start;
        EXPECT_STREQ(g_picker.selected, c.selected.c_str()) << c.start;
        EXPECT_STREQ(g_picker.title, "Select file");
        EXPECT_TRUE(g_picker.focus_file_field);
    }
}

TEST(FileBrowser, ListsFoldersFirstAndFilesByLowerCasedName) {
    PickerReset reset;
    kvtest::TempDir dir;
    fs::create_directories(dir.file("Zeta"));
    for (const char* name : {"alpha.gba", "B.TXT", "b", "skip.sav", "Mid.GBA"}) picker_touch(dir.file(name));
    fs::create_symlink(dir.file("Zeta"), dir.file("link_to_folder"));
    fs::create_symlink(dir.file("gone"), dir.file("dangling.gba"));
    const std::string bad = std::string("bad\xff") + ".gba";
    picker_touch(dir.file(bad));

    auto names = [&](int kind, std::vector<std::string> patterns) {
        g_picker.kind = kind;
        g_picker.patterns = std::move(patterns);
        std::vector<PickerEntry> entries;
        EXPECT_TRUE(builtin_picker_list(dir.path().c_str(), entries));
        std::vector<std::string> out;
        for (const PickerEntry& e : entries) out.push_back((e.is_dir ? "D:" : "") + e.name);
        return out;
    };
    EXPECT_EQ(names(pick_open_file, {}), (std::vector<std::string>{"D:link_to_folder", "D:Zeta", "alpha.gba",
                                                                    "b", "B.TXT", bad, "Mid.GBA", "skip.sav"}));
    EXPECT_EQ(names(pick_open_file, {"*.gba"}),
              (std::vector<std::string>{"D:link_to_folder", "D:Zeta", "alpha.gba", bad, "Mid.GBA"}));
    EXPECT_EQ(names(pick_folder, {}), (std::vector<std::string>{"D:link_to_folder", "D:Zeta"}));
    // The name keeps its bytes; only the label shown replaces them.
    EXPECT_EQ(builtin_picker_label(bad), "bad\xEF\xBF\xBD.gba");
    EXPECT_EQ(builtin_picker_label("caf\xC3\xA9"), "caf\xC3\xA9");
    // An overlong form and a surrogate are not UTF-8 either.
    EXPECT_EQ(builtin_picker_label("\xC0\xAF\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The wall clock ten seconds ahead: every folder the test makes has settled.
i64 picker_clock_ahead() { return korvane::platform::host_clocks().wall_unix_ns() + 10'000'000'000; }

// The listing is read again whenever what it shows may have changed: an entry
// added or removed, another kind or pattern, a link's target; a folder
// changed just before its reading is not kept at all.
TEST(FileBrowser, ListingFollowsEveryChangeOfTheFolder) {
    PickerReset reset;
    const korvane::platform::Clocks& host = korvane::platform::host_clocks();
    const korvane::platform::Clocks ahead{host.steady_ns, picker_clock_ahead, host.sleep_ns, host.yield};
    korvane::platform::set_clocks(&ahead);
    kvtest::TempDir dir, elsewhere;
    fs::create_directories(dir.file("sub"));
    picker_touch(dir.file("a.gba"));
    picker_touch(dir.file("b.txt"));
    const auto names = [&](int kind, std::vector<std::string> patterns) {
        g_picker.kind = kind;
        g_picker.patterns = std::move(patterns);
        std::vector<PickerEntry> entries;
        EXPECT_TRUE(builtin_picker_list(dir.path().c_str(), entries));
        std::string out;
        for (const PickerEntry& e : entries) out += (e.is_dir ? "D:" : "") + e.name + " ";
        return out;
    };
    EXPECT_EQ(names(pick_open_file, {"*.gba"}), "D:sub a.gba ");
    EXPECT_EQ(names(pick_open_file, {"*.gba"}), "D:sub a.gba ");
    picker_touch(dir.file("c.GBA"));
    EXPECT_EQ(names(pick_open_file, {"*.gba"}), "D:sub a.gba c.GBA ");
    fs::rename(dir.file("a.gba"), dir.file("z.gba"));
    EXPECT_EQ(names(pick_open_file, {"*.gba"}), "D:sub c.GBA z.gba ");
    EXPECT_EQ(names(pick_open_file, {"*.txt"}), "D:sub b.txt ");
    EXPECT_EQ(names(pick_folder, {"*.txt"}), "D:sub ");
    fs::remove(dir.file("sub"));
    EXPECT_EQ(names(pick_folder, {"*.txt"}), "");

    // A link's target changes without its folder knowing.
    fs::create_directories(elsewhere.file("target"));
    fs::create_symlink(elsewhere.file("target"), dir.file("x.gba"));
    EXPECT_EQ(names(pick_open_file, {"*.gba"}), "D:x.gba c.GBA z.gba ");
    fs::remove(elsewhere.file("target"));
    picker_touch(elsewhere.file("target"));
    EXPECT_EQ(names(pick_open_file, {"*.gba"}), "c.GBA x.gba z.gba ");

    // With the real clock the folder has only just changed: read every time.
    korvane::platform::set_clocks(nullptr);
    fs::remove(dir.file("x.gba"));
    EXPECT_EQ(names(pick_open_file, {"*.gba"}), "c.GBA z.gba ");
    EXPECT_FALSE(g_picker.listing.valid);
}

TEST(FileBrowser, FolderErrorsAndAnUnreadableFolder) {
    PickerReset reset;
    kvtest::TempDir dir;
    picker_touch(dir.file("plain"));
    std::vector<PickerEntry> entries;
    EXPECT_FALSE(builtin_picker_list(dir.file("missing").c_str(), entries));
    EXPECT_FALSE(builtin_picker_list(dir.file("plain").c_str(), entries));
    EXPECT_TRUE(builtin_picker_lists_empty(std::make_error_code(std::errc::permission_denied)));
    EXPECT_FALSE(builtin_picker_lists_empty(std::make_error_code(std::errc::no_such_file_or_directory)));

    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", dir.file("missing").c_str());
    builtin_picker_folder_entered();
    EXPECT_STREQ(g_picker.error, "That folder does not exist or cannot be opened.");
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", dir.path().c_str());
    builtin_picker_folder_entered();
    EXPECT_STREQ(g_picker.error, "");
}

TEST(FileBrowser, ConfirmByKind) {
    kvtest::TempDir dir;
    picker_touch(dir.file("exists.sav"));
    picker_touch(dir.file("notes.txt"));
    picker_touch(dir.file("game.GBA"));
    fs::create_directories(dir.file("sub"));
    struct Case {
        int kind;
        std::string folder, selected;
        std::string label;
        bool armed;
        const char* result;  // null: no result
        std::string error;
    } cases[] = {
        {pick_folder, dir.path(), "", "", false, "F", ""},
        {pick_folder, dir.file("nope"), "", "", false, nullptr, "Open an existing folder first."},
        {pick_save_file, dir.path(), "new.sav", "", false, "F/new.sav", ""},
        {pick_save_file, dir.file("nope"), dir.file("sub") + "/new.sav", "", false, "S", ""},
        {pick_save_file, dir.path(), "", "", false, nullptr, "Type a file name to save as."},
        {pick_save_file, dir.path(), "sub/", "", false, nullptr, "Type a file name to save as."},
        {pick_save_file, dir.path(), "nope/x.sav", "", false, nullptr, "That folder does not exist."},
        {pick_save_file, dir.path(), "exists.sav", "", false, nullptr,
         "That file already exists. Press Overwrite to replace it."},
        {pick_save_file, dir.path(), "exists.sav", "", true, "F/exists.sav", ""},
        {pick_open_file, dir.path(), dir.file("game.GBA"), "", false, "S", ""},
        {pick_open_file, dir.path(), dir.file("notes.txt"), "GBA ROM", false, nullptr,
         "Select an existing file matching: GBA ROM"},
        {pick_open_file, dir.path(), dir.file("notes.txt"), "", false, nullptr,
         "Select an existing file of the right type."},
        {pick_open_file, dir.path(), dir.file("sub"), "", false, nullptr,
         "Select an existing file of the right type."},
    };
    for (const Case& c : cases) {
        PickerReset reset;
        std::string got = "(none)";
        PickRequest request;
        request.kind = c.kind;
        request.patterns = {"*.gba"};
        request.filter_label = c.label;
        request.on_pick = [&](const char* p) { got = p ? p : "(null)"; };
        open_builtin_picker(nullptr, std::move(request));
        std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", c.folder.c_str());
        std::snprintf(g_picker.selected, sizeof g_picker.selected, "%s", c.selected.c_str());
        g_picker.overwrite_armed = c.armed;
        builtin_picker_confirm(false);
        std::string want = "(none)";
        if (c.result != nullptr) {
            const std::string r = c.result;
            want = r == "F" ? c.folder : r == "S" ? c.selected : c.folder + r.substr(1);
        }
        SCOPED_TRACE(c.selected);
        EXPECT_EQ(got, want);
        EXPECT_EQ(std::string(g_picker.error), c.error);
        EXPECT_EQ(g_picker.open, c.result == nullptr);
        if (c.error.rfind("That file already", 0) == 0) {
            EXPECT_TRUE(g_picker.overwrite_armed);
        }
    }
}

TEST(PickRequests, GameImageAndBiosRequests) {
    PickerReset reset;
    kvtest::TempDir dir;
    picker_touch(dir.file("hint.gba"));
    picker_touch(dir.file("chosen.gba"));
    LauncherModel model{};
    {
        EnvGuard hint("RECOMP_DISC_HINT", dir.file("hint.gba").c_str());
        const char* patterns[] = {"*.gba", nullptr, "*.agb"};
        PickRequest r = rom_pick_request(&model, "", patterns, 3, "GBA", true);
        EXPECT_EQ(r.title, "Select game file");
        EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.gba", "*.agb"}));
        EXPECT_EQ(r.start_path, dir.file("hint.gba"));
        EXPECT_TRUE(r.embedded);
        EXPECT_FALSE(static_cast<bool>(r.on_pick));
        std::snprintf(model.rom_path, sizeof model.rom_path, "%s", dir.file("chosen.gba").c_str());
        EXPECT_EQ(rom_pick_request(&model, "T", patterns, 1, nullptr, false).start_path, dir.file("chosen.gba"));
        model.rom_path[0] = '\0';
    }
    {
        EnvGuard hint("RECOMP_DISC_HINT", dir.path().c_str());
        EXPECT_EQ(rom_pick_request(&model, "", nullptr, 0, nullptr, false).start_path, "");
    }
    EnvGuard path("PATH", "/nonexistent");
    dialogs::set_dialogs_allowed(false);
    for (const char* title : {static_cast<const char*>(nullptr), ""}) {
        request_bios_picker(&model, title, false);
        EXPECT_STREQ(g_picker.title, "Select BIOS file");
        EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
        EXPECT_EQ(g_picker.filter_label, "BIOS image (.bin .rom)");
    }
    // A cancel leaves the verdicts as they were.
    model.bios_ok = 1;
    model.rom_selected = 0;
    builtin_picker_finish(nullptr);
    request_rom_picker(&model, "", nullptr, 0, nullptr, false);
    EXPECT_TRUE(g_picker.open);
    builtin_picker_finish(nullptr);
    EXPECT_EQ(model.bios_ok, 1);
    EXPECT_EQ(model.rom_selected, 0);
    EXPECT_EQ(model.rom_path[0], '\0');
    dialogs::set_dialogs_allowed(true);
}

TEST(Artwork, KeysAndRanking) {
    kvtest::TempDir dir;
    const std::string covers = dir.file("AGB-BRSV-01");
    fs::create_directories(covers);
    for (const char* name : {"z.png", "Back.TGA", "disc1.jpeg", "front_cover.jpg", "notes.txt"})
        picker_touch(covers + "/" + name);
    fs::create_symlink(covers + "/z.png", covers + "/front.png");
    {
        std::ofstream big(covers + "/huge_front.png", std::ios::binary);
        big.seekp(40 * 1024 * 1024);
        big.put('\0');
    }
    std::vector<std::string> names;
    for (const fs::path& p : launcher_artwork::scan(dir.path(), "AGB-BRSV-01")) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"front_cover.jpg", "Back.TGA", "disc1.jpeg", "z.png"}));
    for (const std::string& key : {std::string(".hidden"), std::string("a/b"), std::string("a\\b"), std::string(),
                                   std::string(65, 'A'), std::string("missing")})
        EXPECT_TRUE(launcher_artwork::scan(dir.path(), key).empty()) << key;
    EXPECT_EQ(launcher_artwork::rank("FrontBack.png"), 0);
    EXPECT_EQ(launcher_artwork::rank("/front/back.png"), 1);
}
