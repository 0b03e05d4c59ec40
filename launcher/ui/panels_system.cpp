// The settings page's audio, system, solar sensor, install and online
// identity panels, with their availability tests, and the audio-buffer slider
// the mod option rows share.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_desktop_entry.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_mod_visibility.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/widgets.h"
#include "src/platform/paths.h"
#include "src/runtime/mods/mod_provider.h"

SolarEditState g_solar_edit;
InstallStatus g_install_status;

namespace {


void sp_caption(const char* english) { eyebrow_tracked(tr(english)); }

// Places the cursor so that `w` pixels end at the content region's right edge.
void sp_align_right(float w) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
}

bool sp_gba(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, "gba") == 0;
}
bool sp_psx(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, "psx") == 0;
}

// The panel's child region: bordered, as tall as its content unless the
// caller asks for a fixed region.
template <typename Body>
void sp_panel(const char* id, bool fixed, Body body) {
    bool open;
    if (fixed) {
        open = korvane_launcher_ui::begin_child_bordered(
            id, ImVec2(0, 0), ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    } else {
        open = korvane_launcher_ui::begin_child_auto_height(id, 0.0f, true);
    }
    if (open) body();
    row_flush();
    if (fixed) {
        ImGui::EndChild();
    } else {
        korvane_launcher_ui::end_child_auto_height();
    }
}

// ---- Audio -------------------------------------------------------------

constexpr const char* kBufferPackage = "psx.audio.low-latency";
constexpr const char* kBufferFeature = "low-latency-audio";

bool sp_buffer_option(const RecompLauncherCModOption& o) {
    return std::strcmp(o.id, "target_ms") == 0 && o.min == 20 && o.max == 180 && o.step == 5;
}

void draw_audio_buffer_setting(LauncherModel* m, const LauncherTheme& th) {
    const RecompLauncherCModProvider* p = m->mod_provider;
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr || p->feature_option_get == nullptr ||
        p->feature_set_option == nullptr) {
        return;
    }
    RecompLauncherCModFeature feature{};
    bool found = false;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count && !found; ++i) {
        RecompLauncherCModFeature f{};
        if (p->feature_get(p->user_data, i, &f) == 0) continue;
        if (std::strcmp(f.package_id, kBufferPackage) != 0 || std::strcmp(f.id, kBufferFeature) != 0) continue;
        if (!launcher_mod_feature_listed(p, &f)) continue;
        feature = f;
        found = true;
    }
    if (!found) return;

    ImGui::PushID("audio_buffer_settings");
    const bool enabled = launcher_model_can_open_mods(m) && feature.enabled != 0;
    if (!enabled) ImGui::BeginDisabled();
    for (int i = 0; i < feature.option_count; ++i) {
        RecompLauncherCModOption o{};
        if (p->feature_option_get(p->user_data, feature.package_id, feature.id, i, &o) == 0) continue;
        if (sp_buffer_option(o)) {
            int value = std::atoi(o.value);
            row_label_right("Audio Buffer", th, 150.0f);
            if (o.read_only != 0) ImGui::BeginDisabled();
            ImGui::SetNextItemWidth(150.0f);
            // A disabled block never writes, whatever input reached it.
            if (draw_audio_buffer_slider("##buffer", &value) && enabled && o.read_only == 0) {
                char text[16];
                std::snprintf(text, sizeof text, "%d", value);
                if (p->feature_set_option(p->user_data, feature.package_id, feature.id, o.id, text) == 0) {
                    mod_note_error(m);
                }
            }
            if (o.read_only != 0) ImGui::EndDisabled();
        } else if (std::strcmp(o.id, "diagnostics") == 0) {
            draw_mod_feature_option(m, &feature, &o);
        }
    }
    ImGui::TextDisabled("%s", tr("Applies at next game start."));
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
}

