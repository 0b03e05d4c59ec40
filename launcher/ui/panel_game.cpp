// The dashboard's game card: the box art (or a drawn cartridge), the verdict
// on the chosen image with its note, the file table, the browse buttons, the
// BIOS and status notices and the save row. Disc profiles show the disc's
// cover gallery and a verdict checklist in place of the box art and the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_file_picker.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_rom_verdict.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/launcher_artwork.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/widgets.h"

namespace {

ImTextureID texture_ref(const LauncherTexture& t) {
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(t.id));
}

bool texture_present(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }


void text_wrapped_colored(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(c));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// The configuration's game-image patterns when it gives any, else the
// system profile's.
void game_patterns(const LauncherModel* model, const char* const** patterns, int* count, const char** label) {
    if (model->rom_patterns != nullptr && model->rom_pattern_count > 0) {
        *patterns = model->rom_patterns;
        *count = model->rom_pattern_count;
        *label = model->rom_filter_label;
    } else if (model->profile != nullptr && model->profile->rom_patterns != nullptr) {
        *patterns = model->profile->rom_patterns;
        *count = model->profile->rom_pattern_count;
        *label = model->profile->rom_filter_label;
    } else {
        *patterns = nullptr;
        *count = 0;
        *label = nullptr;
    }
}

// printf into a fixed cell; a text that does not fit is cut.
template <std::size_t N, typename... Args>
void format_cell(char (&out)[N], const char* format, Args... args) {
    if (std::snprintf(out, N, format, args...) < 0) out[0] = '\0';
}

bool builtin_browse_shown() { return g_native_picker_failed || launcher_native_file_picker_available() == 0; }

bool bios_notice_shown(const LauncherModel* model) {
    return model->bios_required != 0 && launcher_model_bios_missing(model);
}

bool save_row_shown(const LauncherModel* model) {
    return model->save_offered != 0 || model->password_text_path != nullptr || model->password_save_path != nullptr;
}

bool disc_profile_card(const LauncherModel* model) {
    return model->profile != nullptr && model->profile->uses_discs != 0;
}

// Whether the bytes are UTF-8 (a path that is not is never shown or loaded).
bool utf8_path(const std::string& bytes) { return builtin_picker_label(bytes) == bytes; }

}  // namespace

ArtworkGallery g_artwork;

const CoverTextures kGlCoverTextures{launcher_texture_load, launcher_texture_free};

std::filesystem::path artwork_base_folder(const LauncherModel* model) {
    const bool hosts =
        model != nullptr && model->rom_preselected != 0 && model->artwork_dir != nullptr && model->artwork_dir[0] != '\0';
    std::filesystem::path base = std::filesystem::path(hosts ? model->artwork_dir : asset("")).lexically_normal();
    if (!base.empty() && !base.has_filename()) base = base.parent_path();
    return base / "artwork";
}

void artwork_gallery_release(ArtworkGallery& gallery, const CoverTextures& textures) {
    for (LauncherTexture& t : gallery.textures)
        if (t.id != 0) textures.free(&t);
    gallery.key.clear();
    gallery.paths.clear();
    gallery.textures.clear();
    gallery.index = 0;
    gallery.open = false;
}

bool artwork_gallery_refresh(ArtworkGallery& gallery, const std::string& key, const std::filesystem::path& folder,
                             const CoverTextures& textures) {
    if (key == gallery.key) return false;
    artwork_gallery_release(gallery, textures);
    gallery.key = key;
    if (!utf8_path(folder.native())) return true;
    gallery.paths = launcher_artwork::scan(folder, key);
    std::uint64_t pixels = 0;
    for (const std::filesystem::path& p : gallery.paths) {
        if (!utf8_path(p.native())) continue;
        LauncherTexture t{};
        textures.load(&t, p.c_str());
        if (t.id == 0) continue;
        const std::uint64_t size = t.width > 0 && t.height > 0
                                       ? static_cast<std::uint64_t>(t.width) * static_cast<std::uint64_t>(t.height)
                                       : 0;
        if (size == 0 || pixels + size > kCoverPixelBudget) {
            textures.free(&t);
            continue;
        }
        pixels += size;
        gallery.textures.push_back(t);
    }
    return true;
}

