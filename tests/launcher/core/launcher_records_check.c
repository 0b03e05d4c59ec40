/* The launcher core's flat headers seen by a C11 compiler. */
#include <string.h>

#include "launcher/core/launcher_boot_timing.h"
#include "launcher/core/launcher_card_service.h"
#include "launcher/core/launcher_digests.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_file_picker.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_launch_options.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_mod_text_path.h"
#include "launcher/core/launcher_mod_visibility.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/core/launcher_settings_file.h"
#include "launcher/core/memcard_format.h"
#include "tests/launcher/core/launcher_record_layout.h"

#define KVTEST_ENTRY(T, m) {#T "." #m, offsetof(T, m), sizeof(((T*)0)->m)},
const KvRecordLayoutEntry kvtest_c_record_layout[] = {KVTEST_LAUNCHER_LAYOUT(KVTEST_ENTRY)};
const size_t kvtest_c_record_layout_count = sizeof kvtest_c_record_layout / sizeof kvtest_c_record_layout[0];
const size_t kvtest_c_record_sizes[7] = KVTEST_RECORD_SIZES;

const char* kvtest_c_profile_id(const char* system_name) {
    RecompLauncherCConfig config;
    memset(&config, 0, sizeof config);
    config.system_name = system_name;
    return launcher_system_profile_for(&config)->id;
}

void kvtest_c_cut_postal_code(const char* text, char out[16]) {
    RecompLauncherCSettings settings;
    memset(&settings, 0, sizeof settings);
    safe_copy(settings.solar_zip, sizeof settings.solar_zip, text);
    memcpy(out, settings.solar_zip, sizeof settings.solar_zip);
}
