// The footer and PLAY in a headless Dear ImGui frame over a model on the GBA
// profile, with a mod provider that commits synchronously as this program's
// does.
#include "launcher/ui/footer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "launcher/core/launcher_i18n.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/launch_commit.h"
#include "launcher/ui/settings_rows.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"

namespace {

// A provider whose commit answers as told and remembers the path it got.
struct FooterProvider {
    int answer = 1;
    const char* error = nullptr;  // null: no error callback
    int commits = 0;
    std::string path;
    RecompLauncherCModProvider table{};

    FooterProvider() {
        table.user_data = this;
        table.commit = [](void* user, const char* rom) {
            auto* self = static_cast<FooterProvider*>(user);
            ++self->commits;
            self->path = rom != nullptr ? rom : "(null)";
            return self->answer;
        };
    }
    void with_error(const char* text) {
        error = text;
        table.error = [](void* user) { return static_cast<FooterProvider*>(user)->error; };
    }
};

// The BIOS check the host gives, answering from a flag.
bool g_footer_bios_good = true;
int footer_bios_verify(const char*, RecompLauncherCBiosVerify* out) {
    out->ok = g_footer_bios_good ? 1 : 0;
    safe_copy(out->message, sizeof out->message, g_footer_bios_good ? "" : "This BIOS does not fit the mods.");
    return 1;
}

constexpr float kFooterH = 92.0f;
// PLAY's centre in a footer drawn at the origin, `w` wide.
ImVec2 play_centre(float w) { return ImVec2(w - 105.0f, 1.5f + 22.25f + 23.0f); }

struct FooterProbe : kvtest::LauncherUi {
    FooterProvider provider;
    LauncherModPreparation preparation;
    float footer_w = 1000.0f;
    std::function<void()> extra;  // drawn before the footer

    FooterProbe() : kvtest::LauncherUi(1200, 800) {
        launcher_i18n_set_language("en");
        ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
        LauncherModel& m = *model;
        m.bios_required = 0;
        m.bios_ok = 1;
        m.rom_selected = 1;
        safe_copy(m.rom_path, sizeof m.rom_path, "/games/brindle.gba");
        safe_copy(m.rom_size_text, sizeof m.rom_size_text, "8 MiB");
        m.rom_verdict = LAUNCHER_ROM_VERIFIED;
        m.mod_provider = &provider.table;
        g_desc_view = 0;
        g_desc_help = nullptr;
    }
    ~FooterProbe() { s_launch_commit = nullptr; }

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(footer_w, kFooterH));
        ImGui::Begin("footer_probe", nullptr, ImGuiWindowFlags_NoDecoration);
        if (extra) extra();
        ImGui::SetCursorPos(ImVec2(0, 0));
        draw_footer(model.get(), &theme, kFooterH);
        ImGui::End();
    }
    void step() { imgui.frame([this] { draw(); }); }
    // A left click with a frame per step: hover, press, release.
    void click_at(ImVec2 at) { imgui.click([this] { draw(); }, at); }
    void click_play() { click_at(play_centre(footer_w)); }
    // Vertices of the probe window's last frame.
    int vertices() const {
        const ImGuiWindow* w = kvtest::ImGuiFrame::window("footer_probe");
        return w != nullptr ? w->DrawList->VtxBuffer.Size : -1;
    }
    // Vertices in the strip's colour (nothing else of the footer uses it).
    int strip_vertices() const {
        const ImGuiWindow* w = kvtest::ImGuiFrame::window("footer_probe");
        const ImU32 muted = theme_color(theme.text_muted);
        int n = 0;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == muted ? 1 : 0;
        return n;
    }
    ImGuiID play_id() const {
        ImGuiWindow* w = ImGui::FindWindowByName("footer_probe");
        return w->GetID("##play");
    }
};

TEST(Footer, PlayCommitsAndPlaysInTheSameFrame) {
    // Without the window loop's preparation object and with it.
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "preparation object" : "no preparation object");
        FooterProbe ui;
        if (loop) s_launch_commit = &ui.preparation;
        safe_copy(ui.model->mod_status_text, sizeof ui.model->mod_status_text, "an old message");
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = play_centre(ui.footer_w);
        ui.step();
        io.MouseDown[0] = true;
        ui.step();
        EXPECT_EQ(ui.provider.commits, 0);
        io.MouseDown[0] = false;
        ui.step();
        EXPECT_EQ(ui.provider.commits, 1);
        EXPECT_EQ(ui.provider.path, "/games/brindle.gba");
        EXPECT_EQ(ui.model->action, LAUNCHER_ACTION_PLAY);
        EXPECT_EQ(ui.model->view, 0);
        if (loop) {
            EXPECT_STREQ(ui.model->mod_status_text, "");
        }
    }
}