GameCardReserve game_card_reserve(const LauncherModel* model, float status_h) {
    GameCardReserve r;
    r.base = disc_profile_card(model) ? 372.0f : 198.0f;
    if (launcher_model_disc_count(model) > 1) r.base += 62.0f;
    if (model->save_offered != 0) r.base += 96.0f;
    if (model->password_text_path != nullptr || model->password_save_path != nullptr) r.base += 96.0f;
    if (bios_notice_shown(model)) r.base += 110.0f;
    if (model->msu1_offer_visible != 0) r.base += 198.0f;
    if (builtin_browse_shown()) r.base += 84.0f;
    r.base += status_h;
    return r;
}

float game_card_picture_h(float visible_h, float pad_y, float reserve, float note_h) {
    if (note_h > 0.0f) reserve += note_h + 40.0f;
    const float h = std::min(visible_h - 2.0f * pad_y - reserve, 368.0f);
    return h >= 96.0f ? h : 0.0f;
}

ImVec2 hero_boxart_size(const LauncherTexture& texture, float max_h, float avail_w) {
    if (!texture_present(texture)) return ImVec2(std::min(avail_w, 0.72f * max_h), max_h);
    const float w = max_h / static_cast<float>(texture.height) * static_cast<float>(texture.width);
    if (w > avail_w) return ImVec2(avail_w, avail_w / static_cast<float>(texture.width) * static_cast<float>(texture.height));
    return ImVec2(w, max_h);
}

ImVec2 image_fit_size(const LauncherTexture& texture, float max_w, float max_h) {
    if (!texture_present(texture)) return ImVec2(max_w, max_h);
    const float s = std::min(max_w / static_cast<float>(texture.width), max_h / static_cast<float>(texture.height));
    return ImVec2(static_cast<float>(texture.width) * s, static_cast<float>(texture.height) * s);
}

void hero_boxart_centered(const LauncherTexture& texture, float max_h, float avail_w) {
    const LauncherTheme& th = *g_th;
    const ImVec2 size = hero_boxart_size(texture, max_h, avail_w);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_w - size.x) * 0.5f);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (texture_present(texture)) {
        dl->AddImageRounded(texture_ref(texture), p0, p1, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(p0, p1, theme_color(th.border), 4.0f, 0, 1.0f);
    } else {
        // A drawn cartridge: body, label, three contact tabs and the label's window.
        dl->AddRectFilled(p0, p1, theme_color(th.panel_hovered), 6.0f);
        dl->AddRect(p0, p1, theme_color(th.border), 6.0f, 0, 1.0f);
        const float lw = 0.52f * size.x, lh = lw * 1.04f;
        const ImVec2 l0(p0.x + (size.x - lw) * 0.5f, p0.y + (size.y - lh) * 0.5f);
        const ImVec2 l1(l0.x + lw, l0.y + lh);
        dl->AddRectFilled(l0, l1, theme_color(th.accent_dim), 0.1f * lw);
        for (int i = 0; i < 3; ++i) {
            const float x = l0.x + (0.2f + 0.24f * static_cast<float>(i)) * lw;
            dl->AddRectFilled(ImVec2(x, l0.y - 0.05f * lh), ImVec2(x + 0.12f * lw, l0.y + 0.10f * lh),
                              theme_color(th.accent), 0.03f * lw);
        }
        dl->AddRectFilled(ImVec2(l0.x + 0.16f * lw, l0.y + 0.30f * lh), ImVec2(l1.x - 0.16f * lw, l1.y - 0.16f * lh),
                          theme_color(th.panel), 0.04f * lw);
    }
    ImGui::Dummy(size);
}

void image_fit(const LauncherTexture& texture, float max_w, float max_h) {
    const ImVec2 size = image_fit_size(texture, max_w, max_h);
    if (!texture_present(texture)) {
        ImGui::Dummy(size);
        return;
    }
    ImGui::Image(texture_ref(texture), size, ImVec2(0, 0), ImVec2(1, 1));
}

namespace {
void draw_card_body(LauncherModel* model, const LauncherTheme& theme);
}

void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill) {
    const bool open = fill ? korvane_launcher_ui::begin_child_bordered("game", ImVec2(0, 0))
                           : korvane_launcher_ui::begin_child_auto_height("game", 0.0f, true);
    if (open) draw_card_body(model, theme);
    row_flush();
    if (fill)
        ImGui::EndChild();
    else
        korvane_launcher_ui::end_child_auto_height();
}

