#include "game/sunvault_launch_record.h"

#include <string>

#include "launcher/seam/preboot_paths.h"
#include "src/platform/env.h"

namespace {

constexpr const char* kTheme =
    "gba;background=#201010;background2=#302010;panel=#302010;panel_hovered=#3A2410;control=#402010;"
    "control_hovered=#503018;border=#4E7A14;accent=#A0E010;accent_dim=#60B000;accent_text=#201010;"
    "accent2=#A0F090;text=#F0F0C0;text_muted=#C8B088;good=#90F0D0;warn=#E0A080;focus_ring=#D0F080;"
    "scanlines=0;row_height=52;font_body=20;font_title=40;font_small=14";

}  // namespace

void sunvault_fill_launch_record(korvane::RunOptions& r) {
    namespace platform = korvane::platform;
    r.title = "Brindle and the Sunken Vault";
    r.expected_rom_sha1 = SUNVAULT_ROM_SHA1;
    r.expected_rom_crc32 = SUNVAULT_ROM_CRC32;
    r.game_id = "brindle-sunken-vault-us";
    r.version = "0.1.0";
    r.default_config = "game.toml";
    r.region = "USA";
    r.default_save_path = "saves/sunvault_us.sav";
    r.gyro_calibration = 1.0f;
    r.touch_pad_default = -1;
    r.fixed_view_max_width = 240;
    r.resize_view_max_width = 240;
    r.resize_view_max_height = 160;
    r.view_density = 0.3f;
    r.launcher_theme = kTheme;
    r.short_name = "sunvault";
    r.display_name = "Sunvault";
    r.subtitle = "Brindle and the Sunken Vault, recompiled for PC";
    r.icon_ico = "assets/img/icon.ico";
    r.icon_png = "assets/img/icon.png";
    r.resizable_window = true;
    r.assist_tools = true;
    r.ambient_bars_default = true;
    r.assist_tools_default = true;
    r.replay_capture_default = true;
    r.fast_boot_frames = 540;
    r.fast_forward_multiplier_default = 4;
    r.state_slot_count = 9;
    r.rewind_seconds = 30;
    r.rewind_interval_frames = 15;
    r.offer_fixed_wide_view = false;
    r.offer_resize_view = false;
    if (platform::env_switch("SUNVAULT_WS_EXPERIMENT", platform::env_rule::on_when_one_prefix)) {
        r.fixed_view_max_width = 284;
    }
}

std::string sunvault_program_folder(int argc, const char* const* argv) {
    return korvane_seam::base_folder(argc, argv);
}