void sp_msu1_picked(LauncherModel* m, const char* path) {
    if (path != nullptr) launcher_model_set_msu1_dir(m, path);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& th) {
    sp_caption("AUDIO");
    if (m->profile == nullptr || m->profile->fixed_sample_rate == 0) {
        const float w = settings_cycle_w(m, "Sample rate", th, [](LauncherModel* x) { launcher_model_cycle_freq(x); },
                                         launcher_model_freq_label);
        row_label_right("Sample rate", th, w);
        if (ImGui::Button(launcher_model_freq_label(m), ImVec2(w, 30.0f))) launcher_model_cycle_freq(m);
        item_tooltip(tr("Choose the host audio output sample rate. Game and music speed stay unchanged."));
    }

    row_label_right("Volume", th, 150.0f);
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32.0f, 30.0f))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0.0f, 6.0f);
    char value[16];
    std::snprintf(value, sizeof value, "%d%s", m->settings.volume, "%");
    const float value_w = ImGui::CalcTextSize(value).x;
    const float field_x = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(field_x + std::max(0.0f, (74.0f - value_w) * 0.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(field_x + 74.0f + 6.0f);
    if (ImGui::Button("+", ImVec2(32.0f, 30.0f))) launcher_model_volume_delta(m, +5);
    item_tooltip(tr("Adjust the game's output volume."));
    ImGui::PopID();

    if (m->audio_device_labels != nullptr && m->audio_device_count > 0) {
        row_label("Output device", th);
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
            if (ImGui::Selectable(tr("(system default)"), m->settings.audio_device[0] == '\0')) {
                launcher_model_set_audio_device(m, nullptr);
            }
            for (int i = 0; i < m->audio_device_count; ++i) {
                const char* name = m->audio_device_labels[i];
                if (!is_set(name)) continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0)) {
                    launcher_model_set_audio_device(m, name);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    if (m->spu_hq_offered != 0) {
        row_label_right("High-quality SPU", th, ImGui::GetFrameHeight());
        bool on = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
        item_tooltip(tr("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                        "original mix; other unsupported mixes fall back after verification. No extra delay is added."));
    }

    if (m->msu1_offered != 0) {
        bool on = m->settings.msu1_enabled != 0;
        if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
        if (is_set(m->msu1_note)) {
            ImGui::SameLine(0.0f, 6.0f);
            ImGui::TextColored(theme_vec4(th.accent), "(?)");
            item_tooltip(tr(m->msu1_note), 360.0f);
        }
        ImGui::Dummy(ImVec2(0, 14.0f));
        const float browse_w = korvane_launcher_ui::button_width(tr("Browse"), 78.0f);
        const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - browse_w - th.spacing_sm);
        char shown[512];
        elide_left(is_set(m->settings.msu1_dir) ? m->settings.msu1_dir : tr("(not set)"), room, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_vec4(th.text_muted), "%s", shown);
        sp_align_right(browse_w);
        if (ImGui::Button(tr("Browse"), ImVec2(browse_w, 30.0f))) {
            ui_pick_folder(m, "Select MSU-1 music folder", [m](const char* path) { sp_msu1_picked(m, path); });
        }
    }

    if (m->language_labels != nullptr && m->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6.0f));
        sp_caption("LOCALIZATION");
        const float w = settings_cycle_w(m, "Language", th, launcher_model_cycle_language, launcher_model_language_label);
        row_label_right("Language", th, w);
        if (ImGui::Button(launcher_model_language_label(m), ImVec2(w, 30.0f))) launcher_model_cycle_language(m);
    }

    draw_audio_buffer_setting(m, th);
}

// ---- System ------------------------------------------------------------

// The BIOS message under the row: good while the chosen BIOS is usable and
// was not just refused, else warn.
void sp_bios_message(const LauncherModel* m, const LauncherTheme& th) {
    if (m->bios_message[0] == '\0') return;
    const bool good = m->bios_ok != 0 && m->bios_rejected == 0 && m->bios_warning == 0;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(good ? th.good : th.warn));
    ImGui::PushTextWrapPos(0.0f);
    korvane_launcher_ui::text_plain(tr(m->bios_message));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void sp_bios_row_plain(LauncherModel* m, const LauncherTheme& th) {
    const bool gba = sp_gba(m);
    row_label("BIOS", th);
    const char* path = m->settings.bios_path;
    const bool stored = is_set(path);
    // The GBA profile's empty choice is the open BIOS bundled beside the
    // program; the check says whether it is there.
    const char* empty_text = !gba ? "OpenBIOS" : m->bios_ok != 0 ? "Bundled open BIOS" : "GBA BIOS required";
    const char* text = stored ? path : tr(empty_text);
    const float browse_w = korvane_launcher_ui::button_width(tr("Browse"), 96.0f);
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - browse_w - th.spacing_sm);
    char shown[512];
    elide_left(text, room, shown, sizeof shown);
    ImGui::TextColored(theme_vec4(stored ? th.text : th.text_muted), "%s", shown);
    sp_align_right(browse_w);
    if (ImGui::Button(tr("Browse"), ImVec2(browse_w, 34.0f))) {
        request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    }

    const float indent = ImGui::CalcTextSize(g_row.label).x + th.spacing_md;
    if (sp_psx(m) || gba) {
        ImGui::Dummy(ImVec2(indent, 0.0f));
        ImGui::SameLine(0.0f, 0.0f);
        if (!stored) ImGui::BeginDisabled();
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0.0f, 34.0f))) launcher_model_request_bios_path(m, "");
        if (!stored) ImGui::EndDisabled();
        item_tooltip(tr(stored ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
        if (m->pgo_fn != nullptr) {
            ImGui::Dummy(ImVec2(0, 14.0f));
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(theme_vec4(th.text_muted), "%s",
                               tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                  "Safe for rollback netplay — each peer may optimize independently."));
            ImGui::PopTextWrapPos();
            ImGui::Dummy(ImVec2(0, 8.0f));
            const bool readable = launcher_model_can_launch(m);
            const bool can = m->job_running == 0 && readable;
            if (!can) ImGui::BeginDisabled();
            if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0.0f, 34.0f))) {
                launcher_model_request_pgo_optimize(m);
            }
            if (!can) ImGui::EndDisabled();
            item_tooltip(tr(m->job_running != 0 ? "A build job is already running."
                                                   : !readable        ? "Select a disc image first."
                                                   : "Three stages: an instrumented build, about three minutes of intro "
                                                     "playback, then a rebuild with the collected profiles. The generated "
                                                     "game code is reused; the setup wizard does not run."));
        }
    } else if (stored) {
        ImGui::Dummy(ImVec2(indent, 0.0f));
        ImGui::SameLine(0.0f, 0.0f);
        if (ImGui::Button(tr("Clear"), ImVec2(0.0f, 34.0f))) launcher_model_request_bios_path(m, "");
        item_tooltip(tr("Stop using this BIOS and go back to the one included with this build."));
    }
    // A refused pick keeps the earlier BIOS; the loader's reason shows here.
    sp_bios_message(m, th);
}

