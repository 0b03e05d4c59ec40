#include "launcher/ui/footer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/launch_commit.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/footer_netplay.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"
#include "launcher/ui/launcher_pages.h"

namespace {

constexpr float kPlayW = 210.0f, kSideW = 170.0f, kGap = 12.0f, kRowH = 46.0f;
constexpr float kStripLeft = 330.0f, kStripPad = 30.0f, kStripMin = 120.0f;
constexpr int kViewMods = 4;


void play(LauncherModel* model) {
    model->mod_status_text[0] = '\0';
    model->action = LAUNCHER_ACTION_PLAY;
}

// A failed commit never starts the game: the reason goes to the MODS page.
void show_mods_error(LauncherModel* model, const char* reason) {
    copy_whole_chars(model->mod_status_text, sizeof model->mod_status_text, reason);
    launcher_model_set_view(model, kViewMods);
}

void press_play(LauncherModel* model) {
    if (launcher_model_bios_blocks_play(model)) {
        launcher_model_bios_play_prompt(model);
        return;
    }
    if (launcher_model_prepare_rom_patch(model) == 0) {
        if (model->rom_patch_offered != 0 && model->settings.rom_patch_enabled != 0) {
            launcher_model_set_view(model, kViewMods);
        }
        return;
    }
    LauncherModPreparation* lc = s_launch_commit;
    if (lc == nullptr) {
        if (mod_commit_launch(model)) {
            model->action = LAUNCHER_ACTION_PLAY;
        } else {
            launcher_model_set_view(model, kViewMods);
        }
        return;
    }
    if (lc->running != 0) return;
    lc->prep_error[0] = '\0';
    const char* effective = launcher_model_effective_rom_path(model);
    const char* path = effective != nullptr ? effective : "";
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr || p->commit == nullptr) {
        play(model);
        return;
    }
    bool failed = false;
    if (model->opened_in_game != 0 || p->background_commit == 0) {
        if (mod_commit_now(p, path, lc->prep_error, sizeof lc->prep_error) != 0) {
            if (!mod_commit_bios_still_verified(model)) {
                show_mods_error(model, model->bios_message);
                return;
            }
            play(model);
            return;
        }
        failed = true;
    } else if (p->prepare != nullptr && p->content_revision != nullptr) {
        std::uint64_t revision = 0;
        if (!lc->read_revision(p->user_data, p->content_revision, &revision) || !lc->observe(p, path, revision)) {
            failed = true;
        } else {
            const int result = lc->request(p, path, true);
            if (result == 1) {
                play(model);
                return;
            }
            failed = result == 3;
        }
    } else {
        lc->launch_after = 1;
        failed = !lc->queue(p->commit, p->error, p->user_data, path, p->commit_with_progress);
    }
    if (failed) show_mods_error(model, is_set(lc->prep_error) ? lc->prep_error : lc->error_text);
}

void draw_rule(ImVec2 at, float w, const LauncherTheme& th) {
    const ImU32 left = theme_color(th.border, 0.2f), right = theme_color(th.accent2, 0.7f);
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(at, ImVec2(at.x + w, at.y + 1.5f), left, right, right, left);
}

void draw_skip_switch(LauncherModel* model, const LauncherTheme& th, ImVec2 origin, float row_top) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x, row_top + (kRowH - ImGui::GetFrameHeight()) * 0.5f));
    bool skip = model->settings.skip_launcher != 0;
    if (ImGui::Checkbox("##skip_launcher", &skip)) launcher_model_request_skip_toggle(model);
    bool described = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImGui::SameLine(0.0f, 10.0f);
    ImGui::AlignTextToFramePadding();
    const char* label = tr("SKIP LAUNCHER ON BOOT");
    ImGui::PushFont(g_font_bold != nullptr ? g_font_bold : ImGui::GetFont());
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(th.text));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    described = described || ImGui::IsItemHovered();
    if (described) {
        copy_whole_chars(g_desc_title, sizeof g_desc_title, label);
        g_desc_help = row_help::find(row_help::kHelp, std::size(row_help::kHelp), "Skip launcher on boot");
    }
}

void draw_description_strip(const LauncherTheme& th, ImVec2 origin, float w, float row_top) {
    if (g_desc_view != 0 || g_desc_help == nullptr) return;
    const float room = w - kStripLeft - kPlayW - kStripPad;
    if (room <= kStripMin) return;
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize() * 0.92f;
    const char* text = tr(g_desc_help);
    const float h = font->CalcTextSizeA(size, FLT_MAX, room, text).y;
    ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(origin.x + kStripLeft, row_top + (kRowH - h) * 0.5f),
                                        theme_color(th.text_muted), text, nullptr, room);
}

// Backspace or the controller's right face button, with nothing else taking
// keys, sends the keyboard focus to the footer's first button.
bool focus_jump_pressed() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput || ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        return false;
    }
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) ||
           ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed);
}

void take_focus_here() {
    ImGuiContext& g = *GImGui;
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

}  // namespace

