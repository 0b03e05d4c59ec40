// The launcher's pages and the parts they are made of, as the window frame
// calls them: panels (each through the panel registry), the footer, the
// modals and the pages of the online and content subsystems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/footer.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/settings_rows.h"
#include "src/runtime/mods/mod_provider.h"

// The model's word for the game file, "ROM" when it gives none.
inline const char* media_noun(const LauncherModel& m) {
    return m.media_noun != nullptr && m.media_noun[0] != '\0' ? m.media_noun : "ROM";
}

// Panels of the registry and their availability tests.
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_install_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
bool avail_identity(const LauncherModel* model);
bool avail_save(const LauncherModel* model);
bool avail_tpak(const LauncherModel* model);
bool avail_input(const LauncherModel* model);
bool avail_system(const LauncherModel* model);
bool avail_solar(const LauncherModel* model);
bool avail_install(const LauncherModel* model);

// Whether the display and audio panels have rows beyond their fixed ones
// (so they size themselves rather than sit in a fixed-height region).
bool display_panel_is_tall(const LauncherModel* model);
bool audio_panel_is_tall(const LauncherModel* model);

// The solar panel's edits in progress: the buffers the inputs edit, kept
// from Edit to Save or Cancel (a source switch keeps them).
struct SolarEditState {
    char country[8] = "";
    bool country_editing = false;
    char zip[16] = "";
    bool zip_editing = false;
};
extern SolarEditState g_solar_edit;

// The install panel's last result, kept until the next shortcut change.
struct InstallStatus {
    char text[160] = "";
    bool good = false;
};
extern InstallStatus g_install_status;
// The status after a shortcut change of the entry `label` (translated):
// "<label> added." or "removed." on success, else the service's error text,
// "That didn't work." when it gave none.
void install_note_result(const char* label, bool on, bool ok, const char* error);

// The audio buffer's 20..180 ms target in 5 ms steps, with its caption and a
// reset to 70; true when `*ms` changed.
bool draw_audio_buffer_slider(const char* id, int* ms);

// The window frame's other parts.
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_confirmation_modals(LauncherModel* model, const LauncherTheme* theme);
void draw_assist_tools(LauncherModel* model, const LauncherTheme* theme);


// A picture fitted into max_w x max_h, keeping its shape; an empty item of
// that size without a picture.
void image_fit(const LauncherTexture& texture, float max_w, float max_h);
ImVec2 image_fit_size(const LauncherTexture& texture, float max_w, float max_h);

// The game card. Its lower part's height (everything below the picture but
// the verdict note), with `status_h` the wrapped status line and its spacing.
struct GameCardReserve {
    float base = 0.0f;
};
GameCardReserve game_card_reserve(const LauncherModel* model, float status_h);
// The picture's height in a window `visible_h` high: what the reserve and the
// note (plus 40 when there is one) leave, at most 368; 0 (no picture) below 96.
float game_card_picture_h(float visible_h, float pad_y, float reserve, float note_h);
// The box art's size at `max_h` in `avail_w`, narrowed to the width; the
// drawn cartridge's without a texture.
ImVec2 hero_boxart_size(const LauncherTexture& texture, float max_h, float avail_w);
// The box art (or a drawn cartridge) centred in `avail_w`.
void hero_boxart_centered(const LauncherTexture& texture, float max_h, float avail_w);
void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill);
// The disc profiles' headline, disc selector and checklist.
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float avail_w);
// One row of the disc checklist: its key (translated when drawn), its value
// ("—" for every row without a chosen disc) and its mark, shown only when a
// disc is chosen.
struct DiscChecklistRow {
    const char* key;
    std::string value;
    bool marked;
    bool good;
};
std::vector<DiscChecklistRow> disc_checklist_rows(const LauncherModel* model);