void sp_bios_row_named(LauncherModel* m, const LauncherTheme& th) {
    row_label("BIOS", th);
    const char* path = m->settings.bios_path;
    const bool stored = is_set(path);
    const bool found = m->bios_ok != 0;
    const char* text = stored ? path : tr(found ? "Found automatically" : "Not selected");
    char shown[512];
    elide_left(text, ImGui::GetContentRegionAvail().x - 120.0f - th.spacing_sm, shown, sizeof shown);
    ImGui::TextColored(theme_vec4(stored ? th.text : th.text_muted), "%s", shown);
    sp_align_right(120.0f);
    if (ImGui::Button(tr("Select BIOS..."), ImVec2(120.0f, 34.0f))) {
        char title[160];
        std::snprintf(title, sizeof title, tr("Select %s"), m->bios_name);
        request_bios_picker(m, title, false);
    }
    char status[256];
    if (m->bios_message[0] != '\0') {
        copy_whole_chars(status, sizeof status, tr(m->bios_message));
    } else {
        std::snprintf(status, sizeof status, "%s %s", m->bios_name, tr(found ? "OK" : "required"));
    }
    const bool good = found && m->bios_rejected == 0 && m->bios_warning == 0;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(good ? th.good : th.warn));
    ImGui::PushTextWrapPos(0.0f);
    korvane_launcher_ui::text_plain(status);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (stored) {
        if (ImGui::Button(tr("Clear"), ImVec2(0.0f, 34.0f))) launcher_model_request_bios_path(m, "");
        char tip[256];
        std::snprintf(tip, sizeof tip,
                      tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
                      m->bios_name);
        item_tooltip(tip);
    }
}

void draw_system_controls(LauncherModel* m, const LauncherTheme& th) {
    sp_caption("SYSTEM");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
    if (is_set(m->bios_name)) {
        sp_bios_row_named(m, th);
    } else {
        sp_bios_row_plain(m, th);
    }
    ImGui::PopStyleVar();
}

// ---- Solar sensor ------------------------------------------------------

void sp_source_button(LauncherModel* m, const char* name, int source, const char* tip) {
    char label[32];
    std::snprintf(label, sizeof label, m->settings.solar_source == source ? "%s ✓###%s" : "%s###%s", tr(name), name);
    if (ImGui::Button(label, ImVec2(96.0f, 28.0f))) launcher_model_set_solar_source(m, source);
    item_tooltip(tr(tip));
}

// One edited text row (postal code or country): the stored text and Edit,
// or the input with Save and Cancel.
struct SolarTextRow {
    const char* label;
    const char* input_id;
    const char* save;
    const char* cancel;
    const char* edit;
    float min_w;
    const char* empty_text;
    bool empty_translated;
    void (*store)(LauncherModel*, const char*);
};

