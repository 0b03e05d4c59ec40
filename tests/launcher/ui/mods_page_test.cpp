// The MODS page's packages view, its catalog diagnostics and the ROM PATCH
// block in a headless Dear ImGui frame, over a scripted mod provider; and
// the page's texts: the search, the author line, links, folder URLs.
//
// What a frame shows is read from Dear ImGui's text log, which records every
// text the frame renders, in order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_mod_text_path.h"
#include "launcher/core/launcher_rom_patch.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/mod_packages.h"
#include "launcher/ui/mod_page_text.h"
#include "src/platform/dialogs.h"
#include "src/platform/env.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

RecompLauncherCModPackage mods_package(const char* id, const char* name, const char* version,
                                       const char* author = "", const char* description = "") {
    RecompLauncherCModPackage p{};
    safe_copy(p.id, sizeof p.id, id);
    safe_copy(p.name, sizeof p.name, name);
    safe_copy(p.version, sizeof p.version, version);
    safe_copy(p.author, sizeof p.author, author);
    safe_copy(p.description, sizeof p.description, description);
    p.removable = 1;
    return p;
}

// A provider over a list of packages; every changing call answers `answer`
// and is recorded as "name id [arg]".
struct ModsFake {
    std::vector<RecompLauncherCModPackage> packages;
    std::vector<std::string> versions{"1.0.0"};  // of every package; the first is selected
    int answer = 1;
    const char* error = nullptr;
    std::vector<std::string> calls;
    RecompLauncherCModProvider table{};

    static ModsFake& of(void* user) { return *static_cast<ModsFake*>(user); }
    int record(const std::string& call) {
        calls.push_back(call);
        return answer;
    }

    explicit ModsFake(bool features = false) {
        table.user_data = this;
        table.package_count = [](void* u) { return static_cast<int>(of(u).packages.size()); };
        table.package_get = [](void* u, int i, RecompLauncherCModPackage* out) {
            const auto& list = of(u).packages;
            if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return 0;
            *out = list[static_cast<std::size_t>(i)];
            return 1;
        };
        table.version_count = [](void* u, const char*) { return static_cast<int>(of(u).versions.size()); };
        table.version_get = [](void* u, const char*, int i, RecompLauncherCModVersion* out) {
            const auto& list = of(u).versions;
            if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return 0;
            safe_copy(out->version, sizeof out->version, list[static_cast<std::size_t>(i)].c_str());
            out->selected = i == 0 ? 1 : 0;
            return 1;
        };
        table.install = [](void* u, const char* path) { return of(u).record(std::string("install ") + path); };
        table.remove = [](void* u, const char* id, const char* v) {
            return of(u).record(std::string("remove ") + id + " " + v);
        };
        table.enable = [](void* u, const char* id, int on) {
            return of(u).record(std::string("enable ") + id + " " + std::to_string(on));
        };
        table.select = [](void* u, const char* id, const char* v) {
            return of(u).record(std::string("select ") + id + " " + v);
        };
        table.error = [](void* u) { return of(u).error; };
        table.archive_extension = ".gbamod";
        table.archive_description = "GBA mod package";
        if (features) {
            table.feature_count = [](void*) { return 0; };
            table.feature_get = [](void*, int, RecompLauncherCModFeature*) { return 0; };
            table.feature_option_get = [](void*, const char*, const char*, int, RecompLauncherCModOption*) {
                return 0;
            };
            table.feature_enable = [](void*, const char*, const char*, int) { return 1; };
            table.feature_set_option = [](void*, const char*, const char*, const char*, const char*) { return 1; };
        }
    }
};

int g_mods_bios_checks = 0;
int mods_bios_verify(const char*, RecompLauncherCBiosVerify* out) {
    ++g_mods_bios_checks;
    out->ok = 1;
    return 1;
}

// The launcher's fixture with the page drawn alone in a window filling the
// display.
struct ModsProbe : kvtest::LauncherUi {
    ModsFake fake;
    std::function<void()> body;

    explicit ModsProbe(bool features = false) : kvtest::LauncherUi(1100, 700), fake(features) {
        launcher_i18n_set_language("en");
        model->mod_provider = &fake.table;
        model->bios_verify_fn = mods_bios_verify;
        g_mods_bios_checks = 0;
        body = [this] { draw_mod_packages(model.get(), &theme); };
        // Pickers open the built-in browser, whose request the test reads.
        korvane::platform::set_dialogs_allowed(false);
        g_picker = BuiltinPickerState{};
    }
    ~ModsProbe() {
        korvane::platform::set_dialogs_allowed(true);
        g_picker = BuiltinPickerState{};
    }
    void draw_window() {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("mods_probe", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
    }
    // One frame; the texts it rendered.
    std::string shown() {
        std::string text;
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("mods_probe", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::LogToBuffer();
            body();
            // Button captions leave a NUL in the buffer: read it whole.
            const ImGuiTextBuffer& log = GImGui->LogBuffer;
            for (int i = 0; i < log.size(); ++i) {
                if (log.Buf[i] != '\0') text += log.Buf[i];
            }
            ImGui::LogFinish();
            ImGui::End();
        });
        return text;
    }
    void click_at(ImVec2 at) {
        imgui.click([this] { draw_window(); }, at);
    }
};

