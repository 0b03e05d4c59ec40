// "First-run setup": the modal in front of the launcher until the game has
// what it needs (a game image and, where the console needs one, a BIOS),
// with its build-tools page; and the per-frame entry that shows it or the
// progress modal over a running job. A pure view over the launcher model:
// it acts only through model operations and the pickers.
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/core/launcher_system_profile.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/setup_wizard.h"
#include "launcher/ui/widgets.h"
#include "src/runtime/mods/text_cells.h"

// The web pages the wizard links to; a build names them (empty: the link
// is drawn as plain text).
#ifndef KV_TOOLCHAIN_REPO_URL
#define KV_TOOLCHAIN_REPO_URL ""
#endif
#ifndef KV_TOOLCHAIN_RELEASES_URL
#define KV_TOOLCHAIN_RELEASES_URL ""
#endif
#ifndef KV_DISC_DUMP_TOOL_URL
#define KV_DISC_DUMP_TOOL_URL ""
#endif
#ifndef KV_RETAIL_BIOS_SHA1
#define KV_RETAIL_BIOS_SHA1 ""
#endif

namespace {

unsigned char sw_fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

const char* sw_or(const char* text, const char* fallback) { return is_set(text) ? text : fallback; }

// A translated format filled with texts.
template <typename... Args>
std::string sw_format(const char* english, Args... args) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, tr(english), args...);
    return buf;
}

// A button `size` large, wider when its label needs more room in the
// launcher's font.
bool sw_button(const char* label, ImVec2 size, bool enabled = true) {
    const float need = ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    if (size.x > 0.0f && need > size.x) size.x = need;
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, size);
    if (!enabled) ImGui::EndDisabled();
    return pressed;
}

// A link to `url`, opened by the system's opener; plain text without one.
void sw_link(const LauncherTheme& theme, const char* label, const char* url) {
    if (!is_set(url)) {
        text_colored(theme.text_muted, label);
        return;
    }
    text_colored(theme.accent2, label);
    if (item_tooltip(url)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) korvane_launcher_ui::open_url(url);
    }
}

const char* sw_title(const LauncherModel* m) { return sw_or(m->title, "this game"); }
const char* sw_noun(const LauncherModel* m) { return sw_or(m->media_noun, "ROM"); }
bool sw_disc_system(const LauncherModel* m) { return m->profile != nullptr && m->profile->uses_discs != 0; }

// A status mark: "OK" in good, else "Needed" in warn.
void sw_mark(const LauncherTheme& theme, bool ok) {
    text_colored(ok ? theme.good : theme.warn, tr(ok ? "OK" : "Needed"));
    ImGui::SameLine();
}

// A path shortened from the left to `width`, or `empty` muted.
void sw_path(const LauncherTheme& theme, const char* path, const char* empty, float width) {
    if (!is_set(path)) {
        text_colored(theme.text_muted, tr(empty));
        return;
    }
    char shown[512];
    elide_left(path, width, shown, sizeof shown);
    text_colored(theme.text, shown);
    item_tooltip(path);
}

// What differs between the console families on the media page.
struct FamilyTexts {
    const char* setup_paragraph;      // game title, media noun
    const char* no_bios_paragraph;    // game title, media noun
    const char* confirm_bios;         // game title (PlayStation) or nothing
    const char* confirm_plain;        // media noun
    const char* bios_label;
    const char* bios_empty;
    const char* bios_picker_title;
    const char* bios_help;            // null: the GBA help with the digest
    const char* image_help;
    const char* image_picker_title;   // media noun
};

constexpr const char* kConfirmPlayable =
    "This build is already ready. Confirm a playable %s below — the previous pick was cleared from settings.";
constexpr const char* kPlayableOnly =
    "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";