TEST(Footer, FailedCommitShowsWhyOnTheModsPage) {
    struct Case {
        bool loop;
        bool has_error;
        const char* error;
        const char* shown;
    };
    for (const Case& c : {Case{true, false, nullptr, "The mod operation failed."},
                          Case{true, true, "", "The mod operation failed."},
                          Case{true, true, "Missing asset: music.bin", "Missing asset: music.bin"},
                          Case{false, true, "", "The mod operation failed."},
                          Case{false, true, "Missing asset: music.bin", "Missing asset: music.bin"}}) {
        SCOPED_TRACE(std::string(c.loop ? "loop, " : "no loop, ") + (c.error != nullptr ? c.error : "(none)"));
        FooterProbe ui;
        if (c.loop) s_launch_commit = &ui.preparation;
        ui.provider.answer = 0;
        if (c.has_error) ui.provider.with_error(c.error);
        ui.click_play();
        EXPECT_EQ(ui.provider.commits, 1);
        EXPECT_EQ(ui.model->action, LAUNCHER_ACTION_NONE);
        EXPECT_EQ(ui.model->view, 4);
        EXPECT_STREQ(ui.model->mod_status_text, c.shown);
    }
}

TEST(Footer, BiosAndPatchStopPlayBeforeTheCommit) {
    // A BIOS that needs preparing enables PLAY only to raise the prompt.
    {
        FooterProbe ui;
        s_launch_commit = &ui.preparation;
        LauncherModel& m = *ui.model;
        m.bios_required = 1;
        m.bios_ok = 0;
        m.bios_needs_regen = 1;
        safe_copy(m.settings.bios_path, sizeof m.settings.bios_path, "/bios/gba_bios.bin");
        ui.click_play();
        EXPECT_EQ(m.bios_play_prompt_open, 1);
        EXPECT_EQ(ui.provider.commits, 0);
        EXPECT_EQ(m.action, LAUNCHER_ACTION_NONE);
        EXPECT_EQ(m.view, 0);
    }
    // A ROM patch that cannot be applied sends the user to the patch block.
    {
        FooterProbe ui;
        s_launch_commit = &ui.preparation;
        LauncherModel& m = *ui.model;
        m.rom_patch_offered = 1;
        m.settings.rom_patch_enabled = 1;
        safe_copy(m.settings.rom_patch_path, sizeof m.settings.rom_patch_path, "/patches/hack.ips");
        // No digest of the source: it cannot be checked before patching.
        ui.click_play();
        EXPECT_EQ(ui.provider.commits, 0);
        EXPECT_EQ(m.action, LAUNCHER_ACTION_NONE);
        EXPECT_EQ(m.view, 4);
        EXPECT_STRNE(m.rom_patch_status, "");
    }
}

TEST(Footer, BiosIsCheckedAgainAfterTheCommit) {
    for (const bool still_good : {true, false}) {
        SCOPED_TRACE(still_good);
        FooterProbe ui;
        s_launch_commit = &ui.preparation;
        LauncherModel& m = *ui.model;
        m.bios_required = 1;
        m.bios_ok = 1;
        m.bios_verify_fn = footer_bios_verify;
        safe_copy(m.settings.bios_path, sizeof m.settings.bios_path, "/bios/gba_bios.bin");
        g_footer_bios_good = still_good;
        ui.click_play();
        EXPECT_EQ(ui.provider.commits, 1);
        EXPECT_EQ(m.action, still_good ? LAUNCHER_ACTION_PLAY : LAUNCHER_ACTION_NONE);
        EXPECT_EQ(m.view, still_good ? 0 : 4);
        EXPECT_STREQ(m.mod_status_text, still_good ? "" : "This BIOS does not fit the mods.");
    }
    g_footer_bios_good = true;
}

// What the background provider's prepare and revision do (the table's
// callbacks have no room for a closure).
std::function<int()> g_footer_prepare;
std::function<std::uint64_t()> g_footer_revision;