std::size_t mods_count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ModsPageText, SearchFindsAnyFieldAsAPlainSubstringWithoutRegardToCase) {
    const RecompLauncherCModPackage p =
        mods_package("brindle.hd", "Texture pack", "2.0", "Ann Example", "Sharper tiles for the VAULT levels");
    struct Case {
        const char* query;
        bool found;
    } cases[] = {
        {"", true},           {"tex", true},  {"TEXTURE PACK", true}, {"brindle.hd", true}, {"ann ex", true},
        {"vault levels", true}, {"pack brindle", true},  // the fields joined by one blank
        {"pack  brindle", false}, {"tiles vault", false}, {"\xC3\x89t\xC3\xA9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_text_matches(c.query, p), c.found) << c.query;
    // Bytes above 0x7F are looked up, not turned into negative indices.
    const RecompLauncherCModPackage accented = mods_package("a", "\xC3\x89t\xC3\xA9", "1");
    EXPECT_TRUE(mod_text_matches("\xC3\x89t\xC3\xA9", accented));
    EXPECT_TRUE(mod_text_matches(nullptr, accented));
}

TEST(ModsPageText, OnlyWebLinksOpen) {
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.org/mods", true}, {"HTTP://example.org", true}, {"http://x", true},
        {"file:///usr/bin/xterm", false},   {"javascript:alert(1)", false}, {"steam://run/1", false},
        {"https://", false},                {"https:///path", false},       {"example.org", false},
        {"https://a b", false},             {"https://a\nb", false},        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_link_opens(c.url), c.opens) << c.url;
    EXPECT_FALSE(mod_link_opens(nullptr));
}

TEST(ModsPageText, AuthorLineSegments) {
    auto link = [](const char* name, const char* url) {
        RecompLauncherCModAuthorLink l{};
        safe_copy(l.name, sizeof l.name, name);
        safe_copy(l.url, sizeof l.url, url);
        return l;
    };
    struct Case {
        const char* what;
        const char* author;
        std::vector<RecompLauncherCModAuthorLink> links;
        std::vector<std::string> pieces;  // "[x]" a link, "x" text
    };
    const Case cases[] = {
        {"links listed in the other order", "Ann and Bob", {link("Bob", "https://b"), link("Ann", "https://a")},
         {"[Ann]", " and ", "[Bob]"}},
        {"no links", "Ann and Bob", {}, {"Ann and Bob"}},
        {"text around a link", "by Ann, 2024", {link("Ann", "https://a")}, {"by ", "[Ann]", ", 2024"}},
        {"a link without a URL is text", "Ann", {link("Ann", "")}, {"Ann"}},
        {"at one place the earlier link wins", "Annabel", {link("Ann", "https://a"), link("Annabel", "https://b")},
         {"[Ann]", "abel"}},
        {"a name twice", "Ann & Ann", {link("Ann", "https://a")}, {"[Ann]", " & ", "[Ann]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> pieces;
        for (const ModAuthorSegment& s : mod_author_segments(c.author, c.links.data(), int(c.links.size()))) {
            const std::string text(c.author + s.begin, s.length);
            pieces.push_back(s.link >= 0 ? "[" + text + "]" : text);
        }
        EXPECT_EQ(pieces, c.pieces);
    }
    EXPECT_TRUE(mod_author_segments("", nullptr, 0).empty());
}

TEST(ModsPageText, FolderUrls) {
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {
        {"/data/u/My Mods#1%", "file:///data/u/My%20Mods%231%25"},
        {"/home/u/Mods", "file:///home/u/Mods"},
        {"/a/./b/../c", "file:///a/c"},
        // A backslash is part of a name here, and "//" is the root.
        {"/mods/a\\b", "file:///mods/a%5Cb"},
        {"//home/u", "file:///home/u"},
        {"/m/\xC3\xA9t\xC3\xA9", "file:///m/%C3%A9t%C3%A9"},
        {"/x/a:b?c=d&e", "file:///x/a%3Ab%3Fc%3Dd%26e"},
        {"rel/dir", "file:///rel/dir"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;

    kvtest::TempDir dir;
    const std::string odd = dir.file("My Mods#1%");
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
    kvtest::write_text(dir.file("file.txt"), "x");
    std::string url = "stale", error = "stale";
    EXPECT_TRUE(launcher_directory_url(odd.c_str(), &url, &error));
    EXPECT_EQ(url, launcher_directory_path_url(odd));
    EXPECT_TRUE(url.size() > 10 && url.compare(url.size() - 16, 16, "My%20Mods%231%25") == 0) << url;
    EXPECT_EQ(error, "");
    struct Refused {
        std::optional<std::string> folder;
        const char* error;
    } refused[] = {
        {std::nullopt, "No folder selected."},
        {std::string(), "No folder selected."},
        {dir.file("missing"), "The selected folder does not exist."},
        {dir.file("file.txt"), "The selected folder does not exist."},
    };
    for (const Refused& r : refused) {
        url = "stale";
        EXPECT_FALSE(launcher_directory_url(r.folder ? r.folder->c_str() : nullptr, &url, &error));
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(url, "");
    }
}

TEST(ModsPageText, DiagnosticsHeaderAndWholeCharacters) {
    launcher_i18n_set_language("en");
    char header[128];
    mod_diagnostics_header(1, header, sizeof header);
    EXPECT_STREQ(header, "1 mod package could not be loaded");
    mod_diagnostics_header(3, header, sizeof header);
    EXPECT_STREQ(header, "3 mod packages could not be loaded");

    struct Case {
        const char* text;
        std::size_t whole;
    } cases[] = {
        {"abc", 3}, {"ab\xC3\xA9", 4}, {"ab\xC3", 2}, {"ab\xE2\x82", 2}, {"ab\xE2\x82\xAC", 5},
        {"ab\xF0\x9F\x98", 2}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_whole_chars(c.text), c.whole) << c.text;
}

TEST(ModsPackagesView, EmptyAndFilteredLists) {
    ModsProbe probe;
    // No packages: both panes say so.
    std::string text = probe.shown();
    EXPECT_TRUE(has(text, "Install .gbamod")) << text;
    EXPECT_TRUE(has(text, "No matching packages.")) << text;
    EXPECT_TRUE(has(text, "Install or select a package to configure it.")) << text;

    probe.fake.packages = {mods_package("a", "Alpha Tiles", "1.0.0"), mods_package("b", "Bravo Music", "2.1.0"),
                           mods_package("c", "Texture pack", "0.3.0")};
    probe.model->mod_package_index = 1;
    text = probe.shown();
    EXPECT_EQ(mods_count(text, "Alpha Tiles"), 1u);
    EXPECT_EQ(mods_count(text, "Bravo Music"), 2u) << "the row and the detail pane";
    EXPECT_TRUE(has(text, "1.0.0  [disabled]")) << text;

    // A search that finds nothing keeps the selected package's detail.
    safe_copy(probe.model->mod_search, sizeof probe.model->mod_search, "zzz");
    text = probe.shown();
    EXPECT_TRUE(has(text, "No matching packages.")) << text;
    EXPECT_EQ(mods_count(text, "Bravo Music"), 1u) << text;
    EXPECT_FALSE(has(text, "Install or select")) << text;

    // "tex" finds the texture pack only; a selection that no longer exists
    // falls back to the first listed package, even one the search hides.
    safe_copy(probe.model->mod_search, sizeof probe.model->mod_search, "tex");
    probe.model->mod_package_index = 7;
    text = probe.shown();
    EXPECT_EQ(probe.model->mod_package_index, 0);
    EXPECT_EQ(mods_count(text, "Texture pack"), 1u);
    EXPECT_EQ(mods_count(text, "Alpha Tiles"), 1u) << "the detail of the hidden first package";
    EXPECT_FALSE(has(text, "Bravo Music"));
}

TEST(ModsPackagesView, DetailPaneShowsManifestTextsAsTheyStand) {
    ModsProbe probe;
    RecompLauncherCModPackage p = mods_package("x", "100%s ##hidden %n", "1.2.3", "Ann and Bob", "Adds %d things.");
    safe_copy(p.license, sizeof p.license, "MIT %s");
    safe_copy(p.source_url, sizeof p.source_url, "https://example.org/x");
    p.needs_attention = 1;
    safe_copy(p.status, sizeof p.status, "Needs attention");
    // A name cut by the provider inside a character.
    safe_copy(p.author, sizeof p.author, "Ann and Bob \xE2\x82");
    p.author_link_count = 2;
    safe_copy(p.author_links[0].name, sizeof p.author_links[0].name, "Bob");
    safe_copy(p.author_links[0].url, sizeof p.author_links[0].url, "file:///usr/bin/xterm");
    safe_copy(p.author_links[1].name, sizeof p.author_links[1].name, "Ann");
    safe_copy(p.author_links[1].url, sizeof p.author_links[1].url, "https://ann.example");
    probe.fake.packages = {p};
    const std::string text = probe.shown();
    EXPECT_EQ(mods_count(text, "100%s ##hidden %n"), 2u) << text;
    EXPECT_TRUE(has(text, "Adds %d things.")) << text;
    EXPECT_TRUE(has(text, "License: MIT %s")) << text;
    EXPECT_TRUE(has(text, "Source:  Project page")) << text;
    EXPECT_TRUE(has(text, "by:  Ann  and  Bob")) << text;
    EXPECT_FALSE(has(text, "\xE2\x82")) << "the broken character is not drawn";
    EXPECT_TRUE(has(text, "Needs attention")) << text;
}

TEST(ModsPackagesView, ControlsFollowTheProvidersSlotsAndTheMode) {
    struct Case {
        const char* what;
        bool features;
        std::vector<std::string> versions;
        bool removable;
        bool enabled_box, version_combo, remove;
    };
    const Case cases[] = {
        {"one version", false, {"1.0.0"}, true, true, false, true},
        {"two versions", false, {"1.0.0", "0.9.0"}, true, true, true, true},
        {"not removable", false, {"1.0.0"}, false, true, false, false},
        {"feature mode", true, {"1.0.0", "0.9.0"}, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModsProbe probe(c.features);
        RecompLauncherCModPackage p = mods_package("x", "Pack", "1.0.0");
        p.removable = c.removable ? 1 : 0;
        probe.fake.packages = {p};
        probe.fake.versions = c.versions;
        const std::string text = probe.shown();
        EXPECT_EQ(has(text, "Enabled"), c.enabled_box) << text;
        EXPECT_EQ(has(text, "[disabled]"), !c.features) << text;
        // The combo previews the version: once more than the row and the title.
        EXPECT_EQ(mods_count(text, "1.0.0"), c.version_combo ? 3u : 2u) << text;
        EXPECT_EQ(has(text, "Remove"), c.remove) << text;
    }
}

TEST(ModsPackagesView, ChangesGoThroughTheProviderAndFailuresBecomeTheMessage) {
    ModsProbe probe;
    probe.fake.packages = {mods_package("a", "A", "1"), mods_package("b", "B", "1"), mods_package("c", "C", "1"),
                           mods_package("d", "D", "2")};
    LauncherModel* m = probe.model.get();
    const RecompLauncherCModPackage& d = probe.fake.packages[3];

    mod_package_enable(m, d, true);
    mod_package_select(m, d, "1");
    EXPECT_EQ(probe.fake.calls, (std::vector<std::string>{"enable d 1", "select d 1"}));
    EXPECT_STREQ(m->mod_status_text, "");
    EXPECT_EQ(g_mods_bios_checks, 2) << "the BIOS is checked again after each change";

    // Removal moves the selection up by one, never below 0.
    struct Removal {
        int index, after;
    } removals[] = {{3, 2}, {0, 0}};
    for (const Removal& r : removals) {
        m->mod_package_index = r.index;
        mod_package_remove(m, probe.fake.packages[static_cast<std::size_t>(r.index)]);
        EXPECT_EQ(m->mod_package_index, r.after);
    }

    // Failures: the provider's reason, or the page's own text without one.
    probe.fake.answer = 0;
    probe.fake.error = "Disable this package's features before removing it.";
    m->mod_package_index = 3;
    mod_package_remove(m, d);
    EXPECT_EQ(m->mod_package_index, 3) << "a failed removal keeps the selection";
    EXPECT_STREQ(m->mod_status_text, "Disable this package's features before removing it.");
    probe.fake.error = "";
    mod_package_enable(m, d, false);
    EXPECT_STREQ(m->mod_status_text, "The mod operation failed.");
    probe.fake.table.select = nullptr;
    probe.fake.error = "Unknown package version.";
    mod_package_select(m, d, "9");
    EXPECT_STREQ(m->mod_status_text, "Unknown package version.") << "a missing slot fails too";
    EXPECT_EQ(g_mods_bios_checks, 7);

    // The message is shown beside the search.
    EXPECT_TRUE(has(probe.shown(), "Unknown package version.")) << "shown";
}

// Remove asks first: Cancel closes the question, Remove removes the shown
// version and moves the selection up.
TEST(ModsPackagesView, RemoveAsksFirst) {
    ModsProbe probe;
    probe.fake.packages = {mods_package("a", "A", "1"), mods_package("b", "Bee", "2.0")};
    probe.model->mod_package_index = 1;
    probe.shown();
    const ImGuiWindow* detail = kvtest::drawn_window("##mod_package_detail");
    ASSERT_NE(detail, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Remove follows the Enabled checkbox on its line.
    const float remove_x = detail->Pos.x + style.WindowPadding.x + ImGui::GetFrameHeight() +
                           style.ItemInnerSpacing.x + ImGui::CalcTextSize("Enabled").x + style.ItemSpacing.x + 12.0f;
    const auto question = [] { return kvtest::drawn_window("Remove mod package?"); };
    const auto open_question = [&] {
        for (float y = detail->Pos.y; y < detail->Pos.y + 200.0f && question() == nullptr; y += 3.0f) {
            probe.click_at(ImVec2(remove_x, y));
        }
        return question();
    };
    const ImGuiWindow* modal = open_question();
    ASSERT_NE(modal, nullptr);
    // Popups keep their text out of the log: the question sizes the modal.
    probe.shown();
    EXPECT_NEAR(question()->ContentSize.x, ImGui::CalcTextSize("Remove Bee 2.0 from this installation?").x, 1.0f);
    const float last_line = modal->Pos.y + modal->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
    const float cancel_x = modal->Pos.x + style.WindowPadding.x + 55.0f;
    probe.click_at(ImVec2(cancel_x, last_line));
    probe.shown();
    EXPECT_EQ(question(), nullptr);
    EXPECT_TRUE(probe.fake.calls.empty());

    modal = open_question();
    ASSERT_NE(modal, nullptr);
    probe.click_at(ImVec2(cancel_x + 110.0f + style.ItemSpacing.x, last_line));
    probe.shown();
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(probe.fake.calls, std::vector<std::string>{"remove b 2.0"});
    EXPECT_EQ(probe.model->mod_package_index, 0);
}

TEST(ModsPackagesView, InstallGoesThroughThePicker) {
    ModsProbe probe;
    LauncherModel* m = probe.model.get();
    safe_copy(m->mod_status_text, sizeof m->mod_status_text, "an old message");

    mod_package_install(m);
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Install Mod Package");
    EXPECT_EQ(g_picker.patterns, std::vector<std::string>{"*.gbamod"});
    EXPECT_EQ(g_picker.filter_label, "GBA mod package");
    builtin_picker_finish(nullptr);
    EXPECT_TRUE(probe.fake.calls.empty()) << "a cancel installs nothing";
    EXPECT_STREQ(m->mod_status_text, "an old message");

    mod_package_install(m);
    builtin_picker_finish("/tmp/new.gbamod");
    EXPECT_EQ(probe.fake.calls, std::vector<std::string>{"install /tmp/new.gbamod"});
    EXPECT_STREQ(m->mod_status_text, "Package installed. Changes apply when you press PLAY.");

    probe.fake.answer = 0;
    probe.fake.error = "The archive holds no manifest.toml.";
    mod_package_install(m);
    builtin_picker_finish("/tmp/broken.gbamod");
    EXPECT_STREQ(m->mod_status_text, "The archive holds no manifest.toml.");
}

TEST(ModsPackagesView, NothingIsDrawnWhileAJobRunsOrWithoutTheListSlots) {
    ModsProbe probe;
    probe.fake.packages = {mods_package("a", "Alpha", "1")};
    probe.model->job_running = 1;
    EXPECT_EQ(probe.shown(), "");
    probe.model->job_running = 0;
    probe.fake.table.package_get = nullptr;
    EXPECT_EQ(probe.shown(), "");
    probe.model->mod_provider = nullptr;
    EXPECT_EQ(probe.shown(), "");
}

// A package's folder link opens the store's folder through the system's
// opener (a fake here); a folder that is gone is the page's message.
TEST(ModsPackagesView, FolderLinks) {
    kvtest::TempDir store;
    ASSERT_EQ(::mkdir(store.file("packages").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(store.file("packages/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(store.file("packages/a/1.0").c_str(), 0755), 0);
    kvtest::TempDir bin;
    kvtest::write_text(bin.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"${0%/*}/opened\"\n");
    ::chmod(bin.file("xdg-open").c_str(), 0755);
    const std::optional<std::string> saved_path = korvane::platform::env_get("PATH");
    korvane::platform::env_set("PATH", bin.path());

    ModsProbe probe;
    probe.model->mods_dir = store.path().c_str();
    probe.fake.packages = {mods_package("a", "Alpha", "1.0")};
    EXPECT_TRUE(has(probe.shown(), "Folder:  " + store.file("packages/a/1.0"))) << probe.shown();
    mod_open_store_folder(probe.model.get(), "a/1.0");
    EXPECT_EQ(kvtest::read_text(bin.file("opened")), launcher_directory_path_url(store.file("packages/a/1.0")) + "\n");
    EXPECT_STREQ(probe.model->mod_status_text, "");
    mod_open_store_folder(probe.model.get(), "a/2.0");
    EXPECT_STREQ(probe.model->mod_status_text, "Could not open folder: The selected folder does not exist.");

    // Without the store's place there is no link.
    probe.model->mods_dir = nullptr;
    EXPECT_FALSE(has(probe.shown(), "Folder: "));
    if (saved_path) korvane::platform::env_set("PATH", *saved_path);
}

// Package-level options, outside feature mode: grouped under one heading per
// run of a group ("General" for none), filtered by the search over label,
// description and group; failed fetches skipped.
TEST(ModsPackagesView, PackageOptionsAreGroupedAndSearched) {
    static const std::vector<std::pair<const char*, const char*>> kOptions = {
        {"Brightness", ""}, {"Contrast", ""}, {"Volume", "Sound"}, {"(fails)", "Sound"}, {"Echo", "Sound"},
        {"Speed", ""},
    };
    ModsProbe probe;
    RecompLauncherCModPackage p = mods_package("x", "Pack", "1.0");
    p.option_count = static_cast<int>(kOptions.size());
    probe.fake.packages = {p};
    probe.fake.table.option_get = [](void*, const char*, int i, RecompLauncherCModOption* out) {
        if (i < 0 || static_cast<std::size_t>(i) >= kOptions.size() || i == 3) return 0;
        safe_copy(out->id, sizeof out->id, kOptions[std::size_t(i)].first);
        safe_copy(out->label, sizeof out->label, kOptions[std::size_t(i)].first);
        safe_copy(out->group, sizeof out->group, kOptions[std::size_t(i)].second);
        safe_copy(out->description, sizeof out->description, i == 4 ? "Adds a bright echo" : "");
        out->type = RECOMP_MOD_OPTION_BOOL;
        safe_copy(out->value, sizeof out->value, "false");
        return 1;
    };
    std::string text = probe.shown();
    // General, Sound, then General again for the option after the Sound run.
    EXPECT_EQ(mods_count(text, "General"), 2u) << text;
    EXPECT_EQ(mods_count(text, "Sound"), 1u) << text;
    EXPECT_LT(text.find("Contrast"), text.find("Sound"));
    EXPECT_LT(text.find("Echo"), text.find("Speed"));
    EXPECT_FALSE(has(text, "(fails)"));

    // "bright" finds Brightness by its label and Echo by its description;
    // the package's own fields do not count here.
    safe_copy(probe.model->mod_search, sizeof probe.model->mod_search, "BRIGHT");
    text = probe.shown();
    EXPECT_TRUE(has(text, "Brightness")) << text;
    EXPECT_TRUE(has(text, "Echo")) << text;
    EXPECT_FALSE(has(text, "Contrast") || has(text, "Volume") || has(text, "Speed")) << text;
    safe_copy(probe.model->mod_search, sizeof probe.model->mod_search, "sound");
    text = probe.shown();
    EXPECT_TRUE(has(text, "Volume") && has(text, "Echo")) << "found by their group: " << text;
    EXPECT_FALSE(has(text, "Brightness")) << text;

    // In feature mode the package has no options of its own.
    ModsProbe features(true);
    features.fake.packages = {p};
    features.fake.table.option_get = probe.fake.table.option_get;
    EXPECT_FALSE(has(features.shown(), "Brightness"));
}

// The package's own options are drawn with the mod option controls and
// written through set_option with the package id: a toggle ticks only for
// "true", a typed number is snapped onto the step grid, and a choice shows
// the label that choice_get gives for the current value; a text option's
// file browser is the one registered for the package with no feature.
TEST(ModsPackagesView, PackageOptionsUseTheOptionControls) {
    ModsProbe probe;
    RecompLauncherCModPackage p = mods_package("x", "Pack", "1.0");
    p.option_count = 4;
    probe.fake.packages = {p};
    probe.fake.table.option_get = [](void*, const char*, int i, RecompLauncherCModOption* out) {
        static const char* const kIds[] = {"shiny", "volume", "speed", "pack"};
        static const int kTypes[] = {RECOMP_MOD_OPTION_BOOL, RECOMP_MOD_OPTION_INT, RECOMP_MOD_OPTION_CHOICE,
                                     RECOMP_MOD_OPTION_TEXT};
        if (i < 0 || i > 3) return 0;
        safe_copy(out->id, sizeof out->id, kIds[i]);
        safe_copy(out->label, sizeof out->label, kIds[i]);
        out->type = kTypes[i];
        safe_copy(out->value, sizeof out->value, i == 0 ? "1" : i == 1 ? "42" : "fast");
        out->max = 100;
        out->step = 5;
        out->choice_count = 1;
        return 1;
    };
    probe.fake.table.choice_get = [](void*, const char* package, const char* option, int i,
                                     RecompLauncherCModChoice* out) {
        if (std::strcmp(package, "x") != 0 || std::strcmp(option, "speed") != 0 || i != 0) return 0;
        safe_copy(out->value, sizeof out->value, "fast");
        safe_copy(out->label, sizeof out->label, "Quick");
        return 1;
    };
    probe.fake.table.set_option = [](void* u, const char* id, const char* option, const char* value) {
        return ModsFake::of(u).record(std::string("set ") + id + " " + option + " " + value);
    };
    EXPECT_TRUE(has(probe.shown(), "Quick"));
    EXPECT_FALSE(has(probe.shown(), "Browse"));
    RecompLauncherCModTextPath desc{};
    safe_copy(desc.filter_label, sizeof desc.filter_label, "Packs");
    ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(&probe.fake.table, "x", "vault", "pack", &desc));
    EXPECT_FALSE(has(probe.shown(), "Browse")) << "a feature's registration is not the package's";
    ASSERT_TRUE(recomp_launcher_register_mod_text_path_v1(&probe.fake.table, "x", nullptr, "pack", &desc));
    EXPECT_TRUE(has(probe.shown(), "Browse"));
    recomp_launcher_unregister_mod_text_paths(&probe.fake.table);
    ImGuiWindow* detail = kvtest::window_with("##mod_package_detail");
    ASSERT_NE(detail, nullptr);

    // Each control found by moving the pointer down the pane until it
    // hovers the control's id (option index, then option id, pushed).
    const auto id_of = [detail](int index, const char* option, const char* label) {
        ImGuiID seed = ImHashData(&index, sizeof index, detail->ID);
        seed = ImHashStr(option, 0, seed);
        return ImHashStr(label, 0, seed);
    };
    const auto find = [&](ImGuiID id, float x) -> ImVec2 {
        for (float y = detail->Pos.y; y < detail->Pos.y + detail->Size.y; y += 3.0f) {
            ImGui::GetIO().MousePos = ImVec2(x, y);
            probe.imgui.frame([&] { probe.draw_window(); });
            if (GImGui->HoveredId == id) return ImVec2(x, y);
        }
        return ImVec2(-1.0f, -1.0f);
    };
    const float left = detail->Pos.x + ImGui::GetStyle().WindowPadding.x;
    const ImVec2 toggle = find(id_of(0, "shiny", "##toggle"), left + 8.0f);
    ASSERT_GE(toggle.y, 0.0f);
    probe.click_at(toggle);
    const ImVec2 field = find(id_of(1, "volume", "##integer"), left + 280.0f);
    ASSERT_GE(field.y, 0.0f);
    probe.click_at(field);
    ImGui::GetIO().AddInputCharactersUTF8("43");
    probe.imgui.frame([&] { probe.draw_window(); });
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 40;
    probe.imgui.press_key([&] { probe.draw_window(); }, 40);
    EXPECT_EQ(probe.fake.calls, (std::vector<std::string>{"set x shiny true", "set x volume 40"}));
    EXPECT_EQ(g_mods_bios_checks, 2) << "each write is followed by the BIOS check";
}

TEST(ModsCatalogDiagnostics, ListsThePackagesThatFailedToLoad) {
    ModsProbe probe;
    static std::vector<RecompLauncherCModDiagnostic> s_broken;
    auto diagnostic = [](const char* subject, const char* message) {
        RecompLauncherCModDiagnostic d{};
        d.severity = 2;
        safe_copy(d.subject, sizeof d.subject, subject);
        safe_copy(d.message, sizeof d.message, message);
        return d;
    };
    probe.fake.table.catalog_diagnostic_count = [](void*) { return static_cast<int>(s_broken.size()); };
    probe.fake.table.catalog_diagnostic_get = [](void*, int i, RecompLauncherCModDiagnostic* out) {
        if (i < 0 || static_cast<std::size_t>(i) >= s_broken.size() || s_broken[std::size_t(i)].severity == 0) {
            return 0;
        }
        *out = s_broken[static_cast<std::size_t>(i)];
        return 1;
    };
    probe.model->mods_dir = "/store";
    probe.body = [&probe] { draw_mod_catalog_diagnostics(probe.model.get(), &probe.theme); };

    s_broken.clear();
    EXPECT_EQ(probe.shown(), "") << "nothing without a broken package";
    s_broken = {diagnostic("bad/1.0", "manifest.toml: line 3: expected '='"), RecompLauncherCModDiagnostic{},
                diagnostic("worse/2.0", "manifest.toml: no [package] table")};
    const std::string text = probe.shown();
    EXPECT_TRUE(has(text, "3 mod packages could not be loaded")) << text;
    EXPECT_TRUE(has(text, "manifest.toml: line 3: expected '='")) << text;
    EXPECT_TRUE(has(text, "Folder:  /store/packages/bad/1.0")) << text;
    EXPECT_TRUE(has(text, "Folder:  /store/packages/worse/2.0")) << text;
    EXPECT_TRUE(has(text, "Fix the manifest.toml in each folder below")) << text;

    // Without the diagnostics slots the block is not there.
    probe.fake.table.catalog_diagnostic_get = nullptr;
    EXPECT_EQ(probe.shown(), "");
    s_broken.clear();
}

struct PatchProbe : ModsProbe {
    PatchProbe() {
        model->rom_patch_offered = 1;
        model->mod_provider = nullptr;
        body = [this] { draw_rom_patch(model.get(), &theme); };
    }
    // Clicks down the column at `x` of the block until `done` holds.
    bool click_down(float x, const std::function<bool()>& done) {
        for (float y = 4.0f; y < 180.0f; y += 3.0f) {
            click_at(ImVec2(x, y));
            if (done()) return true;
        }
        return false;
    }
};

TEST(RomPatchBlock, OfferedOnlyByTheProfile) {
    PatchProbe probe;
    probe.model->rom_patch_offered = 0;
    EXPECT_EQ(probe.shown(), "");
    EXPECT_EQ(kvtest::drawn_window("##rom_patch"), nullptr);

    // The whole MODS view without a provider or patches is empty.
    probe.body = [&probe] { draw_ui(probe.model.get(), &probe.theme, probe.width()); };
    probe.model->view = 4;
    probe.shown();
    EXPECT_EQ(kvtest::drawn_window("##rom_patch"), nullptr);
    EXPECT_EQ(kvtest::drawn_window("##mod_package_list"), nullptr);

    probe.model->rom_patch_offered = 1;
    probe.shown();
    EXPECT_NE(kvtest::drawn_window("##rom_patch"), nullptr);
    probe.body = [&probe] { draw_rom_patch(probe.model.get(), &probe.theme); };
    EXPECT_TRUE(has(probe.shown(), "No patch selected"));
}

TEST(RomPatchBlock, PickerAndClear) {
    PatchProbe probe;
    LauncherModel* m = probe.model.get();
    const float right = probe.width() - ImGui::GetStyle().WindowPadding.x * 2.0f;

    // Browse opens the patch picker; a cancel changes nothing.
    ASSERT_TRUE(probe.click_down(right - 78.0f - 47.0f, [] { return g_picker.open; }));
    EXPECT_STREQ(g_picker.title, "Select ROM patch");
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
    EXPECT_EQ(g_picker.filter_label, "ROM patches");
    builtin_picker_finish(nullptr);
    EXPECT_STREQ(m->settings.rom_patch_path, "");
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);

    // Clear does nothing without a patch (it would also drop the message).
    safe_copy(m->rom_patch_status, sizeof m->rom_patch_status, "kept");
    EXPECT_FALSE(probe.click_down(right - 35.0f, [m] { return m->rom_patch_status[0] == '\0'; }));
    EXPECT_STREQ(m->rom_patch_status, "kept");

    // A chosen file is the patch, switched on; Clear forgets it.
    const std::string path = "/very/long/folder/name/that/does/not/fit/in/the/block/at/all/because/it/goes/on/"
                             "and/on/and/on/and/on/and/on/and/on/and/on/and/on/and/on/and/on/and/on/the_patch.bps";
    ui_pick_file(m, "Select ROM patch", {"*.bps"}, "ROM patches", [m](const char* p) {
        if (p != nullptr) launcher_model_set_rom_patch(m, p);
    });
    builtin_picker_finish(path.c_str());
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    const std::string text = probe.shown();
    EXPECT_TRUE(has(text, "\xE2\x80\xA6")) << text;
    EXPECT_TRUE(has(text, "the_patch.bps")) << "the file name stays visible: " << text;
    EXPECT_FALSE(has(text, "/very/long")) << text;

    // Hovering the path shows it whole: the tooltip is as wide as the path.
    const float whole = ImGui::CalcTextSize(path.c_str()).x;
    float tooltip_w = 0.0f;
    for (float y = 4.0f; y < 180.0f && tooltip_w == 0.0f; y += 3.0f) {
        ImGui::GetIO().MousePos = ImVec2(probe.width() / 2.0f, y);
        probe.shown();
        probe.shown();  // a tooltip measures itself on its first frame
        if (const ImGuiWindow* tip = kvtest::drawn_window("##Tooltip")) tooltip_w = tip->ContentSize.x;
    }
    EXPECT_NEAR(tooltip_w, whole, 1.0f);
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

    ASSERT_TRUE(probe.click_down(right - 35.0f, [m] { return m->settings.rom_patch_path[0] == '\0'; }));
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
}

}  // namespace