PlayBlock play_block_of(const LauncherModel& m) {
    if (is_set(m.bios_name) && launcher_model_bios_missing(&m)) return PlayBlock::BiosRequirementMissing;
    if (m.bios_required != 0 && m.bios_ok == 0) return PlayBlock::BiosNotVerified;
    if (m.rom_selected == 0 || std::strcmp(m.rom_size_text, "--") == 0) return PlayBlock::NoImage;
    const bool disc = m.profile != nullptr && m.profile->uses_discs == 1;
    if (disc && (m.disc_info.status == 0 || m.disc_info.status == 3)) return PlayBlock::DiscNotVerified;
    if (m.job_running != 0) return PlayBlock::JobRunning;
    if (m.rom_message[0] != '\0') return PlayBlock::VerdictNote;
    return PlayBlock::Other;
}

void play_block_text(const LauncherModel& m, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    char text[1024 + 96];
    switch (play_block_of(m)) {
        case PlayBlock::BiosRequirementMissing:
            std::snprintf(text, sizeof text, tr("Select the %s first"), m.bios_name);
            break;
        case PlayBlock::BiosNotVerified:
            if (m.profile != nullptr && m.profile->uses_discs == 0 && m.bios_message[0] != '\0') {
                // A cartridge's BIOS: the refusal, and the bundled BIOS as the way out.
                std::snprintf(text, sizeof text, "%s\n%s", tr(m.bios_message),
                              tr("Select a valid BIOS in SETTINGS, or press \"Use OpenBIOS\" on its BIOS row to run "
                                 "the open BIOS bundled with this build."));
            } else {
                std::snprintf(text, sizeof text, "%s",
                              tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
            }
            break;
        case PlayBlock::NoImage:
        case PlayBlock::Other:
            std::snprintf(text, sizeof text, tr("Select a valid %s first"), media_noun(m));
            break;
        case PlayBlock::DiscNotVerified:
            std::snprintf(text, sizeof text, tr("Select a verified %s first"), media_noun(m));
            break;
        case PlayBlock::JobRunning:
            std::snprintf(text, sizeof text, "%s", tr("Wait for the current setup job to finish"));
            break;
        case PlayBlock::VerdictNote: {
            char headline[64];
            launcher_model_rom_headline(&m, headline, sizeof headline);
            std::snprintf(text, sizeof text, "%s\n%s", headline, tr(m.rom_message));
            break;
        }
    }
    copy_whole_chars(out, size, text);
}

void draw_footer(LauncherModel* model, const LauncherTheme* theme, float height) {
    if (model == nullptr || theme == nullptr) return;
    const LauncherTheme& th = *theme;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // The footer claims no more than the frame left below the body, so the
    // window never scrolls for it.
    const float claim = std::max(0.0f, std::min(height, ImGui::GetContentRegionAvail().y));
    draw_rule(origin, w, th);
    const float row_top = origin.y + 1.5f + 22.25f;
    const int view = model->view;

    if (view == 0) {
        draw_skip_switch(model, th, origin, row_top);
        draw_description_strip(th, origin, w, row_top);
    } else if (view == 1 && launcher_model_can_restore_defaults(model)) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x, row_top + 6.0f));
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150.0f, 34.0f))) launcher_model_request_restore_defaults(model);
    }
    // The netplay and lobby screens have footers of their own, which need a
    // host with a netplay client.
    if (view == 3 || view == 7) {
        if (view == 3) {
            draw_netplay_footer(model, th, origin, w, row_top);
        } else {
            draw_lobby_footer(model, th, origin, w, row_top);
        }
        ImGui::SetCursorScreenPos(origin);
        ImGui::Dummy(ImVec2(w, claim));
        return;
    }

    bool jump = focus_jump_pressed();
    const bool resume = model->opened_in_game != 0;
    const char* side = nullptr;
    if (resume) {
        side = "QUIT GAME";
    } else if (model->netplay_enabled != 0 && view >= 0 && view <= 2) {
        side = "NETPLAY";
    }
    if (side != nullptr) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x + w - kPlayW - kSideW - kGap, row_top));
        if (ImGui::Button(tr(side), ImVec2(kSideW, kRowH))) {
            if (resume) {
                model->action = LAUNCHER_ACTION_CLOSE;
            } else {
                launcher_model_set_view(model, 8);
            }
        }
        if (jump) {
            take_focus_here();
            jump = false;
        }
    }
    if (view != 8) {
        const bool enabled = launcher_model_can_launch(model) || launcher_model_bios_blocks_play(model);
        ImGui::SetCursorScreenPos(ImVec2(origin.x + w - kPlayW, row_top));
        const bool pressed = neon_cta("##play", tr(resume ? "RESUME" : "PLAY"), ImVec2(kPlayW, kRowH), enabled, true);
        if (jump) take_focus_here();
        ImGui::SetItemDefaultFocus();
        if (pressed) {
            press_play(model);
        } else if (!enabled) {
            char tip[1024 + 96];
            play_block_text(*model, tip, sizeof tip);
            const PlayBlock block = play_block_of(*model);
            const bool wrapped = block == PlayBlock::VerdictNote || block == PlayBlock::BiosNotVerified;
            if (item_tooltip(tip, wrapped ? 32.0f * ImGui::GetFontSize() : 0.0f) &&
                ImGui::IsMouseClicked(ImGuiMouseButton_Left) && model->setup_offered != 0) {
                model->setup_open = 1;
            }
        }
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(w, claim));
}