void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float avail_w) {
    // The headline and its icon by the disc check's result.
    const bool chosen = model->rom_selected != 0;
    const int result = model->disc_info.status;
    const char* headline = "Disc not recognized";
    const LauncherTexture* icon = &g_verdict_none;
    LauncherColor color = theme.warn;
    if (!chosen) {
        headline = "No disc selected";
        color = theme.text_muted;
    } else if (result == 1) {
        headline = "Disc verified";
        icon = &g_verdict_ok;
        color = theme.good;
    } else if (result == 2) {
        headline = "Disc verified (warnings)";
        icon = &g_verdict_warn;
    } else if (result == 3) {
        headline = "Disc verification failed";
        icon = &g_verdict_bad;
        color = LauncherColor{0.945f, 0.322f, 0.322f, 1.0f};
    }
    const char* shown = launcher_i18n_text(headline);
    const float icon_h = 1.35f * ImGui::GetTextLineHeight();
    const float icon_w = texture_present(*icon)
                             ? icon_h * static_cast<float>(icon->width) / static_cast<float>(icon->height)
                             : icon_h;
    const float line_w = icon_w + 6.0f + ImGui::CalcTextSize(shown).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail_w - line_w) * 0.5f));
    if (texture_present(*icon)) {
        ImGui::Image(texture_ref(*icon), ImVec2(icon_w, icon_h), ImVec2(0, 0), ImVec2(1, 1));
    } else if (chosen) {
        state_mark(result == 1, theme);
    } else {
        ImGui::Dummy(ImVec2(icon_w, icon_h));
    }
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec4(color), "%s", shown);
    ImGui::Dummy(ImVec2(0, 8));

    // The disc selector of a set.
    const int discs = launcher_model_disc_count(model);
    if (model->rom_preselected == 0 && discs > 1) {
        ImGui::TextColored(theme_vec4(theme.text_muted), "%s", launcher_i18n_text("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int selected = launcher_model_disc_selected(model);
        const char* current = selected >= 0 ? launcher_model_disc_label(model, selected) : "";
        ImGui::SetNextItemWidth(avail_w);
        if (ImGui::BeginCombo("##disc_selection", current != nullptr ? current : "")) {
            for (int i = 0; i < discs; ++i) {
                ImGui::PushID(i);
                const char* label = launcher_model_disc_label(model, i);
                if (ImGui::Selectable(label != nullptr ? label : "", i == selected))
                    launcher_model_select_disc(model, i);
                if (i == selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    // The checklist, and under it what is wrong with the tracks.
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
        const float key_w = std::max(96.0f, ImGui::CalcTextSize(launcher_i18n_text("ISO header")).x + 18.0f);
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        for (const DiscChecklistRow& row : disc_checklist_rows(model))
            kv_row(row.key, row.value.c_str(), theme, row.marked, row.good);
        ImGui::EndTable();
    }
    const LauncherDiscInfo& d = model->disc_info;
    if (chosen && d.tracks_known != 0 && d.track_note[0] != '\0' && d.tracks_ok == 0) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + avail_w);
        text_wrapped_colored(theme.warn, launcher_i18n_text(d.track_note));
        ImGui::PopTextWrapPos();
    }
}

std::vector<DiscChecklistRow> disc_checklist_rows(const LauncherModel* model) {
    const char* dash = "\xE2\x80\x94";
    const bool chosen = model->rom_selected != 0;
    const LauncherDiscInfo& d = model->disc_info;
    const bool ok = d.status == 1 || d.status == 2;
    std::vector<DiscChecklistRow> rows;
    const auto row = [&](const char* key, const char* value, bool good) {
        rows.push_back({key, chosen ? value : dash, chosen, good});
    };
    const char* region = d.region[0] != '\0' ? d.region : dash;
    if (model->profile != nullptr && model->profile->short_disc_checklist != 0) {
        row("Region", region, d.region[0] != '\0');
        row("Disc image", launcher_i18n_text(ok ? "Matches" : "Mismatch"), ok);
    } else {
        row("Serial", d.serial[0] != '\0' ? d.serial : dash, d.serial[0] != '\0');
        row("Region", region, d.region[0] != '\0');
        row("ISO header", launcher_i18n_text(ok ? "OK" : "Mismatch"), ok);
        const char* sbi = d.sbi_state == LAUNCHER_SBI_FOUND     ? "OK"
                          : d.sbi_state == LAUNCHER_SBI_MISSING ? "Missing"
                                                                : "N/A";
        row("SBI File", launcher_i18n_text(sbi), d.sbi_state != LAUNCHER_SBI_MISSING);
    }
    if (chosen && d.tracks_known != 0) {
        if (d.track_count > 0) {
            row("Tracks", std::to_string(d.track_count).c_str(), d.tracks_ok != 0);
        } else if (d.track_note[0] != '\0') {
            row("Tracks", dash, false);
        }
    }
    return rows;
}

void panel_game_draw(LauncherModel* model, const LauncherTheme* theme) { draw_game_panel(model, *theme, g_game_fill_h); }

namespace {
void file_row_table(const LauncherModel* model, const LauncherTheme& theme, bool region) {
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        if (region && model->subtitle != nullptr && model->subtitle[0] != '\0')
            kv_row("Region", model->subtitle, theme, false, false);
        kv_row("File", model->rom_file_name[0] != '\0' ? model->rom_file_name : "(none)", theme,
               false, false);
        ImGui::EndTable();
    }
}

// The picture's size fitted into max_w x max_h, keeping its shape.
ImVec2 cover_fit(const LauncherTexture& t, float max_w, float max_h) {
    const float s = std::min(max_w / static_cast<float>(t.width), max_h / static_cast<float>(t.height));
    return ImVec2(static_cast<float>(t.width) * s, static_cast<float>(t.height) * s);
}

void draw_cover_popup() {
    if (g_artwork.textures.empty()) return;
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowSize(ImVec2(0.8f * io.DisplaySize.x, 0.85f * io.DisplaySize.y), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal("Cover gallery", nullptr, ImGuiWindowFlags_NoSavedSettings)) return;
    const LauncherTexture& t = g_artwork.textures[g_artwork.index % g_artwork.textures.size()];
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float room_h = std::max(1.0f, avail.y - 2.0f * ImGui::GetFrameHeightWithSpacing());
    const ImVec2 size = cover_fit(t, std::max(1.0f, avail.x), room_h);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - size.x) * 0.5f);
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::Image(texture_ref(t), size, ImVec2(0, 0), ImVec2(1, 1));
    ImGui::SetCursorPos(at);
    ImGui::InvisibleButton("##large_cover", ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));
    if (ImGui::Button(launcher_i18n_text("Close"))) {
        g_artwork.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The disc's cover gallery (or the box art, or a drawn placeholder), the
// verdict block and the file row.
void draw_disc_top(LauncherModel* model, const LauncherTheme& theme, float w, float reserve) {
    const ImGuiStyle& style = ImGui::GetStyle();
    artwork_gallery_refresh(g_artwork, model->disc_info.serial, artwork_base_folder(model), kGlCoverTextures);
    const float t_h = std::min(g_game_visible_h - 2.0f * style.WindowPadding.y - reserve, 368.0f);
    if (t_h >= 96.0f) {
        const std::size_t count = g_artwork.textures.size();
        if (count == 0 && !texture_present(g_boxart)) {
            hero_boxart_centered(g_boxart, t_h, w);
            ImGui::TextDisabled("%s", launcher_i18n_text("No readable cover images in this folder."));
        } else if (count == 0) {
            hero_boxart_centered(g_boxart, t_h, w);
        } else {
            if (g_artwork.index >= count) g_artwork.index = 0;
            const LauncherTexture& t = g_artwork.textures[g_artwork.index];
            const float frame = ImGui::GetFrameHeight();
            const float arrows = count > 1 ? frame + 4.0f : 0.0f;
            const ImVec2 size = cover_fit(t, std::max(1.0f, w - 2.0f * arrows), t_h);
            const ImVec2 top = ImGui::GetCursorPos();
            ImGui::SetCursorPosX(top.x + (w - size.x) * 0.5f);
            const ImVec2 at = ImGui::GetCursorPos();
            ImGui::Image(texture_ref(t), size, ImVec2(0, 0), ImVec2(1, 1));
            const ImVec2 below = ImGui::GetCursorPos();
            ImGui::SetCursorPos(at);
            if (ImGui::InvisibleButton("##enlarge_cover", ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)))) {
                g_artwork.open = true;
                ImGui::OpenPopup("Cover gallery");
            }
            item_tooltip(launcher_i18n_text("Click to enlarge"));
            if (count > 1) {
                const float mid = at.y + (size.y - frame) * 0.5f;
                ImGui::SetCursorPos(ImVec2(top.x, mid));
                if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
                    g_artwork.index = (g_artwork.index + count - 1) % count;
                ImGui::SetCursorPos(ImVec2(top.x + w - frame, mid));
                if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
                    g_artwork.index = (g_artwork.index + 1) % count;
            }
            ImGui::SetCursorPos(below);
            if (count > 1) {
                char caption[48];
                format_cell(caption, "%u / %u", static_cast<unsigned>(g_artwork.index + 1),
                            static_cast<unsigned>(count));
                const float cw = ImGui::CalcTextSize(caption).x;
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - cw) * 0.5f));
                ImGui::TextDisabled("%s", caption);
            }
            draw_cover_popup();
        }
    }
    ImGui::Dummy(ImVec2(0, 10));
    draw_verdict_block(model, theme, w);
    ImGui::Dummy(ImVec2(0, 10));
    file_row_table(model, theme, false);
}