// The cover gallery of the disc profiles: the covers found for the disc
// identity last looked up, those that loaded, and the one on show.
struct ArtworkGallery {
    std::string key;
    std::vector<std::filesystem::path> paths;
    std::vector<LauncherTexture> textures;
    std::uint64_t index = 0;
    bool open = false;
};
extern ArtworkGallery g_artwork;
// The most pixels (width x height summed) the gallery keeps in textures.
inline constexpr std::uint64_t kCoverPixelBudget = 33554432;
// How covers become textures: the GL loader in the window, a stand-in in tests.
struct CoverTextures {
    LauncherTexture* (*load)(LauncherTexture*, const char*);
    void (*free)(LauncherTexture*);
};
extern const CoverTextures kGlCoverTextures;
// The folder the covers' sub-folders live in: the host's artwork folder for
// media chosen before start, else the program folder, joined with "artwork".
std::filesystem::path artwork_base_folder(const LauncherModel* model);
// Rebuilds the gallery for `key` when it differs from the one it holds:
// frees its textures, scans `folder` and loads the covers that fit the pixel
// budget. True when it rebuilt. An empty key never differs from a fresh
// gallery's, so a disc without a serial never scans.
bool artwork_gallery_refresh(ArtworkGallery& gallery, const std::string& key, const std::filesystem::path& folder,
                             const CoverTextures& textures);
// Frees every texture and empties the gallery, its key too (the window
// loop, at its end).
void artwork_gallery_release(ArtworkGallery& gallery, const CoverTextures& textures);

// The battery-save and game-password rows under the game card.
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
// `text` as it stands when it fits `max_w`, else its longest run of whole
// characters that fits followed by "…", or "…" alone; returns the bytes
// written.
std::size_t fit_with_end_ellipsis(const char* text, float max_w, char* out, std::size_t size);

// The SAVES panel's and the pak panel's card grids: how many cards a line
// holds and how wide each is, for `cards` cards in `avail_w` pixels.
struct SaveCardGrid {
    int columns = 1;
    float width = 0.0f;
};
// Cards 300 wide (as wide as the panel, up to 300, when one fits a line).
SaveCardGrid save_card_grid(float avail_w, int cards, float spacing);
// Cards at least 300 wide sharing the line's width.
SaveCardGrid pak_card_grid(float avail_w, int cards, float spacing);
// The body of one memory-card card (slot 0 or 1).
void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);

// What the host's pak inspection reports for a port's cartridge, as it lies
// in the model's record; texts are cut to their cells when read.
struct TpakReport {
    char title[96];
    char save_summary[32];
    char id_text[16];
    std::int32_t kind;  // 1 to 4; any other value: the default icon
};
static_assert(sizeof(TpakReport) <= sizeof(RecompLauncherCTpakInfo), "a pak report fits the host's record");
TpakReport tpak_report(const RecompLauncherCTpakInfo& info);
// The pak kinds by `launcher_model_tpak_enabled` (0 or 1); a port is shown
// only when its kind has a body.
struct PakKind {
    int kind;
    const char* label;
    void (*body)(LauncherModel* model, const LauncherTheme* theme, int port);
};
extern const PakKind kPakKinds[2];
void draw_pak_card(LauncherModel* model, const LauncherTheme* theme, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme* theme, int port);

// Pages and helpers of the online and content subsystems.
void draw_rom_patch(LauncherModel* model, const LauncherTheme* theme);
void draw_mod_catalog_diagnostics(LauncherModel* model, const LauncherTheme* theme);
void draw_mod_features(LauncherModel* model, const LauncherTheme* theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_signin_page(LauncherModel* model, const LauncherTheme* theme);
// One mod feature option row, its changes written through the provider.
void draw_mod_feature_option(LauncherModel* model, const RecompLauncherCModFeature* feature,
                             const RecompLauncherCModOption* option);
// The netplay modals that open themselves from their model flags, the
// network settings file and the lobby list request.
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme* theme);
void np_save_network_settings(LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
// The provider's last error (or "The mod operation failed.") as the mod message.
void mod_note_error(LauncherModel* model);
// "by: " and the author text, the names of `links` in it drawn as links
// (opened only when they are http or https).
void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* theme);
// A manifest's link: `length` bytes of `label`, clickable (opening `url`)
// only when the link may be opened, else plain text.
void draw_mod_web_link(const char* label, std::size_t length, const char* url, const LauncherTheme& theme);
// "Source: " and a manifest's source link (its label, or "Project page"),
// nothing when `url` is empty.
void draw_mod_source_line(const char* label, const char* url, const LauncherTheme& theme);
// The Quick Mods card's body: its caption and the listed features marked for
// it, each with its switch (disabled while mods may not be changed).
void draw_quick_mods(LauncherModel* model);
const char* np_effective_name(const LauncherModel* model);
void np_open_name_modal(LauncherModel* model);