// PLAY inside the window loop's lifetime with providers that commit in
// other ways: without a commit PLAY plays at once; with background commits
// a prepared selection plays without a job, one to prepare arms the job
// (started by the loop after the frame), a throwing callback lands on the
// MODS page; in resume mode the commit stays synchronous; while a job runs
// PLAY does nothing.
TEST(Footer, PlayTakesTheProvidersCommitPath) {
    enum class Path { kNoCommit, kSync, kQueue, kPrepare };
    const struct Case {
        const char* what;
        Path path;
        std::function<int()> prepare;
        std::function<std::uint64_t()> revision;
        bool resume;
        bool running;
        int action;
        bool armed;
        int view;
        const char* message;
        int commits;
    } cases[] = {
        {"no commit", Path::kNoCommit, nullptr, nullptr, false, false, LAUNCHER_ACTION_PLAY, false, 0, "", 0},
        {"background, no prepare", Path::kQueue, nullptr, nullptr, false, false, LAUNCHER_ACTION_NONE, true, 0,
         "an old message", 0},
        {"prepared already", Path::kPrepare, [] { return 1; }, [] { return std::uint64_t{3}; }, false, false,
         LAUNCHER_ACTION_PLAY, false, 0, "", 0},
        {"to prepare", Path::kPrepare, [] { return 0; }, [] { return std::uint64_t{3}; }, false, false,
         LAUNCHER_ACTION_NONE, true, 0, "an old message", 0},
        {"prepare throws", Path::kPrepare, []() -> int { throw 1; }, [] { return std::uint64_t{3}; }, false, false,
         LAUNCHER_ACTION_NONE, false, 4, "The mod preparation callback raised an exception.", 0},
        {"revision throws", Path::kPrepare, [] { return 0; },
         []() -> std::uint64_t { throw std::runtime_error("catalog locked"); }, false, false, LAUNCHER_ACTION_NONE,
         false, 4, "catalog locked", 0},
        {"resume commits at once", Path::kPrepare, [] { return 0; }, [] { return std::uint64_t{3}; }, true, false,
         LAUNCHER_ACTION_PLAY, false, 0, "", 1},
        {"synchronous commit throws", Path::kSync, nullptr, nullptr, false, false, LAUNCHER_ACTION_NONE, false, 4,
         "The mod operation raised an exception.", 0},
        {"a job runs", Path::kQueue, nullptr, nullptr, false, true, LAUNCHER_ACTION_NONE, true, 0, "an old message",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FooterProbe ui;
        s_launch_commit = &ui.preparation;
        LauncherModel& m = *ui.model;
        safe_copy(m.mod_status_text, sizeof m.mod_status_text, "an old message");
        RecompLauncherCModProvider& table = ui.provider.table;
        g_footer_prepare = c.prepare;
        g_footer_revision = c.revision;
        if (c.path == Path::kNoCommit) table.commit = nullptr;
        if (c.path == Path::kSync) table.commit = [](void*, const char*) -> int { throw 5; };
        if (c.path == Path::kQueue || c.path == Path::kPrepare) table.background_commit = 1;
        if (c.path == Path::kPrepare) {
            table.prepare = [](void*, const char*) { return g_footer_prepare(); };
            table.content_revision = [](void*) { return g_footer_revision(); };
        }
        m.opened_in_game = c.resume ? 1 : 0;
        ui.preparation.running = c.running ? 1 : 0;
        ui.click_play();
        EXPECT_EQ(ui.provider.commits, c.commits);
        EXPECT_EQ(m.action, c.action);
        EXPECT_EQ(ui.preparation.running != 0, c.armed);
        EXPECT_EQ(m.view, c.view);
        EXPECT_STREQ(m.mod_status_text, c.message);
        if (c.armed && !c.running) {
            EXPECT_EQ(ui.preparation.start_pending, 1);
            EXPECT_EQ(ui.preparation.launch_after, 1);
            EXPECT_EQ(ui.preparation.rom_path, "/games/brindle.gba");
            EXPECT_FALSE(ui.preparation.thread.joinable());
        }
        ui.preparation.start_pending = 0;
    }
    g_footer_prepare = nullptr;
    g_footer_revision = nullptr;
}

// Without the window loop PLAY commits through mod_commit_launch, which
// keeps a throwing provider's commit from ending the launcher.
TEST(Footer, ThrowingCommitWithoutTheLoopShowsWhy) {
    struct Case {
        const char* what;
        int (*commit)(void*, const char*);
        const char* shown;
    };
    for (const Case& c :
         {Case{"standard", [](void*, const char*) -> int { throw std::runtime_error("bad archive"); }, "bad archive"},
          Case{"other", [](void*, const char*) -> int { throw 3; }, "The mod operation raised an exception."}}) {
        SCOPED_TRACE(c.what);
        FooterProbe ui;
        ui.provider.table.commit = c.commit;
        ui.click_play();
        EXPECT_EQ(ui.model->action, LAUNCHER_ACTION_NONE);
        EXPECT_EQ(ui.model->view, 4);
        EXPECT_STREQ(ui.model->mod_status_text, c.shown);
    }
}

TEST(Footer, DescriptionStripNeedsMoreThan120PixelsOfRoom) {
    const char* help = row_help::find(row_help::kHelp, std::size(row_help::kHelp), "Volume");
    struct Case {
        float width;
        int view;
        const char* help;
        bool drawn;
    };
    for (const Case& c : {Case{690, 0, help, false}, Case{691, 0, help, true}, Case{1000, 0, nullptr, false},
                          Case{1000, 1, help, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " view " + std::to_string(c.view));
        FooterProbe ui;
        ui.footer_w = c.width;
        ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
        g_desc_view = c.view;
        g_desc_help = c.help;
        ui.step();
        EXPECT_EQ(ui.strip_vertices() > 0, c.drawn);
    }
    // A row the help table does not know publishes no help: the strip stays
    // empty; one it knows fills it.
    for (const char* label : {"Not a setting", "Volume"}) {
        SCOPED_TRACE(label);
        FooterProbe ui;
        ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
        ui.extra = [&ui, label] {
            row_label(label, ui.theme);
            ImGui::Button("Do it");
            ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
            row_flush();
        };
        ui.step();
        EXPECT_EQ(g_desc_help != nullptr, std::strcmp(label, "Volume") == 0);
        EXPECT_EQ(ui.strip_vertices() > 0, g_desc_help != nullptr);
    }
}

TEST(Footer, BackspaceSendsTheFocusToPlayUnlessTextIsBeingTyped) {
    constexpr int kBackspace = 42;
    for (const bool typing : {false, true}) {
        SCOPED_TRACE(typing ? "typing" : "no text field");
        FooterProbe ui;
        ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = kBackspace;
        char text[32] = "name";
        bool focus_field = false;
        ui.extra = [&] {
            ImGui::SetCursorPos(ImVec2(400, 60));
            ImGui::SetNextItemWidth(100);
            ImGui::InputText("##name", text, sizeof text);
            if (focus_field) ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
        };
        if (typing) {
            ui.click_at(ImVec2(450, 70));
            ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        } else {
            // The focus rests on the text field, which is not taking keys
            // (after the first frame, where PLAY takes the default focus).
            ui.step();
            ui.step();
            focus_field = true;
            ui.step();
            focus_field = false;
            ui.step();
            ASSERT_NE(ImGui::GetCurrentContext()->NavId, ui.play_id());
            ASSERT_FALSE(ImGui::GetIO().WantTextInput);
        }
        ui.imgui.press_key([&ui] { ui.draw(); }, kBackspace);
        EXPECT_EQ(ImGui::GetCurrentContext()->NavId == ui.play_id(), !typing);
    }
}

TEST(Footer, DisabledPlayExplainsTheFirstRuleThatApplies) {
    // Each case leaves the earlier rules unmet and a later one met, so the order shows.
    struct Case {
        const char* name;
        std::function<void(LauncherModel&)> set;
        PlayBlock block;
        const char* text;
    };
    const Case cases[] = {
        {"named BIOS missing",
         [](LauncherModel& m) {
             m.bios_required = 1, m.bios_ok = 0, m.bios_name = "GBA BIOS", m.rom_selected = 0, m.job_running = 1;
         },
         PlayBlock::BiosRequirementMissing, "Select the GBA BIOS first"},
        {"BIOS not verified",
         [](LauncherModel& m) { m.bios_required = 1, m.bios_ok = 0, m.rom_selected = 0; },
         PlayBlock::BiosNotVerified, "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {"no image", [](LauncherModel& m) { m.rom_selected = 0, m.job_running = 1; }, PlayBlock::NoImage,
         "Select a valid ROM first"},
        {"size not read",
         [](LauncherModel& m) { safe_copy(m.rom_size_text, sizeof m.rom_size_text, "--"), m.media_noun = "cartridge"; },
         PlayBlock::NoImage, "Select a valid cartridge first"},
        {"job running",
         [](LauncherModel& m) { m.job_running = 1, safe_copy(m.rom_message, sizeof m.rom_message, "note"); },
         PlayBlock::JobRunning, "Wait for the current setup job to finish"},
        {"verdict note",
         [](LauncherModel& m) {
             m.rom_verdict = LAUNCHER_ROM_WRONG;
             safe_copy(m.rom_message, sizeof m.rom_message, "This is another game's ROM.");
         },
         PlayBlock::VerdictNote, "Wrong ROM\nThis is another game's ROM."},
        {"otherwise", [](LauncherModel& m) { m.rom_verdict = LAUNCHER_ROM_NOT_VERIFIED; }, PlayBlock::Other,
         "Select a valid ROM first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FooterProbe ui;
        c.set(*ui.model);
        EXPECT_EQ(play_block_of(*ui.model), c.block);
        char text[256];
        play_block_text(*ui.model, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(Footer, ClickOnDisabledPlayOpensFirstRunSetupWhenOffered) {
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered);
        FooterProbe ui;
        ui.model->rom_selected = 0;
        ui.model->setup_offered = offered ? 1 : 0;
        ui.click_play();
        EXPECT_EQ(ui.model->setup_open, offered ? 1 : 0);
        EXPECT_EQ(ui.provider.commits, 0);
        EXPECT_EQ(ui.model->action, LAUNCHER_ACTION_NONE);
    }
}

}  // namespace