// The box art, the verdict line and its note, and the file table.
void draw_cartridge_top(LauncherModel* model, const LauncherTheme& theme, float w, float reserve) {
    const ImGuiStyle& style = ImGui::GetStyle();

    // Picture.
    const char* note = model->rom_message[0] != '\0' ? launcher_i18n_text(model->rom_message) : "";
    const float note_h = note[0] != '\0' ? ImGui::CalcTextSize(note, nullptr, false, w).y : 0.0f;
    const float pic_h = game_card_picture_h(g_game_visible_h, style.WindowPadding.y, reserve, note_h);
    if (pic_h > 0.0f) {
        hero_boxart_centered(g_boxart, pic_h, w);
        ImGui::Dummy(ImVec2(0, 10));
    }

    // Verdict line.
    char headline[64];
    launcher_model_rom_headline(model, headline, sizeof headline);
    const char* shown = launcher_i18n_text(headline);
    const bool verified = launcher_model_rom_verified(model);
    const float line_w = ImGui::GetTextLineHeight() + 6.0f + ImGui::CalcTextSize(shown).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - line_w) * 0.5f));
    state_mark(verified, theme);
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(theme_vec4(verified ? theme.good : theme.warn), "%s", shown);

    // Verdict note.
    if (note[0] != '\0') {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextColored(theme_vec4(theme.text_muted), "%s", note);
        ImGui::PopTextWrapPos();
        if (ImGui::SmallButton(launcher_i18n_text("Copy details"))) {
            char report[2048];
            launcher_model_rom_report(model, report, sizeof report);
            ImGui::SetClipboardText(report);
        }
        item_tooltip(launcher_i18n_text("Copy this file's checksums and the required ROM"));
    }

    // File table.
    ImGui::Dummy(ImVec2(0, 10));
    file_row_table(model, theme, true);
    ImGui::Dummy(ImVec2(0, 12));

}