void sp_solar_text_row(LauncherModel* m, const LauncherTheme& th, const SolarTextRow& row, const char* stored,
                       char* buffer, std::size_t size, bool& editing) {
    ImGui::Dummy(ImVec2(0, 4.0f));
    row_label(row.label, th);
    if (editing) {
        const float w = std::max(row.min_w, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * th.spacing_sm);
        ImGui::SetNextItemWidth(w);
        const bool entered =
            ImGui::InputText(row.input_id, buffer, size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0.0f, th.spacing_sm);
        const bool saved = ImGui::Button(tr(row.save), ImVec2(78.0f, 28.0f));
        ImGui::SameLine(0.0f, th.spacing_sm);
        const bool cancelled = ImGui::Button(tr(row.cancel), ImVec2(78.0f, 28.0f));
        if (entered || saved) {
            row.store(m, buffer);
            editing = false;
        } else if (cancelled) {
            editing = false;
        }
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (is_set(stored)) {
        ImGui::TextColored(theme_vec4(th.text), "%s", stored);
    } else {
        ImGui::TextColored(theme_vec4(th.text_muted), "%s", row.empty_translated ? tr(row.empty_text) : row.empty_text);
    }
    sp_align_right(78.0f);
    if (ImGui::Button(tr(row.edit), ImVec2(78.0f, 28.0f))) {
        copy_whole_chars(buffer, size, stored);
        editing = true;
    }
}

void sp_solar_slider_row(const char* label, const LauncherTheme& th) {
    ImGui::Dummy(ImVec2(0, 4.0f));
    row_label(label, th);
    sp_align_right(200.0f);
    ImGui::SetNextItemWidth(200.0f);
}

void draw_solar_controls(LauncherModel* m, const LauncherTheme& th) {
    sp_caption("SOLAR SENSOR");
    row_open("Light source", th);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX() + th.spacing_md,
                                  ImGui::GetWindowContentRegionMax().x - 192.0f - th.spacing_sm));
    sp_source_button(m, "Live", 0, "Read the current sunlight where you are.");
    ImGui::SameLine(0.0f, th.spacing_sm);
    sp_source_button(m, "Fixed", 1, "Hold a chosen level. Makes no network request.");

    RecompLauncherCSettings& s = m->settings;
    if (s.solar_source == 1) {
        sp_solar_slider_row("Level", th);
        int step = s.solar_manual_step;
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
        return;
    }
    static const SolarTextRow kZip{"Postal code", "##solarzip", "Save", "Cancel", "Edit", 80.0f,
                                   "(not set — sensor stays dark)", true, launcher_model_set_solar_zip};
    static const SolarTextRow kCountry{"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", 60.0f,
                                       "us", false, launcher_model_set_solar_country};
    sp_solar_text_row(m, th, kZip, s.solar_zip, g_solar_edit.zip, sizeof g_solar_edit.zip, g_solar_edit.zip_editing);
    sp_solar_text_row(m, th, kCountry, s.solar_country, g_solar_edit.country, sizeof g_solar_edit.country,
                      g_solar_edit.country_editing);
    sp_solar_slider_row("Full sun", th);
    int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m²")) launcher_model_set_solar_full_sun(m, full);
    item_tooltip(tr("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
}

// ---- Install -----------------------------------------------------------

LauncherDesktopEntry sp_descriptor(const LauncherModel* m) {
    LauncherDesktopEntry e{};
    e.app_id = m->app_id;
    e.app_name = is_set(m->app_name) ? m->app_name : m->title;
    e.app_description = m->app_description;
    e.icon_ico_path = m->icon_ico_path;
    e.icon_png_path = m->icon_png_path;
    e.install_dir = m->install_dir;
    return e;
}

void draw_install_controls(LauncherModel* m, const LauncherTheme& th) {
    sp_caption("INSTALL");
    const LauncherDesktopEntry entry = sp_descriptor(m);
    char menu_label[96];
    std::snprintf(menu_label, sizeof menu_label, tr("Add to %s"), tr(lde_menu_label()));
    struct Kind {
        int location;
        const char* label;
        const char* tip;
    };
    const Kind kinds[] = {
        {LDE_DESKTOP, "Desktop shortcut",
         "Puts a shortcut to the game on your desktop. Turning this off removes it."},
        {LDE_MENU, menu_label,
         "Adds the game to your system menu so you can search for it and pin it. Turning this off removes the entry."},
    };
    for (const Kind& k : kinds) {
        if (!lde_supported(k.location)) continue;
        ImGui::PushID(k.location);
        row_label_right(k.label, th, ImGui::GetFrameHeight());
        bool on = lde_exists(&entry, k.location);
        if (ImGui::Checkbox("##lde", &on)) {
            char error[160] = "";
            const bool ok = lde_set(&entry, k.location, on, error, sizeof error);
            install_note_result(tr(k.label), on, ok, error);
        }
        item_tooltip(tr(k.tip));
        ImGui::PopID();
    }
    if (g_install_status.text[0] != '\0') {
        ImGui::Dummy(ImVec2(0, 2.0f));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(g_install_status.good ? th.good : th.warn));
        ImGui::PushTextWrapPos(0.0f);
        korvane_launcher_ui::text_plain(g_install_status.text);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}

// ---- Identity ----------------------------------------------------------

void draw_identity_controls(LauncherModel* m, const LauncherTheme& th) {
    sp_caption("ONLINE");
    ImGui::TextUnformatted(tr("Player name"));
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.identity_name,
                             sizeof m->settings.identity_name);
    item_tooltip(tr("The name other players see online (the console nickname). Leave empty for the default."));
    if (is_set(m->identity_note)) {
        ImGui::Dummy(ImVec2(0, 4.0f));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(theme_vec4(th.text_muted), "%s", tr(m->identity_note));
        ImGui::PopTextWrapPos();
    }
}

}  // namespace

