// The first-run setup wizard and the setup progress modal in headless
// frames over a model that offers setup, and the pure pieces they use: the
// console-family match and the status line's two-line fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/setup_wizard.h"
#include "src/platform/dialogs.h"
#include "tests/launcher/ui/launcher_ui_fixture.h"

namespace {

using kvtest::item_id;
using kvtest::popup_open;

bool wz_has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
// Restarts one byte after each hit, so overlapping matches count too.
int wz_count(const std::string& text, const char* part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- The status fit over a fixed-advance font ------------------------

// Every character (or stray byte) is one cell; a line holds `per_line`
// cells and is 10 high.
struct FixedFont {
    // Must be positive, since the height function divides by it. It reaches that function through
    // the untyped `user` pointer.
    int per_line;
};
// Stands in for real text measurement. Cells are rounded up to lines: 41 cells at 20 a line give
// (41 + 19) / 20 = 3 lines, so 30. Empty text still counts as one line.
float fixed_height(const char* begin, const char* end, void* user) {
    const int per_line = static_cast<FixedFont*>(user)->per_line;
    int cells = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and add no cell, so a three-byte CJK
    // character is one cell.
    for (const char* p = begin; p < end; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++cells;
    return 10.0f * static_cast<float>(std::max(1, (cells + per_line - 1) / per_line));
}

// The size test comes first because `size() - 3` would wrap around on a shorter string.
bool ends_with_ellipsis(const std::string& s) { return s.size() >= 3 && s.compare(s.size() - 3, 3, "\xE2\x80\xA6") == 0; }

TEST(SetupStatusFit, KeepsWholeCharactersWithinTwoLines) {
    const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";                      // 3 x 3 bytes
    const std::string cyr = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";          // 6 x 2 bytes
    std::string mixed;
    // Each round is 11 cells and 23 bytes, so the whole is 110 cells, far beyond two lines of 12.
    // Byte and cell counts differ, which exposes a cut made by bytes.
    for (int i = 0; i < 10; ++i) mixed += cjk + " " + cyr + " ";
    struct Case {
        const char* name;
        std::string text;
        int per_line;
        bool cut;
        std::size_t stray_bytes;  // leading bytes that are no well-formed character
    };
    // The stray prefix is 11 bytes long: four broken bytes, a space, "abc", a space, a lone lead
    // byte and a space. The last case fits on one line of 1000, so there only the byte cap can
    // force the cut.
    const Case cases[] = {
        {"short Latin stands whole", "Copying tracks", 20, false, 0},
        {"exactly two lines stand whole", std::string(40, 'a'), 20, false, 0},
        {"one cell more is cut", std::string(41, 'a'), 20, true, 0},
        {"several lines of CJK and Cyrillic", mixed, 12, true, 0},
        {"stray continuation and lead bytes", "\x80\x80\xE6\x97 abc \xC3 " + mixed, 9, true, 11},
        {"longer than the byte cap with room to spare", std::string(300, 'x'), 1000, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedFont font{c.per_line};
        // One byte more than the cap, for the terminator.
        char out[kSetupStatusMax + 1];
        // A height limit of 21 admits two lines of 10 and rejects a third, with a little slack for
        // float comparison.
        const std::size_t n = setup_status_fit(c.text.c_str(), 21.0f, fixed_height, &font, out, sizeof out);
        const std::string got(out, n);
        EXPECT_EQ(std::strlen(out), n);
        EXPECT_LE(n, kSetupStatusMax);
        EXPECT_LE(fixed_height(out, out + n, &font), 21.0f);
        if (!c.cut) {
            EXPECT_EQ(got, c.text);
            continue;
        }
        ASSERT_TRUE(ends_with_ellipsis(got)) << got;
        // Drops the three bytes of the ellipsis, leaving what was kept of the status.
        const std::string prefix = got.substr(0, n - 3);
        EXPECT_EQ(c.text.compare(0, prefix.size(), prefix), 0) << "a prefix of the status";
        // The cut falls before a byte that starts a character: never inside
        // one of the well-formed characters (those after the stray bytes).
        if (prefix.size() >= c.stray_bytes && prefix.size() < c.text.size()) {
            EXPECT_NE(static_cast<unsigned char>(c.text[prefix.size()]) & 0xC0, 0x80) << "cut inside a character";
        }
        // Longest: one more character would not fit (or pass the cap).
        if (c.per_line < 100) {
            // Steps over one whole character: one byte, then any continuation bytes that follow
            // it. For 41 letters at 20 a line, 39 and the ellipsis fill both lines; with a 40th
            // letter there are 41 cells and a third line.
            std::size_t more = prefix.size() + 1;
            while (more < c.text.size() && (static_cast<unsigned char>(c.text[more]) & 0xC0) == 0x80) ++more;
            const std::string longer = c.text.substr(0, more) + "\xE2\x80\xA6";
            EXPECT_GT(fixed_height(longer.data(), longer.data() + longer.size(), &font), 21.0f);
        } else {
            // The text is one byte per character, so the cut can use the cap to the last byte,
            // ellipsis included.
            EXPECT_EQ(n, kSetupStatusMax);
        }
    }
}

// ---- The console family ---------------------------------------------

TEST(SetupFamily, CaseFoldedMatchesPickTheRoad) {
    // The edges: null or empty text contains nothing, not even the empty part, while an empty part
    // is found in any text that has characters. Only ASCII letters fold, so "É" does not match
    // "é".
    struct Contains {
        const char* text;
        const char* part;
        bool found;
    };
    for (const Contains c : {Contains{"GAME BOY ADVANCE", "advance", true}, Contains{"gba", "GBA", true},
                             Contains{"Sony PSX", "psx", true}, Contains{"", "", false}, Contains{nullptr, "a", false},
                             Contains{"abc", "", true}, Contains{"ab", "abc", false},
                             Contains{"\xC3\x89T\xC3\x89", "\xC3\xA9", false}}) {
        // A std::string must not be built from a null pointer, so the null case gets a printable
        // name.
        SCOPED_TRACE(std::string(c.text != nullptr ? c.text : "(null)") + " / " + c.part);
        EXPECT_EQ(setup_plat_contains_ci(c.text, c.part), c.found);
    }
    struct Equal {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Equal c : {Equal{".BIN", ".bin", true}, Equal{".Img", ".IMG", true}, Equal{".bin", ".bi", false},
                          Equal{".cue", ".bin", false}, Equal{"", "", true}, Equal{"\xC3\x89", "\xC3\xA9", false}}) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(lps_streq_ci(c.a, c.b), c.equal);
    }
    // A name can match two families. "PSX on GBA" has to come out as PlayStation, so that match
    // takes precedence over the GBA one. Null, empty and unrecognised names fall to the generic
    // road.
    struct Road {
        const char* name;
        SetupFamily family;
    };
    for (const Road c : {Road{"GAME BOY ADVANCE", SetupFamily::gba}, Road{"gba", SetupFamily::gba},
                         Road{"PSX on GBA", SetupFamily::playstation}, Road{"Sony PlayStation", SetupFamily::playstation},
                         Road{"ps1", SetupFamily::playstation}, Road{"Super Nintendo", SetupFamily::snes},
                         Road{"snes", SetupFamily::snes}, Road{"SEGA GENESIS", SetupFamily::generic},
                         Road{"", SetupFamily::generic}, Road{nullptr, SetupFamily::generic}}) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(setup_family(c.name), c.family);
    }
}

// ---- The progress modal -------------------------------------------------

struct Progress {
    // The fixture owns the model and the theme that the modal is drawn from; the tests change the
    // model between frames to play the part of a running job.
    kvtest::LauncherUi ui{1100, 880};
    Progress() {
        launcher_i18n_set_language("en");
        ui.model->job_running = 1;
        // A negative progress means the amount is unknown, and the bar then shows the pulse.
        ui.model->job_progress = -1.0f;
        std::snprintf(ui.model->job_title, sizeof ui.model->job_title, "%s", "Preparing disc");
    }
    std::string frame() {
        return kvtest::logged_probe_frame(ui.imgui, [&] { draw_setup_progress_modal(ui.model.get(), ui.theme); });
    }
    // In ImGui only the part from ### on forms the ID, so the window is found whatever title
    // stands in front of it.
    ImGuiWindow* popup() const { return kvtest::window_with("###Setup progress"); }
    // Goes through "%s", so percent signs in a status stay plain characters, and a text longer
    // than the field is cut instead of running over.
    void status(const std::string& text) {
        std::snprintf(ui.model->job_detail, sizeof ui.model->job_detail, "%s", text.c_str());
    }
};

// Packs a theme colour the way vertices store it, so it can be compared for equality with drawn
// text.
ImU32 wz_col(const LauncherColor& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

// The filled part of the popup's progress bar over its frame, 0..1.
float drawn_fill(ImGuiWindow* w) {
    // The bar is recognised by its two style colours among the window's vertices, without relying
    // on any layout numbers.
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    const ImU32 frame = ImGui::GetColorU32(ImGuiCol_FrameBg);
    // The ranges start inverted, so a colour that was never drawn leaves its maximum below its
    // minimum.
    float fmin = 1e9f, fmax = -1e9f, bmin = 1e9f, bmax = -1e9f;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        if (v.col == fill) fmin = std::min(fmin, v.pos.x), fmax = std::max(fmax, v.pos.x);
        if (v.col == frame) bmin = std::min(bmin, v.pos.x), bmax = std::max(bmax, v.pos.x);
    }
    // -1 means no bar was drawn at all, which is distinct from 0, a bar without any fill.
    if (bmax <= bmin) return -1.0f;
    return fmax < fmin ? 0.0f : (fmax - fmin) / (bmax - bmin);
}

TEST(SetupProgressModal, StatusLineColourCutAndFixedHeight) {
    Progress p;
    // Three unbroken runs of growing length push the text past two lines. The final " end" shows
    // whether the tail was dropped.
    const std::string long_warning =
        "WARNING " + std::string(40, 'x') + " " + std::string(60, 'y') + " " + std::string(80, 'z') + " end";
    struct Case {
        const char* name;
        std::string status;
        const char* shown;  // the start of what is drawn
        bool warn;
        bool cut;
    };
    const Case cases[] = {
        {"empty", "", "Working", false, false},
        {"short warning", "WARNING: keep the disc in", "WARNING: keep the disc in", true, false},
        {"Do not close", "Writing tracks. Do not close the launcher", "Writing tracks.", true, false},
        {"long warning", long_warning, "WARNING", true, true},
        {"plain", "Copying track 2 of 9", "Copying track 2 of 9", false, false},
    };
    float height = -1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.status(c.status);
        // The first frame may only open the popup, as opening happens at the end of a frame; the
        // text is read from the second.
        p.frame();
        const std::string text = p.frame();
        ASSERT_NE(p.popup(), nullptr);
        EXPECT_TRUE(wz_has(text, "Preparing disc"));
        EXPECT_TRUE(wz_has(text, "Please wait — Brindle and the Sunken Vault is working."));
        // Searches for the start of the status only, because a wrapped line is not drawn as one
        // piece.
        const kvtest::DrawnText drawn = kvtest::find_drawn_text(c.shown);
        ASSERT_TRUE(drawn.found) << text;
        // Both "WARNING" at the start and "Do not close" in the middle of a status select the
        // warning colour; other statuses take the accent.
        EXPECT_EQ(drawn.col, wz_col(c.warn ? p.ui.theme.warn : p.ui.theme.accent));
        if (c.status.empty()) {
            EXPECT_TRUE(wz_has(text, "Working\xE2\x80\xA6"));
        }
        if (c.cut) {
            EXPECT_FALSE(wz_has(text, " end")) << text;
            EXPECT_TRUE(wz_has(text, "\xE2\x80\xA6")) << text;
        }
        // One line, two lines or a cut one: the modal keeps its height.
        if (height < 0.0f) height = p.popup()->Size.y;
        EXPECT_FLOAT_EQ(p.popup()->Size.y, height);
        EXPECT_FLOAT_EQ(p.popup()->Size.x, 480.0f);
    }
}

// Known progress wins over the pulse: 0.5 with a pulse of 0.9 fills half. A progress of 0 counts
// as known, so the bar stays empty although the pulse is 0.6.
TEST(SetupProgressModal, BarFollowsProgressOrPulseAndErrorShowsInWarn) {
    Progress p;
    struct Case {
        float progress, pulse, fill;
    };
    for (const Case c : {Case{0.5f, 0.9f, 0.5f}, Case{-1.0f, 0.25f, 0.25f}, Case{-1.0f, 0.75f, 0.75f}, Case{0.0f, 0.6f, 0.0f}}) {
        SCOPED_TRACE(c.progress);
        p.ui.model->job_progress = c.progress;
        p.ui.model->job_pulse = c.pulse;
        p.frame();
        p.frame();
        ASSERT_NE(p.popup(), nullptr);
        EXPECT_NEAR(drawn_fill(p.popup()), c.fill, 0.03f);
    }
    // The message carries conversion specifiers on purpose. Used as a format string, %s would read
    // an argument that was not passed and %n would write through one.
    std::snprintf(p.ui.model->status_text, sizeof p.ui.model->status_text, "%s", "Disc prepare failed %s %n");
    p.frame();
    const std::string text = p.frame();
    EXPECT_TRUE(wz_has(text, "Disc prepare failed %s %n")) << "drawn as text, never as a format";
    EXPECT_EQ(kvtest::find_drawn_text("Disc prepare failed").col, wz_col(p.ui.theme.warn));
}

// Being closed from outside must not hide a running job. The frame after the close opens the popup
// again, and one more frame is needed before it is the active modal.
TEST(SetupProgressModal, ReopensWhileTheJobRuns) {
    Progress p;
    p.frame();
    EXPECT_TRUE(popup_open("Setup progress"));
    // Level 0 closes the whole popup stack, and false leaves the window focus alone.
    ImGui::ClosePopupToLevel(0, false);
    EXPECT_FALSE(popup_open("Setup progress"));
    p.frame();
    EXPECT_TRUE(popup_open("Setup progress")) << "opened again at the frame's end";
    p.frame();
    EXPECT_TRUE(kvtest::modal_active("Setup progress"));
}

// ---- The wizard ---------------------------------------------------------

struct Persisted {
    // Counted so that a refused press (0) and a single confirmation (1) can be told from repeated
    // calls.
    int calls = 0;
    std::string rom, bios;
};
// Copies both paths, so the test does not depend on how long the caller's buffers live.
void wz_persist(void* user, const char* rom, const char* bios) {
    auto* p = static_cast<Persisted*>(user);
    ++p->calls;
    p->rom = rom;
    p->bios = bios;
}

// The model keeps the address of `persisted`, so a Wizard has to stay where it was built and must
// not be copied. The defaults offer an open wizard on step 1, the BIOS and ROM page, with no ROM
// chosen.
struct Wizard {
    kvtest::LauncherUi ui{1100, 880};
    Persisted persisted;
    explicit Wizard(const char* system = "GAME BOY ADVANCE") {
        launcher_i18n_set_language("en");
        LauncherModel& m = *ui.model;
        m.setup_offered = 1;
        m.setup_open = 1;
        m.setup_step = 1;
        m.system_name = system;
        std::snprintf(m.rom_size_text, sizeof m.rom_size_text, "%s", "--");
        m.setup_persist_by_host = 1;
        m.setup_persist_fn = wz_persist;
        m.setup_persist_user = &persisted;
        // The picker is global state; a browser left open would otherwise be embedded in the next
        // wizard.
        g_picker = BuiltinPickerState{};
        korvane::platform::set_dialogs_allowed(false);  // the built-in browser picks
    }
    // Cancels a pick that is still open and allows desktop dialogs again, because both settings
    // outlive this object.
    ~Wizard() {
        builtin_picker_finish(nullptr);
        korvane::platform::set_dialogs_allowed(true);
    }
    std::string frame() {
        return kvtest::logged_probe_frame(ui.imgui, [&] { draw_setup_wizard_modal(ui.model.get(), &ui.theme); });
    }
    ImGuiWindow* popup() const { return kvtest::window_with("###First-run setup"); }
    // Presses the popup's item `label`; the text of the frame after.
    std::string press(const char* label) {
        ImGuiWindow* w = popup();
        // The function returns a string, so a fatal ASSERT cannot be used here; the failure is
        // recorded and empty text returned.
        if (w == nullptr) {
            ADD_FAILURE() << "no wizard";
            return "";
        }
        // ImGui queues the activation and carries it out when the item is next submitted. The
        // first frame therefore performs the press and the second shows its effect. The label must
        // include its ## suffix, which is part of the ID.
        ImGui::ActivateItem(item_id(w, {}, label));
        frame();
        return frame();
    }
    // Whether hovering the drawn `text` shows the tooltip `tip`.
    bool tooltip(const char* text, const char* tip) {
        // Works from the position at which the text was last drawn, so a frame has to come before
        // the call. The result is also false when the text is not there.
        const kvtest::DrawnText at = kvtest::find_drawn_text(text);
        if (!at.found) return false;
        ImGui::GetIO().MousePos = ImVec2(at.pos.x + 2.0f, at.pos.y + 4.0f);
        // Two frames, because ImGui keeps a new auto-sized window hidden while it measures it.
        frame();
        frame();
        const kvtest::DrawnText shown = kvtest::find_drawn_text(tip);
        // ImGui's "no mouse" position, so the hover does not carry over into later frames.
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return shown.found && shown.window.find("Tooltip") != std::string::npos;
    }
    // Sets the fields that a finished pick would leave in the model; no file is opened.
    void choose_rom() {
        LauncherModel& m = *ui.model;
        m.rom_selected = 1;
        std::snprintf(m.rom_path, sizeof m.rom_path, "%s", "/games/brindle.gba");
        std::snprintf(m.rom_size_text, sizeof m.rom_size_text, "%s", "16 MB");
    }
};

// Follows the page through its three states: nothing chosen, ROM without BIOS, and both. The
// tooltip names the first thing missing, the ROM before the BIOS, and confirming hands both paths
// to the host once.
TEST(SetupWizard, GbaRoadNeedsRomThenBiosBeforeContinue) {
    Wizard w;
    w.frame();
    std::string text = w.frame();
    ASSERT_NE(w.popup(), nullptr);
    EXPECT_FLOAT_EQ(w.popup()->Size.x, 640.0f);
    EXPECT_TRUE(wz_has(text, "Setup required"));
    EXPECT_TRUE(wz_has(text, "Brindle and the Sunken Vault needs a Game Boy Advance BIOS dump and a playable ROM"));
    EXPECT_TRUE(wz_has(text, "1. GBA BIOS (required)"));
    EXPECT_TRUE(wz_has(text, "gba_bios.bin (16 KB, SHA-1 300c20df\xE2\x80\xA6)")) << text;
    EXPECT_TRUE(wz_has(text, "2. ROM image"));
    EXPECT_EQ(wz_count(text, "Needed"), 2) << text;
    EXPECT_EQ(wz_count(text, "(none selected)"), 2);
    EXPECT_EQ(kvtest::find_drawn_text("Setup required").col, wz_col(w.ui.theme.accent));
    EXPECT_TRUE(w.tooltip("Continue to launcher", "Select a ROM first"));

    // Continue does not wait for the image's verdict: a chosen image and a
    // verified BIOS are enough.
    w.choose_rom();
    w.ui.model->rom_verdict = 0;
    w.frame();
    EXPECT_TRUE(w.tooltip("Continue to launcher", "BIOS check required"));
    // Pressed while disabled: the wizard must stay open and nothing may reach the host.
    w.press("Continue to launcher##setup_confirm");
    EXPECT_EQ(w.ui.model->setup_open, 1) << "disabled";
    EXPECT_EQ(w.persisted.calls, 0);

    w.ui.model->bios_ok = 1;
    std::snprintf(w.ui.model->settings.bios_path, sizeof w.ui.model->settings.bios_path, "%s", "/bios/gba_bios.bin");
    text = w.frame();
    // One "OK" for each of the two rows, replacing the two "Needed" counted at the start.
    EXPECT_EQ(wz_count(text, "OK"), 2) << text;
    EXPECT_FALSE(w.tooltip("Continue to launcher", "BIOS check required"));
    w.press("Continue to launcher##setup_confirm");
    EXPECT_EQ(w.ui.model->setup_open, 0);
    EXPECT_EQ(w.persisted.calls, 1);
    EXPECT_EQ(w.persisted.rom, "/games/brindle.gba");
    EXPECT_EQ(w.persisted.bios, "/bios/gba_bios.bin");
    w.frame();
    EXPECT_FALSE(popup_open("First-run setup"));
}

TEST(SetupWizard, BrowseWithoutDesktopDialogEmbedsTheBrowser) {
    // A fresh wizard for each button, so the second run starts without the first one's picker
    // state.
    for (const char* browse : {"Browse ROM##setup", "Browse BIOS##setup"}) {
        SCOPED_TRACE(browse);
        Wizard w;
        w.frame();
        w.frame();
        std::string text = w.press(browse);
        EXPECT_TRUE(g_picker.open);
        EXPECT_TRUE(g_picker.embedded);
        ASSERT_NE(w.popup(), nullptr);
        // The popup is 720 wide while it holds the browser and returns to 640 with the page.
        EXPECT_FLOAT_EQ(w.popup()->Size.x, 720.0f);
        EXPECT_TRUE(wz_has(text, "Built-in browser")) << text;
        EXPECT_FALSE(wz_has(text, "Setup required")) << "the page is hidden";
        EXPECT_FALSE(wz_has(text, "Quit"));
        // Finishing with null is the cancel path.
        builtin_picker_finish(nullptr);
        w.frame();
        text = w.frame();
        EXPECT_FLOAT_EQ(w.popup()->Size.x, 640.0f);
        EXPECT_TRUE(wz_has(text, "Setup required"));
        EXPECT_EQ(w.ui.model->rom_selected, 0) << "a cancel picks nothing";
    }
}

// Quit only raises the close action for the launcher. It does not count as completing setup, so
// the open flag and the popup stay as they were.
TEST(SetupWizard, QuitClosesEvenThoughSetupStaysActive) {
    Wizard w;
    w.frame();
    w.frame();
    w.press("Quit");
    EXPECT_EQ(w.ui.model->action, LAUNCHER_ACTION_CLOSE);
    EXPECT_EQ(w.ui.model->setup_open, 1);
    EXPECT_TRUE(popup_open("First-run setup"));
}

// The same entry chooses between the two modals. A running job takes precedence over the wizard,
// and the wizard comes back by itself once the job has ended.
TEST(SetupWizard, EntryShowsNothingUnlessOfferedAndTheProgressModalDuringAJob) {
    Wizard w;
    w.ui.model->setup_offered = 0;
    w.frame();
    w.frame();
    EXPECT_FALSE(popup_open("First-run setup"));
    w.ui.model->setup_offered = 1;
    w.ui.model->job_running = 1;
    w.ui.model->job_pulse = 0.5f;
    w.frame();
    w.frame();
    EXPECT_TRUE(kvtest::modal_active("Setup progress"));
    EXPECT_FALSE(popup_open("First-run setup"));
    // Two frames were drawn since the pulse was set to 0.5, so each poll adds 0.02.
    EXPECT_NEAR(w.ui.model->job_pulse, 0.54f, 1e-5f) << "the entry polls the job once a frame";
    w.ui.model->job_running = 0;
    w.frame();
    w.frame();
    EXPECT_FALSE(popup_open("Setup progress")) << "closed once the job ended";
    EXPECT_TRUE(kvtest::modal_active("First-run setup"));

    // Without setup, a job's modal closes with the job and leaves the level
    // free for the launcher's other popups.
    w.ui.model->setup_offered = 0;
    // A job shows its progress even when setup is not offered.
    w.ui.model->job_running = 1;
    w.frame();
    w.frame();
    EXPECT_FALSE(popup_open("First-run setup"));
    EXPECT_TRUE(popup_open("Setup progress"));
    w.ui.model->job_running = 0;
    w.frame();
    EXPECT_FALSE(popup_open("Setup progress"));
}

// A stub for the host's disc preparation. The cases draw the page without pressing its button, so
// what counts is that the callback is set, not what it returns.
int wz_prepare_disc(const char*, char*, int, char*, int) { return 0; }

TEST(SetupWizard, OtherRoadsDrawTheirRowsAndButtons) {
    // Zero-filled entries give two discs that are not located yet. Static, because the model keeps
    // a pointer to the array.
    static const RecompLauncherCDisc kTwoDiscs[2] = {};
    struct Case {
        const char* system;
        bool bios;
        int discs;
        std::vector<const char*> texts;
        // The default initialisers let a plain case leave out the last two fields. `arrange` is a
        // plain function pointer, so its lambdas cannot capture anything and work on the model
        // they are given.
        void (*arrange)(LauncherModel&) = nullptr;
        const char* absent = nullptr;
    };
    const Case cases[] = {
        {"SONY PLAYSTATION", true, 0,
         {"1. PlayStation BIOS (optional)", "OpenBIOS", "Use OpenBIOS", "Browse BIOS", "2. ROM image", "Redump-style",
          "Disc-dumping tool", "Continue to launcher", "Quit"}},
        {"PSX", false, 2,
         {"1. Disc images (2)", "0 of 2 located", "- all discs are required.", "(not selected)", "Browse",
          "Find other discs"}},
        {"SUPER NINTENDO", true, 0, {"1. BIOS", "Browse for a BIOS image required by this console.", "(none selected)",
                                      "Select your Super Nintendo ROM (.sfc / .smc).", "Browse ROM"}},
        {"SUPER NINTENDO", false, 0, {"needs a playable Super Nintendo ROM", "1. ROM image"}},
        {"SEGA GENESIS", true, 0, {"needs a BIOS image and a playable ROM", "1. BIOS", "Select your game ROM file."}},
        {nullptr, false, 0, {"needs a playable ROM before you can launch", "1. ROM image"}},
        // A retail BIOS the build was not made for, without host build
        // callbacks: the rebuild header and footer.
        {"PSX", true, 0, {"Rebuild required for this BIOS", "Generate & rebuild", "Use OpenBIOS", "Quit"},
         [](LauncherModel& m) {
             std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "%s", "/bios/scph1001.bin");
             m.bios_needs_regen = 1;
         }},
        // A host that prepares discs: with the build made, the page only
        // confirms the media; while setup must build, the preparation block
        // is step 3 (2 without a BIOS) and setup finishes by itself.
        {"PSX", true, 0, {"Confirm BIOS and ROM", "This build is already generated.", "[ Confirm BIOS and ROM ]"},
         [](LauncherModel& m) { m.prepare_disc_fn = wz_prepare_disc; }},
        {"PSX", true, 0, {"3. Generate from disc", "Always point Generate at the .cue", "[ Prepare disc", "[ Quit ]"},
         [](LauncherModel& m) {
             m.prepare_disc_fn = wz_prepare_disc;
             m.setup_requires_build = 1;
         },
         "Continue to launcher"},
        {"SEGA", false, 0, {"2. Convert raw dump (optional)", "[ Convert raw dump"},
         [](LauncherModel& m) {
             m.prepare_disc_fn = wz_prepare_disc;
             m.setup_requires_build = 1;
         },
         "Continue to launcher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system != nullptr ? c.system : "(none)") + (c.bios ? " with BIOS" : ""));
        Wizard w(c.system);
        w.ui.model->bios_required = c.bios ? 1 : 0;
        // The pointer and the count are set together: null goes with a count of 0.
        w.ui.model->discs = c.discs > 0 ? kTwoDiscs : nullptr;
        w.ui.model->disc_count = c.discs;
        // Runs after the common fields and before the first frame, so a case can override them and
        // the page is drawn only in its final state.
        if (c.arrange != nullptr) c.arrange(*w.ui.model);
        w.frame();
        const std::string text = w.frame();
        ASSERT_NE(w.popup(), nullptr);
        for (const char* t : c.texts) EXPECT_TRUE(wz_has(text, t)) << t << "\n" << text;
        // None of these systems belongs to the GBA family, so its BIOS heading must not appear on
        // any of these pages.
        EXPECT_EQ(wz_has(text, "GBA BIOS"), false);
        if (c.absent != nullptr) {
            EXPECT_FALSE(wz_has(text, c.absent)) << text;
        }
    }
}

// Step 0 is the toolchain page. Next needs one of two sources, the automatic download or a chosen
// zip, and its tooltip gives the reason as long as neither is there.
TEST(SetupWizard, BuildToolsNextWaitsForDownloadOrZip) {
    Wizard w;
    LauncherModel& m = *w.ui.model;
    m.toolchain_required = 1;
    m.setup_step = 0;
    w.frame();
    std::string text = w.frame();
    EXPECT_TRUE(wz_has(text, "Build tools"));
    EXPECT_TRUE(wz_has(text, "1. Portable toolchain"));
    EXPECT_TRUE(wz_has(text, "Toolchain zip"));
    EXPECT_TRUE(w.tooltip("Next", "Enable automatic download or select a toolchain zip"));
    struct Case {
        const char* name;
        uint8_t download;
        const char* zip;
    };
    for (const Case c : {Case{"automatic download", 1, ""}, Case{"a chosen zip", 0, "/tools/cmake-clang-v1.zip"}}) {
        SCOPED_TRACE(c.name);
        m.toolchain_download = c.download;
        std::snprintf(m.toolchain_zip_path, sizeof m.toolchain_zip_path, "%s", c.zip);
        w.frame();
        EXPECT_FALSE(w.tooltip("Next", "Enable automatic download or select a toolchain zip"));
        // Browsing for a zip is offered only while the automatic download is off.
        EXPECT_EQ(wz_has(w.frame(), "Browse zip"), c.download == 0);
    }
    // An offered update: its own title, versions in warn, and Skip.
    m.toolchain_ready = 1;
    // Needs `toolchain_ready` as well: an update is offered for a toolchain that is already
    // installed, and so it can be skipped.
    m.toolchain_update_available = 1;
    std::snprintf(m.toolchain_installed_version, sizeof m.toolchain_installed_version, "%s", "v1.2");
    w.frame();
    text = w.frame();
    EXPECT_TRUE(wz_has(text, "Toolchain update"));
    // The test sets no latest version, and the page shows a dash in its place.
    EXPECT_TRUE(wz_has(text, "Installed: v1.2   Latest: \xE2\x80\x94"));
    EXPECT_EQ(kvtest::find_drawn_text("Installed:").col, wz_col(w.ui.theme.warn));
    w.press("Skip for now##tc_skip");
    EXPECT_EQ(m.setup_step, 1);
    // Skipping leads on to step 1, where Back shows that the toolchain page can still be reached.
    EXPECT_TRUE(wz_has(w.frame(), "Back"));
}

}  // namespace
