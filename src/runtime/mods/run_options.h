// The game's launch record: one plain record, zero-filled by the program entry
// and filled with the game's identity, defaults and hooks, then passed by const
// reference to everything that runs after the entry (the launch seam, the
// session, the mod ROM-data preparation, the session diagnostics writer).
//
// Every member means something when zero: an unset text is "not given", an
// unset hook means the game does not take part, an unset switch is off. Texts
// are borrowed NUL-terminated static strings the record never frees; hooks
// are plain function pointers without a context; the settings items and the
// sound source are borrowed for the whole process. The one owning member is
// `netplay_session`.
//
// The members are declared in their fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "src/platform/types.h"

namespace gba {
class ExternalDirectSource;
}  // namespace gba

struct RecompRuntimeUiItem;

namespace korvane {

struct TouchFrameInfo;        // touch_frame_info.h
struct ModNativeProgramProfile;
struct HostOverlay;
struct NetplaySession;        // supplied by a netplay host; never by this program

// The view a session shows: width = 240 + left + right, height = 160 + top +
// bottom. The game's view-geometry hook may change it before it is applied.
struct ViewGeometry {
    unsigned width = 240;
    unsigned margin_left = 0;
    unsigned margin_right = 0;
    unsigned height = 160;
    unsigned margin_top = 0;
    unsigned margin_bottom = 0;
};

// Filled by the game's presentation-anchor hook before each presented frame.
struct PresentationAnchor {
    bool native_geometry = false;  // a resize-driven view keeps 240 x 160 without margins
    bool anchor_top = false;       // the picture sits at the top of the window
};

// What the game's frame-start hook sees at the start of each new frame; built
// on the stack for the one call.
struct FrameStartInfo {
    u64 frame = 0;          // the picture processor's frame counter
    u32 view_width = 240;   // 240 + left + right
    u32 margin_left = 0;
    u32 margin_right = 0;
    u32 view_height = 160;  // 160 + top + bottom
    u32 margin_top = 0;
    u32 margin_bottom = 0;
    const u8* io_registers = nullptr;  // the 1 KiB I/O register block
    std::size_t io_size = 0;           // 1024
    u64 state_epoch = 0;               // g_runtime_state_epoch
};

struct RunOptions {
    // 1. A netplay host's session; when it is active the session hands its
    // boot description over instead of running frames. Null in this program.
    std::shared_ptr<NetplaySession> netplay_session;
    // 2. Game title: the session's title, the window title ("korvane" when
    // empty), the ROM picker's name.
    const char* title = nullptr;
    // 3. Expected SHA-1 of the user's ROM, 40 hex digits; lower-cased into the
    // session's options when non-empty.
    const char* expected_rom_sha1 = nullptr;
    // 4. Expected CRC-32 of the ROM; 0 = none.
    u32 expected_rom_crc32 = 0;
    // 5. The game's identity for the mod catalog; mods stay off when empty.
    const char* game_id = nullptr;
    // 6. Mod ROM-data preparation hook. It may change the bytes outside the
    // 192-byte header and leave a message for a refusal in *message; it
    // answers 0 unchanged, 1 changed, 3 changed and bound to an entry of
    // `native_programs`; anything else is refused.
    int (*rom_data_hook)(u8* rom, std::size_t size, const char** message, std::string* error) = nullptr;
    // 7, 8. Compiled native programs selectable for a prepared ROM image.
    const ModNativeProgramProfile* native_programs = nullptr;
    std::size_t native_program_count = 0;
    // 9. The mods may drive the view.
    bool gate_view_requests = false;
    // 10. Lets the game adjust the resolved view geometry.
    void (*view_geometry_hook)(ViewGeometry* geometry, unsigned drawable_width, unsigned drawable_height) = nullptr;
    // 11. Sampler predicate handed to the picture processor with the internal
    // resolution; without it no scale above 1 is allowed.
    bool (*internal_resolution_filter)(int, int) = nullptr;
    // 12. Largest validated width of the fixed widened view (240 or less: the
    // game has not opted in).
    u16 fixed_view_max_width = 0;
    // 13, 14. Largest size of the resize-driven view.
    u16 resize_view_max_width = 0;
    u16 resize_view_max_height = 0;
    // 15. The game supports the resize-driven view.
    bool resize_view_capable = false;
    // 16. 1 = density-driven sizing of the resize-driven view by default.
    u8 view_density_default = 0;
    // 17. Density factor of the resize-driven view.
    float view_density = 0.0f;
    // 18. Called before each presented frame.
    void (*presentation_anchor_hook)(PresentationAnchor* out, int) = nullptr;
    // 19. Resume a suspended session at start, and run the periodic autosave.
    bool suspend_resume = false;
    u8 reserved_after_suspend_resume = 0;  // copied onward; nothing reads it
    // 20. Last argument of HostWindow::open.
    bool resizable_window = false;
    // 21. Initial state of the frame-rate readout.
    bool fps_readout_default = false;
    // 22. Save states, fast-forward and rewind offered as "Assist Tools".
    bool assist_tools = false;
    // 23. Frames run at full speed at start under fast boot; 0 = no fast boot.
    u32 fast_boot_frames = 0;
    // 24-26. Defaults of window and configuration switches.
    bool ambient_bars_default = false;
    bool assist_tools_default = false;
    bool replay_capture_default = false;
    // 27. Default fast-forward multiplier (clamped to 2..10 where used).
    u8 fast_forward_multiplier_default = 0;
    // 28. Save-state slots offered; 0 means 9, more than 10 means 10.
    u8 state_slot_count = 0;
    // 29, 30. Rewind history length in seconds (0 = none) and capture interval.
    u8 rewind_seconds = 0;
    u8 rewind_interval_frames = 0;
    // 31. Period of the suspend-state autosave in seconds (x 60 frames); 0 = none.
    u8 autosave_seconds = 0;
    // 32. Called once at start-up with non-zero side margins.
    void (*view_margins_hook)(unsigned left, unsigned right) = nullptr;
    // 33. Run at the start of each new frame.
    void (*frame_start_hook)(const FrameStartInfo* info) = nullptr;
    // 34. Per-VBlank input policy: a 10-bit active-low mask of synthesized keys.
    u16 (*input_policy)(const TouchFrameInfo* info) = nullptr;
    // 35, 36. Touch gesture claims and the on-screen pad default (above 0: shown).
    u32 touch_claims = 0;
    i32 touch_pad_default = 0;
    // 37. Draws over each presented frame.
    void (*overlay_draw)(HostOverlay* overlay) = nullptr;
    // 38. The game's handler of debug-protocol requests; non-zero = handled.
    int (*debug_command_hook)(const char* request, void (*append)(void* context, const char* data, std::size_t length),
                              void* context) = nullptr;
    // 39. Writes the game's section of the session diagnostics file.
    void (*diagnostics_json)(void (*append)(void* context, const char* data, std::size_t length),
                             void* context) = nullptr;
    // 40, 41. Solar sensor cartridge and the game's brightness (0..255).
    bool solar_cartridge = false;
    int (*solar_brightness)() = nullptr;
    // 42-45. The game's settings-menu items and their value hooks. The
    // setter answers 0 for a key it does not know, 1 when the value was
    // applied and written, and a negative number when it was applied but the
    // game's settings file could not be written.
    const RecompRuntimeUiItem* settings_items = nullptr;
    std::size_t settings_item_count = 0;
    bool (*settings_get)(const char* key, int* value) = nullptr;
    int (*settings_set)(const char* key, int value) = nullptr;
    const void* reserved_after_settings_set = nullptr;  // never read
    bool reserved_before_gyro_calibration = false;      // copied onward; nothing reads it
    // 46. Multiplies the user's gyro sensitivity; used when finite and above 0.
    float gyro_calibration = 0.0f;
    // 47-49. Region, default configuration file name, version.
    const char* region = nullptr;
    const char* default_config = nullptr;
    const char* version = nullptr;
    // 50-53. File overrides; null = the default place.
    const char* config_ini_path = nullptr;
    const char* keybinds_ini_path = nullptr;
    const char* rom_cfg_path = nullptr;
    const char* bios_cfg_path = nullptr;
    // 54. Battery save path used when neither the configuration nor the
    // command line gives one.
    const char* default_save_path = nullptr;
    const void* reserved_before_rom_patches = nullptr;  // never read
    // 55. The launcher offers its ROM PATCH block.
    bool rom_patches = false;
    // 56. ROM SHA-1 the launcher accepts instead of `expected_rom_sha1`; the
    // note shown in the launcher's ROM patch block and the SHA-1 a patched
    // image must have (null: any). Handed on to the launcher unchanged; null
    // in this program.
    const char* launcher_rom_sha1 = nullptr;
    const char* rom_patch_note = nullptr;
    const char* rom_patch_expected_sha1 = nullptr;
    // 57-63. What the launcher and menu offer, and filter defaults.
    bool offer_fixed_wide_view = false;
    bool offer_resize_view = false;
    bool offer_gyro_sensitivity = false;
    bool offer_sharp_filter = false;
    bool sharp_filter_default = false;
    bool offer_affine_filter = false;
    bool affine_filter_default = false;
    // 64. Width passed as "--view-width" for the launcher's widescreen setting.
    u16 wide_view_width = 0;
    // 65-67. The launcher's view-width choices.
    const char* const* view_choice_labels = nullptr;
    const u16* view_choice_widths = nullptr;
    int view_choice_count = 0;
    // Box art shown on the launcher's game panel (null: the launcher's own);
    // handed on unchanged, null in this program.
    const char* boxart_path = nullptr;
    // 68. Theme of the launcher and the settings menu ("gba" when empty).
    const char* launcher_theme = nullptr;
    // 69-73. Launcher names and icons.
    const char* short_name = nullptr;
    const char* display_name = nullptr;
    const char* subtitle = nullptr;
    const char* icon_ico = nullptr;
    const char* icon_png = nullptr;
    // 74. Native replacement of the Direct Sound output.
    gba::ExternalDirectSource* sound_source = nullptr;
};

}  // namespace korvane