void draw_card_body(LauncherModel* model, const LauncherTheme& theme) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float w = ImGui::GetContentRegionAvail().x;
    float status_h = 0.0f;
    if (model->status_text[0] != '\0')
        status_h = ImGui::CalcTextSize(launcher_i18n_text(model->status_text), nullptr, false, w).y +
                   style.ItemSpacing.y;
    const GameCardReserve reserve = game_card_reserve(model, status_h);
    if (disc_profile_card(model))
        draw_disc_top(model, theme, w, reserve.base);
    else
        draw_cartridge_top(model, theme, w, reserve.base);

    // Browse buttons.
    const char* noun = launcher_i18n_text(media_noun(*model));
    if (model->rom_preselected != 0) {
        ImGui::BeginDisabled();
        ImGui::TextWrapped("%s", launcher_i18n_text(
                                     "This disc was chosen before the game started. To change it, quit and start again."));
        ImGui::EndDisabled();
    } else {
        const int disc_count = launcher_model_disc_count(model);
        const int selected = launcher_model_disc_selected(model);
        const int number = disc_count >= 2 && selected >= 0 ? launcher_model_disc_number(model, selected) : 0;
        const char* sbi = model->sbi_fn != nullptr ? " / SBI" : "";
        char label[48];
        if (number > 0)
            format_cell(label, "%s %s %d", launcher_i18n_text("Browse For"), noun, number);
        else
            format_cell(label, "%s %s", launcher_i18n_text("Browse For"), noun);
        if (sbi[0] != '\0') {
            char joined[48];
            format_cell(joined, "%s%s", label, sbi);
            copy_whole_chars(label, sizeof label, joined);
        }
        const char* const* patterns = nullptr;
        int count = 0;
        const char* filter = nullptr;
        game_patterns(model, &patterns, &count, &filter);
        if (ImGui::Button(label, ImVec2(w, 34.0f))) {
            char title[64];
            if (number > 0)
                format_cell(title, "Select %s %d", noun, number);
            else
                format_cell(title, "Select %s%s", noun, sbi);
            request_rom_picker(model, title, patterns, count, filter, false);
        }
        if (builtin_browse_shown()) {
            text_wrapped_colored(theme.text_muted,
                                 launcher_i18n_text(g_native_picker_failed
                                                        ? "The desktop file picker could not run."
                                                        : "No desktop file picker (zenity/kdialog) found."));
            char builtin[64];
            format_cell(builtin, "%s %s (built-in)", launcher_i18n_text("Browse For"), noun);
            if (ImGui::Button(builtin, ImVec2(w, 28.0f))) {
                char title[64];
                format_cell(title, "Select %s", noun);
                PickRequest request = rom_pick_request(model, title, patterns, count, filter, false);
                request.on_pick = [model](const char* path) {
                    if (path != nullptr) launcher_model_set_rom(model, path);
                };
                open_builtin_picker(model, std::move(request));
            }
        }
    }

    // BIOS notice.
    if (bios_notice_shown(model)) {
        ImGui::Dummy(ImVec2(0, 10));
        char required[192];
        format_cell(required, "%s %s", model->bios_name != nullptr ? model->bios_name : "BIOS",
                      launcher_i18n_text("required"));
        text_wrapped_colored(theme.warn, launcher_i18n_text(required));
        if (model->bios_message[0] != '\0') text_wrapped_colored(theme.text_muted, model->bios_message);
        text_wrapped_colored(theme.text_muted, launcher_i18n_text("Select it in Settings > System."));
    }

    // Status text.
    if (model->status_text[0] != '\0') text_wrapped_colored(theme.warn, launcher_i18n_text(model->status_text));

    // MSU-1 offer.
    if (model->msu1_offer_visible != 0) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_vec4(theme.panel_hovered));
        ImGui::PushStyleColor(ImGuiCol_Border, theme_vec4(theme.warn));
        if (korvane_launcher_ui::begin_child_auto_height("msu1_patch_block", w, true,
                                                         ImGuiWindowFlags_NoScrollbar |
                                                             ImGuiWindowFlags_NoScrollWithMouse)) {
            ImGui::TextColored(theme_vec4(theme.warn), "%s", launcher_i18n_text("MSU-1 patch available"));
            const char* prompt = model->msu1_note != nullptr && model->msu1_note[0] != '\0'
                                     ? model->msu1_note
                                     : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                       "original is never modified)?";
            text_wrapped_colored(theme.text_muted, launcher_i18n_text(prompt));
            ImGui::Dummy(ImVec2(0, 8));
            if (ImGui::Button(launcher_i18n_text("Patch ROM"), ImVec2(-1, 32))) launcher_model_apply_msu1_patch(model);
            ImGui::Dummy(ImVec2(0, theme.spacing_xs));
            if (ImGui::Button(launcher_i18n_text("Skip (Play Unpatched)"), ImVec2(-1, 32)))
                launcher_model_skip_msu1_patch(model);
        }
        korvane_launcher_ui::end_child_auto_height();
        ImGui::PopStyleColor(2);
    }

    // Save row.
    if (save_row_shown(model)) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, theme_vec4(theme.border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(model, theme);
    }
}
}  // namespace
