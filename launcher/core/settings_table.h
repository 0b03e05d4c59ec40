// The settings of config.ini, one row each: where a setting lives (section
// and key), how its value is read and written, the range a load brings it
// into, its default, and where a person meets it: the launcher's row, the
// in-game menu's item and the session's command-line option. The launcher
// profile's reader and writer, the session's options and the menu's writes
// all go through these rows, so a setting is added or changed here.
//
// Every section of config.ini has one reader (korvane_seam::read_section_settings:
// whole-line comments only, so a value may hold '#') and one writer
// (korvane::save_ini_keys: the keys set directly under the section's first
// header, every other line kept, the file replaced through a temporary file).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/types.h"

namespace korvane_seam {

struct SeamConfig;

// How a value is read into its field and written back.
enum class SettingForm {
    kInteger,  // the leading decimal integer
    kSwitch,   // the same, stored as 0 or 1
    kPercent,  // the same, clamped to 0..100
    kSource,   // the same, clamped to 0..2
    kScreen,   // a kScreenTokens name
    kNumber,   // the leading floating-point number, written in the shortest form ("1", "0.25")
    kText,     // the value as it stands
};

// What a load does with a value outside `low`..`high`.
enum class SettingRange {
    kAsRead,    // nothing
    kClamp,     // the nearer end
    kDefault,   // the row's default
};

// The range the launcher's own controls keep a setting in, where it is
// narrower than the range a load brings the file's value into, and what a
// value outside it shows as there. All zero: the load's range and default.
struct LauncherRange {
    i32 low = 0, high = 0;
    i32 otherwise = 0;
};

struct SettingRow {
    std::string_view section;       // "Launcher", "Solar" or "Audio"
    std::string_view key;
    SettingForm form;
    SettingRange range;
    i32 low, high;
    std::string_view default_value;  // as the file writes it; empty text for a text
    std::string_view launcher_row = {};   // the launcher's row that shows it; empty: none
    std::string_view menu_item = {};      // the in-game menu's item key; empty: none
    std::string_view option = {};         // the session's option it becomes; empty: none
    std::string_view written_with = {};   // a key of the section the menu writes together with it
    // The field of the launcher profile it fills; null for the game window's
    // own keys and the other sections, which the profile does not hold.
    i32 SeamConfig::*integer = nullptr;
    std::string SeamConfig::*text = nullptr;
    LauncherRange launcher = {};
};

// Every row, [Launcher] first in the order the launcher profile writes it.
std::span<const SettingRow> settings_table();

// The 27 rows of the launcher profile, in that order.
std::span<const SettingRow> profile_settings();

// The row of `key` in `section` (names without regard to case); null when none.
const SettingRow* find_setting(std::string_view section, std::string_view key);

// The rows the menu item `menu_item` shows, and those written with them: a
// filter choice is written with the other filter, a strength with its switch.
std::vector<const SettingRow*> settings_of_menu_item(std::string_view menu_item);

// `value` as a load of the file leaves it: a switch 0 or 1, a percent
// 0..100, a source 0..2, then the row's range rule.
i32 setting_in_range(const SettingRow& row, i32 value);

// The same for the [Launcher] row of `key`; `value` as it is for a key the
// table does not hold.
i32 launcher_setting_in_range(std::string_view key, i32 value);

// The launcher's range of the [Launcher] row of `key`: its own where the row
// gives one, else the load's `low`..`high` with the row's default as
// `otherwise` (a number in hundredths, as the menu counts it). A key the
// table does not hold gives the whole i32 range and 0.
LauncherRange launcher_range(std::string_view key);

// A menu value as the file writes the row (a switch "0" or "1", a screen
// model by name, a number of hundredths as a decimal number).
std::string setting_text_of_menu_value(const SettingRow& row, int value);

}  // namespace korvane_seam