void install_note_result(const char* label, bool on, bool ok, const char* error) {
    if (ok) {
        std::snprintf(g_install_status.text, sizeof g_install_status.text, "%s %s.", label,
                      tr(on ? "added" : "removed"));
    } else {
        copy_whole_chars(g_install_status.text, sizeof g_install_status.text,
                         is_set(error) ? tr(error) : tr("That didn't work."));
    }
    g_install_status.good = ok;
}

bool draw_audio_buffer_slider(const char* id, int* ms) {
    const int v = *ms;
    const int position = v < 20 ? 0 : v > 180 ? 32 : v / 5 - 4;
    const char* caption = v == 20 ? "Experimental / Unstable" : v < 70 ? "Experimental" : v == 70 ? "Recommended"
                                                                                                   : "More reserve";
    char text[64];
    std::snprintf(text, sizeof text, "%d ms - %s", v, tr(caption));
    bool changed = false;
    ImGui::PushID(id);
    int p = position;
    if (ImGui::SliderInt(id, &p, 0, 32, text, ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput) &&
        p != position) {
        *ms = 20 + 5 * p;
        changed = true;
    }
    item_tooltip(tr("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
                    "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker "
                    "latency."));
    if (ImGui::SmallButton(tr("Reset to Defaults"))) {
        *ms = 70;
        changed = true;
    }
    item_tooltip(tr("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged."));
    ImGui::PopID();
    return changed;
}

void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme) {
    // It fills its column's region only where the page gives the column a
    // fixed height (a short display panel beside it); beside a tall one the
    // region takes the panel's own height.
    const bool fixed = g_settings_two_col && !audio_panel_is_tall(model) && !display_panel_is_tall(model);
    sp_panel("audio", fixed, [&] { draw_audio_controls(model, *theme); });
}

void panel_system_draw(LauncherModel* model, const LauncherTheme* theme) {
    sp_panel("system", false, [&] { draw_system_controls(model, *theme); });
}

void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme) {
    sp_panel("solar", false, [&] { draw_solar_controls(model, *theme); });
}

void panel_install_draw(LauncherModel* model, const LauncherTheme* theme) {
    sp_panel("install", false, [&] { draw_install_controls(model, *theme); });
}

void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme) {
    sp_panel("identity", false, [&] { draw_identity_controls(model, *theme); });
}

bool avail_system(const LauncherModel* model) { return launcher_model_bios_applies(model); }
bool avail_solar(const LauncherModel* model) { return model->solar_offered != 0; }
bool avail_identity(const LauncherModel* model) { return model->identity_offered != 0; }
bool avail_install(const LauncherModel*) {
    return !korvane::platform::executable_path().empty() && (lde_supported(LDE_DESKTOP) || lde_supported(LDE_MENU));
}

bool audio_panel_is_tall(const LauncherModel* m) {
    return m->spu_hq_offered != 0 || m->language_count > 0 ||
           (m->audio_device_labels != nullptr && m->audio_device_count > 0);
}