const FamilyTexts kFamilyTexts[] = {
    // PlayStation
    {"%s needs a %s to launch. You must legally own the dumps.", kPlayableOnly,
     "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style .cue with "
     "sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from settings.",
     kConfirmPlayable, "1. PlayStation BIOS (optional)", "OpenBIOS", "Select PlayStation BIOS (SCPH1001.BIN)",
     "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).",
     "Use a Redump-style dump: a .cue with its .bin tracks, a .chd compressed dump, or an official re-release .car "
     "image. A single-track .bin or .iso cannot become multitrack. Dump your own discs with a disc-dumping tool:",
     "Select %s (.cue/.bin/.car/.chd)"},
    // Game Boy Advance
    {"%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you must "
     "legally own these dumps).",
     kPlayableOnly, nullptr, kConfirmPlayable, "1. GBA BIOS (required)", "(none selected)",
     "Select GBA BIOS (gba_bios.bin)", nullptr, "Select your verified Game Boy Advance ROM (.gba).", "Select %s"},
    // Super Nintendo
    {"%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally own this "
     "dump).",
     "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally own this "
     "dump).",
     "This build is already ready. Confirm a BIOS image and a playable %s below — previous picks were cleared from "
     "settings.",
     kConfirmPlayable, "1. BIOS", "(none selected)", "Select BIOS file",
     "Browse for a BIOS image required by this console.", "Select your Super Nintendo ROM (.sfc / .smc).",
     "Select %s"},
    // Generic
    {"%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own these "
     "dumps).",
     kPlayableOnly,
     "This build is already ready. Confirm a BIOS image and a playable %s below — previous picks were cleared from "
     "settings.",
     kConfirmPlayable, "1. BIOS", "(none selected)", "Select BIOS file",
     "Browse for a BIOS image required by this console.", "Select your game ROM file.", "Select %s"},
};

const FamilyTexts& sw_texts(SetupFamily family) { return kFamilyTexts[static_cast<int>(family)]; }

// The game-image patterns: the host's when it gave any, else the profile's.
void sw_patterns(const LauncherModel* m, const char* const** patterns, int* count, const char** label) {
    *patterns = nullptr;
    *count = 0;
    *label = nullptr;
    if (m->rom_patterns != nullptr && m->rom_pattern_count > 0) {
        *patterns = m->rom_patterns;
        *count = m->rom_pattern_count;
        *label = m->rom_filter_label;
    } else if (m->profile != nullptr && m->profile->rom_patterns != nullptr) {
        *patterns = m->profile->rom_patterns;
        *count = m->profile->rom_pattern_count;
        *label = m->profile->rom_filter_label;
    }
}

bool sw_host_builds(const LauncherModel* m) {
    return m->prepare_disc_fn != nullptr || m->prepare_disc_progress_fn != nullptr || m->rebuild_fn != nullptr;
}

bool sw_image_needed(const LauncherModel* m) {
    if (m->rom_selected == 0 || std::strcmp(m->rom_size_text, "--") == 0) return true;
    return sw_disc_system(m) && (m->disc_info.status == 0 || m->disc_info.status == 3);
}

// ---- Media page -------------------------------------------------------

void sw_header(LauncherModel* m, const LauncherTheme& theme, SetupFamily family, bool confirm_only, bool rebuild) {
    const FamilyTexts& t = sw_texts(family);
    const bool bios = m->bios_required != 0;
    std::string title, paragraph;
    if (confirm_only && !rebuild) {
        title = bios ? sw_format("Confirm BIOS and %s", sw_noun(m)) : sw_format("Confirm %s", sw_noun(m));
        if (bios && t.confirm_bios != nullptr)
            paragraph = family == SetupFamily::playstation ? sw_format(t.confirm_bios, sw_title(m))
                                                           : sw_format(t.confirm_bios, sw_noun(m));
        else
            paragraph = sw_format(t.confirm_plain, sw_noun(m));
    } else if (!rebuild) {
        title = tr("Setup required");
        const bool own = bios || family == SetupFamily::snes;
        paragraph = sw_format(own ? t.setup_paragraph : t.no_bios_paragraph, sw_title(m), sw_noun(m));
    } else if (launcher_model_bios_prepare_available(m)) {
        title = tr(sw_or(launcher_model_bios_prepare_title(m), ""));
        paragraph = tr(sw_or(launcher_model_bios_prepare_note(m), ""));
    } else {
        title = tr("Rebuild required for this BIOS");
        paragraph = sw_format(
            "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
            "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
            sw_title(m));
    }
    text_colored(theme.accent, title.c_str());
    text_colored(theme.text_muted, paragraph.c_str());
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
}

