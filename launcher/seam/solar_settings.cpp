#include "launcher/seam/solar_settings.h"

#include <string_view>
#include <vector>

#include "launcher/core/config_sections.h"
#include "src/runtime/host/window_settings_file.h"

namespace korvane_seam {
namespace {

constexpr std::string_view kSolarSection = "Solar";

}  // namespace

void seam_solar_load(const std::string& path, SeamSolar& solar) {
    std::vector<std::string> lines;
    bool missing = false;
    if (!korvane::read_ini_lines(path, &lines, &missing) || missing) return;
    read_section_settings(lines, kSolarSection, [&](std::string_view key, std::string_view value) {
        using korvane::ini_name_equal;
        if (ini_name_equal(key, "zip")) solar.zip = std::string(value);
        else if (ini_name_equal(key, "country")) solar.country = std::string(value);
        else if (ini_name_equal(key, "source")) solar.source = value == "manual" ? 1 : 0;
        else if (ini_name_equal(key, "manual_step")) solar.manual_step = setting_integer(value);
        else if (ini_name_equal(key, "full_sun")) solar.full_sun = setting_integer(value);
    });
}

bool seam_solar_save(const std::string& path, const SeamSolar& solar) {
    const korvane::LauncherKeys settings = {
        {"zip", one_line_value("zip", solar.zip)},
        {"country", one_line_value("country", solar.country)},
        {"source", solar.source != 0 ? "manual" : "live"},
        {"manual_step", std::to_string(solar.manual_step)},
        {"full_sun", std::to_string(solar.full_sun)},
    };
    return korvane::save_ini_keys(path, {{kSolarSection, settings}});
}

}  // namespace korvane_seam