void sw_bios_block(LauncherModel* m, const LauncherTheme& theme, SetupFamily family) {
    const FamilyTexts& t = sw_texts(family);
    korvane_launcher_ui::text_plain(tr(t.bios_label));
    std::string help;
    if (t.bios_help != nullptr) {
        help = tr(t.bios_help);
    } else {
        char digest[9] = {};
        std::snprintf(digest, sizeof digest, "%.8s", KV_RETAIL_BIOS_SHA1);
        help = sw_format("Expects gba_bios.bin (16 KB, SHA-1 %s…), dumped from your own Game Boy Advance. Setup "
                         "packages carry no redistributable GBA BIOS.",
                         digest);
    }
    text_colored(theme.text_muted, help.c_str());

    sw_mark(theme, m->bios_ok != 0);
    sw_path(theme, m->settings.bios_path, t.bios_empty, 300.0f);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
    if (sw_button(tr("Browse BIOS##setup"), ImVec2(120.0f, 32.0f)))
        request_bios_picker(m, t.bios_picker_title, true);
    if (family == SetupFamily::playstation) {
        ImGui::SameLine();
        const bool enabled = m->settings.bios_path[0] != '\0';
        if (sw_button(tr("Use OpenBIOS##setup"), ImVec2(128.0f, 32.0f), enabled))
            launcher_model_request_bios_path(m, "");
        item_tooltip(tr(enabled ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
    }
    ImGui::PopStyleVar();
    if (m->bios_message[0] != '\0') {
        const bool bad = m->bios_rejected != 0 || m->bios_needs_regen != 0;
        text_colored(bad ? theme.warn : theme.text_muted, tr(m->bios_message));
    }
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

void sw_discs_block(LauncherModel* m, const LauncherTheme& theme, const char* step) {
    const int discs = launcher_model_disc_count(m);
    const int ready = launcher_model_discs_ready_count(m);
    korvane_launcher_ui::text_plain(sw_format("%s. Disc images (%d)", step, discs).c_str());
    text_colored(ready < discs ? theme.warn : theme.good, sw_format("%d of %d located", ready, discs).c_str());
    ImGui::SameLine();
    text_colored(theme.text_muted, tr("- all discs are required."));
    ImGui::SameLine();
    korvane_launcher_ui::text_plain("(?)");
    item_tooltip(tr(sw_texts(SetupFamily::playstation).image_help), ImGui::GetFontSize() * 32.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float h = style.WindowPadding.y * 2.0f + ImGui::GetFrameHeightWithSpacing() * static_cast<float>(discs);
    korvane_launcher_ui::begin_child_bordered("##setup_discs", ImVec2(0.0f, h), ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < discs; ++i) {
        ImGui::PushID(i);
        const std::string label = sw_or(launcher_model_disc_label(m, i), "");
        text_colored(theme.text, tr(label.c_str()));
        ImGui::SameLine(72.0f);
        const float row_w = ImGui::GetContentRegionAvail().x + ImGui::GetCursorPosX();
        const char* path = launcher_model_disc_path(m, i);
        const char* suggested = launcher_model_disc_suggested_name(m, i);
        if (is_set(path)) {
            sw_path(theme, path, "(not selected)", row_w - 100.0f);
        } else if (is_set(suggested)) {
            text_colored(theme.text_muted, suggested);
            item_tooltip(sw_format("Look for a file named:\n%s", suggested).c_str());
        } else {
            text_colored(theme.text_muted, tr("(not selected)"));
        }
        ImGui::SameLine(row_w - 88.0f);
        if (sw_button(tr("Browse"), ImVec2(88.0f, 0.0f))) {
            const std::string title = sw_format("Select %s (.cue/.bin/.car/.chd)", label.c_str());
            PickRequest request =
                rom_pick_request(m, title.c_str(), kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", true);
            request.on_pick = [m, i](const char* chosen) {
                if (chosen != nullptr) launcher_model_set_disc_path(m, i, chosen);
            };
            ui_pick(m, std::move(request));
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    const bool some = ready > 0 && ready < discs;
    if (sw_button(tr("Find other discs"), ImVec2(150.0f, 28.0f), some)) {
        const int found = launcher_model_autofill_sibling_discs(m);
        const std::string note =
            found > 0 ? sw_format("Located %d more disc image(s).", found)
                      : std::string(tr("No sibling disc images found next to the one you picked -- browse for them."));
        std::snprintf(m->job_detail, sizeof m->job_detail, "%s", note.c_str());
    }
    if (ready == 0) item_tooltip(tr("Pick one disc first, then this looks for the rest."));
}

void sw_image_block(LauncherModel* m, const LauncherTheme& theme, SetupFamily family) {
    const FamilyTexts& t = sw_texts(family);
    const char* step = m->bios_required != 0 ? "2" : "1";
    if (launcher_model_disc_count(m) > 1) {
        sw_discs_block(m, theme, step);
        return;
    }
    korvane_launcher_ui::text_plain(sw_format("%s. %s image", step, sw_noun(m)).c_str());
    text_colored(theme.text_muted, tr(t.image_help));
    if (family == SetupFamily::playstation) sw_link(theme, tr("Disc-dumping tool"), KV_DISC_DUMP_TOOL_URL);
    sw_mark(theme, !sw_image_needed(m));
    sw_path(theme, m->rom_selected != 0 ? m->rom_path : "", "(none selected)", 360.0f);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
    char browse[96];
    std::snprintf(browse, sizeof browse, tr("Browse %s##setup"), sw_noun(m));
    if (sw_button(browse, ImVec2(128.0f, 32.0f))) {
        const char* const* patterns = nullptr;
        int count = 0;
        const char* label = nullptr;
        sw_patterns(m, &patterns, &count, &label);
        request_rom_picker(m, sw_format(t.image_picker_title, sw_noun(m)).c_str(), patterns, count, label, true);
    }
    ImGui::PopStyleVar();
    if (family == SetupFamily::playstation && m->rom_selected != 0) {
        const char* dot = std::strrchr(m->rom_path, '.');
        if (dot != nullptr && (lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img"))) {
            text_colored(theme.warn, sw_format("You picked a track image (%s). Prefer the matching .cue in the same folder "
                                          "so multitrack discs are handled correctly.",
                                          dot)
                                    .c_str());
        }
    }
    if (sw_disc_system(m)) draw_verdict_block(m, theme, ImGui::GetContentRegionAvail().x);
}

void sw_prepare_block(LauncherModel* m, const LauncherTheme& theme, SetupFamily family) {
    const bool psx = family == SetupFamily::playstation;
    const char* step = m->bios_required != 0 ? "3" : "2";
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    std::string title = is_set(m->prepare_disc_title)
                            ? sw_format("%s. %s", step, tr(m->prepare_disc_title))
                            : sw_format("%s. %s", step, tr(psx ? "Generate from disc" : "Convert raw dump (optional)"));
    korvane_launcher_ui::text_plain(title.c_str());
    const char* note =
        is_set(m->prepare_disc_note) ? m->prepare_disc_note
        : psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local SDK, "
                "then verifies digests against the game identity. Always point Generate at the .cue when one exists."
              : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                "written next to the game.";
    text_colored(theme.text_muted, tr(note));
    const char* label = is_set(m->prepare_disc_button) ? m->prepare_disc_button
                        : m->rebuild_fn != nullptr      ? "Generate & rebuild…"
                        : psx                           ? "Prepare disc…"
                                                        : "Convert raw dump…";
    if (m->prepare_uses_chosen_image != 0) {
        const bool enabled = m->rom_selected != 0 && std::strcmp(m->rom_size_text, "--") != 0;
        if (sw_button(tr(label), ImVec2(240.0f, 32.0f), enabled)) launcher_model_start_prepare_disc(m, m->rom_path);
        if (!enabled) item_tooltip(sw_format("Select a verified %s first", sw_noun(m)).c_str());
    } else if (sw_button(tr(label), ImVec2(240.0f, 32.0f))) {
        PickRequest request;
        request.kind = pick_open_file;
        request.embedded = true;
        if (psx) {
            request.title = "Select disc (.cue/.bin/.car)";
            request.patterns = {"*.cue", "*.bin", "*.car"};
            request.filter_label = "PlayStation disc (.cue/.bin/.car)";
        } else {
            request.title = "Select raw disc dump to convert";
            request.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
            request.filter_label = "Disc dump";
        }
        request.on_pick = [m](const char* chosen) {
            if (chosen != nullptr) launcher_model_start_prepare_disc(m, chosen);
        };
        ui_pick(m, std::move(request));
    }
}

void sw_status_lines(const LauncherModel* m, const LauncherTheme& theme) {
    if (m->job_detail[0] != '\0') {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        text_colored(theme.good, tr(m->job_detail));
    }
    if (m->status_text[0] != '\0') {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        text_colored(theme.warn, tr(m->status_text));
    }
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
}

// Why the confirm button is disabled: the first reason that applies.
const char* sw_confirm_blocker(const LauncherModel* m) {
    if (m->rom_selected == 0 || m->rom_path[0] == '\0') {
        static char missing[160];
        std::snprintf(missing, sizeof missing, tr("Select a %s first"), sw_noun(m));
        return missing;
    }
    if (m->job_running != 0) return tr("Wait for the current job to finish");
    if (m->bios_required != 0 && m->bios_needs_regen != 0)
        return tr(launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                               : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
    if (m->bios_required != 0 && m->bios_ok == 0) return tr("BIOS check required");
    if (sw_disc_system(m) && m->netplay_enabled != 0 && m->disc_info.netplay_ok == 0)
        return tr("Disc mount / track layout not accepted");
    return nullptr;
}

// The media page; false when a job started and the progress modal took over.
bool sw_media_page(LauncherModel* m, const LauncherTheme& theme) {
    const SetupFamily family = setup_family(m->system_name);
    const bool confirm_only = launcher_model_setup_media_confirm_only(m);
    bool rebuild = launcher_model_setup_needs_bios_regen(m);
    sw_header(m, theme, family, confirm_only, rebuild);
    if (rebuild && sw_host_builds(m) && !confirm_only) rebuild = false;
    if (m->bios_required != 0) sw_bios_block(m, theme, family);
    sw_image_block(m, theme, family);
    if (!confirm_only && sw_host_builds(m)) sw_prepare_block(m, theme, family);
    if (m->job_running != 0) return false;
    sw_status_lines(m, theme);

    if (m->toolchain_required != 0) {
        if (sw_button(tr("Back"), ImVec2(100.0f, 34.0f))) {
            m->setup_step = 0;
            m->toolchain_update_skipped = 0;
            m->status_text[0] = m->job_detail[0] = '\0';
        }
        ImGui::SameLine();
    }
    if (rebuild) {
        const bool host = launcher_model_bios_prepare_available(m);
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        const char* label = host ? sw_or(launcher_model_bios_prepare_button(m), "Generate & rebuild") : "Generate & rebuild";
        if (sw_button(tr(label), ImVec2(220.0f, 34.0f), blocker == nullptr)) launcher_model_setup_start_bios_regen(m);
        if (blocker != nullptr) item_tooltip(tr(blocker));
        ImGui::SameLine();
        if (sw_button(tr("Use OpenBIOS"), ImVec2(130.0f, 34.0f))) launcher_model_request_bios_path(m, "");
        item_tooltip(tr("Play now with the bundled OpenBIOS (no rebuild)."));
        ImGui::SameLine();
    } else if (m->setup_requires_build != 0) {
        // The model finishes by itself once it may.
        if (launcher_model_can_finish_setup(m) && m->action != LAUNCHER_ACTION_RELAUNCH) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
    } else {
        std::string label = tr("Continue to launcher");
        if (confirm_only)
            label = m->bios_required != 0 ? sw_format("Confirm BIOS and %s", sw_noun(m)) : sw_format("Confirm %s", sw_noun(m));
        label += "##setup_confirm";
        const bool enabled = launcher_model_can_finish_setup(m);
        if (sw_button(label.c_str(), ImVec2(220.0f, 34.0f), enabled)) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
        if (!enabled) item_tooltip(sw_confirm_blocker(m));
        ImGui::SameLine();
    }
    return true;
}

// ---- Build-tools page -------------------------------------------------

void sw_toolchain_page(LauncherModel* m, const LauncherTheme& theme) {
    const bool update = m->toolchain_ready != 0 && m->toolchain_update_available != 0 && m->toolchain_update_skipped == 0;
    text_colored(theme.accent, tr(update ? "Toolchain update" : "Build tools"));
    text_colored(theme.text_muted,
            sw_format(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                               "install for this session, or install from an offline zip."
                             : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                               "(cmake-clang-v1), or provide a matching zip for offline setup.",
                      sw_title(m))
                .c_str());
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    korvane_launcher_ui::text_plain(tr("1. Portable toolchain"));
    text_colored(theme.text_muted,
            tr("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
               "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
               "asset from the repo below)."));
    if (update || m->toolchain_installed_version[0] != '\0' || m->toolchain_latest_version[0] != '\0') {
        text_colored(update ? theme.warn : theme.good,
                sw_format("Installed: %s   Latest: %s", sw_or(m->toolchain_installed_version, "—"),
                          sw_or(m->toolchain_latest_version, "—"))
                    .c_str());
    }
    text_colored(theme.text_muted, tr("Source / manual download:"));
    ImGui::SameLine();
    sw_link(theme, sw_or(KV_TOOLCHAIN_REPO_URL, "cmake-clang-v1"), KV_TOOLCHAIN_REPO_URL);
    bool download = m->toolchain_download != 0;
    if (ImGui::Checkbox(tr(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                        &download)) {
        m->toolchain_download = download ? 1 : 0;
        if (download) m->status_text[0] = '\0';
    }
    if (!download) {
        korvane_launcher_ui::text_plain(tr("Toolchain zip"));
        text_colored(theme.text_muted, tr("Choose a cmake-clang-v1 zip downloaded from the repository's releases:"));
        sw_link(theme, sw_or(KV_TOOLCHAIN_RELEASES_URL, "Releases"), KV_TOOLCHAIN_RELEASES_URL);
        sw_mark(theme, m->toolchain_zip_path[0] != '\0');
        sw_path(theme, m->toolchain_zip_path, "(none selected)", 320.0f);
        ImGui::SameLine();
        if (sw_button(tr("Browse zip…##tc"), ImVec2(128.0f, 32.0f))) {
            PickRequest request;
            request.kind = pick_open_file;
            request.title = "Select cmake-clang-v1 toolchain zip";
            request.patterns = {"*.zip"};
            request.filter_label = "Toolchain zip archives";
            if (m->toolchain_zip_path[0] != '\0') request.start_path = m->toolchain_zip_path;
            request.embedded = true;
            request.on_pick = [m](const char* chosen) {
                if (chosen == nullptr) return;
                std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%.511s", chosen);
                m->status_text[0] = '\0';
            };
            ui_pick(m, std::move(request));
        }
    }
    sw_status_lines(m, theme);
    const bool enabled = launcher_model_can_advance_toolchain(m);
    if (sw_button(tr(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140.0f, 34.0f), enabled)) {
        launcher_model_start_ensure_toolchain(m);
        if (m->job_running != 0) ImGui::CloseCurrentPopup();
    }
    if (!enabled) item_tooltip(tr("Enable automatic download or select a toolchain zip"));
    ImGui::SameLine();
    if (update) {
        if (sw_button(tr("Skip for now##tc_skip"), ImVec2(140.0f, 34.0f))) launcher_model_skip_toolchain_update(m);
        item_tooltip(tr("Keep the installed toolchain for this session."));
        ImGui::SameLine();
    }
}

// Closes the popup at this level when it is the modal `title` (by its
// English title): a modal whose reason has passed (the job ended, setup
// finished elsewhere) would otherwise stay on the popup stack, where it
// keeps other popups of this level from opening.
void sw_close_stale(const char* title) {
    ImGuiContext& g = *GImGui;
    const int level = g.BeginPopupStack.Size;
    if (g.OpenPopupStack.Size <= level) return;
    const ImGuiWindow* w = g.OpenPopupStack[level].Window;
    const std::string tag = std::string("###") + title;
    if (w != nullptr && std::strstr(w->Name, tag.c_str()) != nullptr) ImGui::ClosePopupToLevel(level, true);
}

void sw_setup_modal(LauncherModel* m, const LauncherTheme& theme) {
    char label[160];
    std::snprintf(label, sizeof label, "%s###First-run setup", tr("First-run setup"));
    if (!ImGui::IsPopupOpen(label)) {
        // Another modal of the launcher (a confirmation the setup raised)
        // stands alone until it is answered: two popups opened at one level
        // would close each other on alternate frames.
        if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;
        ImGui::OpenPopup(label);
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const bool browsing = g_picker.open && g_picker.embedded;
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, vp->WorkSize.y * 0.92f));
    if (!ImGui::BeginPopupModal(label, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(0.0f);
    bool page = true;
    if (browsing) {
        draw_builtin_rom_picker_contents(m, theme, false);
    } else if (m->toolchain_required != 0 && m->setup_step == 0) {
        sw_toolchain_page(m, theme);
    } else if (!sw_media_page(m, theme)) {
        page = false;  // a job started: the progress modal takes over
    }
    if (page && !browsing) {
        if (sw_button(tr("Quit"), ImVec2(100.0f, 34.0f))) m->action = LAUNCHER_ACTION_CLOSE;
    }
    ImGui::PopTextWrapPos();
    if (!page) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (!page) draw_setup_progress_modal(m, theme);
}

}  // namespace

bool setup_plat_contains_ci(const char* text, const char* part) {
    if (text == nullptr || text[0] == '\0' || part == nullptr) return false;
    const std::size_t n = std::strlen(text), k = std::strlen(part);
    for (std::size_t at = 0; at + k <= n; ++at) {
        std::size_t i = 0;
        while (i < k && sw_fold(static_cast<unsigned char>(text[at + i])) == sw_fold(static_cast<unsigned char>(part[i])))
            ++i;
        if (i == k) return true;
    }
    return false;
}

SetupFamily setup_family(const char* name) {
    if (setup_plat_contains_ci(name, "PLAYSTATION") || setup_plat_contains_ci(name, "PSX") ||
        setup_plat_contains_ci(name, "PS1"))
        return SetupFamily::playstation;
    if (setup_plat_contains_ci(name, "GAME BOY ADVANCE") || setup_plat_contains_ci(name, "GBA")) return SetupFamily::gba;
    if (setup_plat_contains_ci(name, "SUPER NINTENDO") || setup_plat_contains_ci(name, "SNES")) return SetupFamily::snes;
    return SetupFamily::generic;
}

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme) {
    if (model == nullptr || theme == nullptr) return;
    if (model->job_running == 0) sw_close_stale("Setup progress");
    const bool setup = model->setup_offered != 0 && model->setup_open != 0;
    if (!setup) sw_close_stale("First-run setup");
    if (!setup && model->job_running == 0) return;
    launcher_model_poll_prepare_disc(model);
    if (model->job_running != 0) {
        draw_setup_progress_modal(model, *theme);
        return;
    }
    if (!setup) return;
    sw_setup_modal(model, *theme);
}
