#include "src/runtime/session/game_config.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "src/platform/files.h"
#include "src/runtime/host/color_lut.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

// One "key = value" line being applied.
struct ConfigValue {
    Args& args;
    const std::string& value;
    const std::string& folder;  // the file's folder, for relative paths
    const std::string& path;    // the file's path, for messages
    std::string* region;        // null for overlays
    std::string* error;

    bool fail(std::string message) const {
        if (error != nullptr) *error = std::move(message);
        return false;
    }

    bool boolean() const { return value == "true" || value == "1"; }

    // A path value; an empty one leaves the field as it was.
    void path_into(std::string* field) const {
        if (!value.empty()) *field = resolve_config_path(folder, value);
    }

    // A CRC-32 in hex; empty means "not checked".
    bool crc32_into(u32* field, std::string_view key) const {
        if (value.empty()) {
            *field = 0;
            return true;
        }
        if (!try_parse_hex_u32(value, field)) return fail("invalid " + std::string(key) + " value in " + path);
        return true;
    }
};

using ApplyKey = bool (*)(ConfigValue& c);

struct ConfigKey {
    std::string_view section;
    std::string_view key;
    ApplyKey apply;
};

// Decimal, "0x" hexadecimal or leading-"0" octal, the whole text a number.
bool parse_u64_any_base(std::string_view text, u64* out) {
    u64 base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    u64 value = 0;
    for (char c : text) {
        u64 digit = 99;
        if (c >= '0' && c <= '9') digit = static_cast<u64>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<u64>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<u64>(c - 'A' + 10);
        if (digit >= base) return false;
        if (value > (~u64{0} - digit) / base) return false;
        value = value * base + digit;
    }
    *out = value;
    return true;
}

bool permitted_save_size(u64 size) {
    return size == 512 || size == 8192 || size == 32768 || size == 65536 || size == 131072;
}

constexpr ConfigKey kConfigKeys[] = {
    {"game", "short_name", [](ConfigValue& c) { c.args.short_name = c.value; return true; }},
    {"game", "default_region",
     [](ConfigValue& c) {
         if (c.region != nullptr) *c.region = c.value;
         return true;
     }},
    {"bios", "path", [](ConfigValue& c) { c.path_into(&c.args.bios_path); return true; }},
    {"bios", "sha1", [](ConfigValue& c) { c.args.bios_sha1 = lower_ascii(c.value); return true; }},
    {"bios", "crc32", [](ConfigValue& c) { return c.crc32_into(&c.args.bios_crc32, "[bios].crc32"); }},
    {"bios", "hle", [](ConfigValue& c) { c.args.bios_hle = c.boolean(); return true; }},
    {"bios", "hle_keep_intro", [](ConfigValue& c) { c.args.bios_hle_keep_intro = c.boolean(); return true; }},
    {"bios", "skip_intro", [](ConfigValue& c) { c.args.bios_skip_intro = c.boolean() ? 1 : 0; return true; }},
    {"rom", "path", [](ConfigValue& c) { c.path_into(&c.args.rom_path); return true; }},
    {"rom", "sha1",
     [](ConfigValue& c) {
         // Empty (or "TBD") leaves the digest unset; anything else must be one.
         if (!c.value.empty() && !is_sha1_hex(c.value))
             return c.fail("invalid [rom].sha1 value in " + c.path + " (expected 40 hex digits)");
         c.args.rom_sha1 = lower_ascii(c.value);
         return true;
     }},
    {"rom", "crc32", [](ConfigValue& c) { return c.crc32_into(&c.args.rom_crc32, "[rom].crc32"); }},
    {"save", "path", [](ConfigValue& c) { c.path_into(&c.args.save_path); return true; }},
    {"save", "type",
     [](ConfigValue& c) {
         if (c.value.empty()) return true;
         gba::SaveType type = gba::SaveType::Unknown;
         if (!parse_save_type(c.value, &type)) {
             return c.fail("invalid [save].type value \"" + c.value + "\" in " + c.path +
                           " (expected sram|eeprom|flash512|flash1m)");
         }
         c.args.save_type = type;
         return true;
     }},
    {"save", "size",
     [](ConfigValue& c) {
         if (c.value.empty()) return true;
         u64 size = 0;
         if (!parse_u64_any_base(c.value, &size) || !permitted_save_size(size))
             return c.fail("invalid [save].size value in " + c.path);
         c.args.save_size = size;
         return true;
     }},
    {"video", "screen",
     [](ConfigValue& c) {
         runtime::ScreenKind kind;
         if (!c.value.empty() && !runtime::screen_kind_from_name(c.value, kind)) {
             return c.fail("invalid [video].screen value in " + c.path + " (expected " + kScreenNamesExpected + ")");
         }
         c.args.screen = c.value;
         return true;
     }},
    {"video", "view_width",
     [](ConfigValue& c) {
         int width = 0;
         if (parse_int(c.value, &width) && width >= 240) c.args.view_width = width;
         return true;
     }},
    {"video", "resize_view", [](ConfigValue& c) { c.args.resize_view = c.boolean(); return true; }},
    {"video", "sharp_filter", [](ConfigValue& c) { c.args.sharp_filter = c.boolean(); return true; }},
    {"video", "internal_resolution",
     [](ConfigValue& c) {
         int factor = 0;
         if (!parse_int(c.value, &factor) || factor < 1 || factor > 128)
             return c.fail("video.internal_resolution must be from 1 through 128");
         c.args.internal_resolution = factor;
         return true;
     }},
    {"video", "affine_filter", [](ConfigValue& c) { c.args.affine_filter = c.boolean(); return true; }},
    {"video", "widescreen",
     [](ConfigValue& c) {
         int steps = 0;
         if (parse_int(c.value, &steps) && steps >= 0 && steps <= kWidescreenMax) c.args.view_width = 240 + 2 * steps;
         return true;
     }},
    {"audio", "shadow", [](ConfigValue& c) { c.args.audio_shadow = c.boolean(); return true; }},
};

const ConfigKey* find_key(std::string_view section, std::string_view key) {
    for (const ConfigKey& entry : kConfigKeys) {
        if (entry.section == section && entry.key == key) return &entry;
    }
    return nullptr;
}

// The line up to its first "#" outside double quotes.
std::string_view without_comment(std::string_view line) {
    bool in_quotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') in_quotes = !in_quotes;
        if (line[i] == '#' && !in_quotes) return line.substr(0, i);
    }
    return line;
}

std::string unquoted_value(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value == "TBD") value.clear();
    return value;
}

// Region and short name become parts of overlay file names.
bool safe_name_part(const std::string& name) {
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string folder_of(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) absolute = fs::path(path);
    return absolute.lexically_normal().parent_path().string();
}

// Whether any key of the table lies in `section`.
bool has_section(std::string_view section) {
    for (const ConfigKey& entry : kConfigKeys) {
        if (entry.section == section) return true;
    }
    return false;
}

// A value is either wrapped in double quotes as a whole or holds none.
bool quotes_balanced(const std::string& value) {
    const size_t quotes = static_cast<size_t>(std::count(value.begin(), value.end(), '"'));
    if (quotes == 0) return true;
    return quotes == 2 && value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

bool fail_at(std::string* error, const std::string& path, size_t line_number, const std::string& what) {
    if (error != nullptr) *error = "syntax error in " + path + " line " + std::to_string(line_number) + ": " + what;
    return false;
}

}  // namespace

bool apply_toml_file(const std::string& path, Args* args, std::string* region, std::string* error,
                     std::vector<std::string>* warnings) {
    // Read whole first: a folder, a pipe or a device is refused by what it
    // is, and never waited on.
    std::string text, why;
    const platform::ReadResult read = platform::read_regular_file(path, &text, &why);
    if (args == nullptr || read != platform::ReadResult::kRead) {
        if (error != nullptr) {
            *error = "could not open config " + path +
                     (read == platform::ReadResult::kNotRegular ? why.substr(path.size()) : std::string());
        }
        return false;
    }
    std::istringstream in(text);
    const std::string folder = folder_of(path);
    std::string section;
    bool in_table = false;  // a translator record: its keys are not the session's
    bool section_known = true;
    std::string raw;
    const auto warn = [&](const std::string& what, size_t line_number) {
        if (warnings != nullptr) {
            warnings->push_back("ignoring unknown " + what + " in " + path + " line " + std::to_string(line_number));
        }
    };
    for (size_t line_number = 1; std::getline(in, raw); ++line_number) {
        // An editor's UTF-8 byte-order mark is no part of the first line.
        if (line_number == 1 && raw.starts_with("\xEF\xBB\xBF")) raw.erase(0, 3);
        const std::string line = trim(without_comment(raw));
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            const bool table = line.size() >= 4 && line[1] == '[' && line[line.size() - 2] == ']';
            const std::string name = trim(std::string_view(line).substr(table ? 2 : 1, line.size() - (table ? 4 : 2)));
            if (name.empty()) return fail_at(error, path, line_number, "a section needs a name");
            section = name;
            in_table = table;
            section_known = table || has_section(name);
            if (!section_known) warn("section [" + name + "]", line_number);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return fail_at(error, path, line_number, "expected \"[section]\" or \"key = value\"");
        }
        const std::string key = trim(std::string_view(line).substr(0, equals));
        const std::string quoted = trim(std::string_view(line).substr(equals + 1));
        if (key.empty()) return fail_at(error, path, line_number, "a key is missing before \"=\"");
        if (!quotes_balanced(quoted)) return fail_at(error, path, line_number, "a quoted value is not closed");
        if (in_table) continue;
        const ConfigKey* entry = find_key(section, key);
        if (entry == nullptr) {
            if (section_known) warn("key " + (section.empty() ? key : section + "." + key), line_number);
            continue;
        }
        const std::string value = unquoted_value(quoted);
        ConfigValue c{*args, value, folder, path, region, error};
        if (!entry->apply(c)) return false;
    }
    return true;
}

bool load_config(Args* args, std::string* error, std::vector<std::string>* warnings) {
    if (args == nullptr) return false;
    if (args->config_path.empty()) return true;
    if (!config_file_exists(args->config_path)) {
        if (!args->config_path_set) return true;
        if (error != nullptr) *error = "config file does not exist: " + args->config_path;
        return false;
    }
    std::error_code ec;
    fs::path main_file = fs::absolute(fs::path(args->config_path), ec);
    if (ec) main_file = fs::path(args->config_path);
    main_file = main_file.lexically_normal();
    const std::string main_text = main_file.string();

    std::string region;
    if (!apply_toml_file(main_text, args, &region, error, warnings)) return false;
    if (region.empty()) return true;

    const std::string& short_name = args->short_name;
    if (!safe_name_part(region) || !safe_name_part(short_name)) {
        if (error != nullptr) *error = "invalid region or short name in " + main_text;
        return false;
    }
    const fs::path overlay_folder = main_file.parent_path() / "config";
    std::vector<fs::path> overlays{overlay_folder / (region + ".toml")};
    if (!short_name.empty()) {
        overlays.push_back(overlay_folder / (short_name + "_" + region + ".toml"));
        if (short_name.find('_') != std::string::npos) {
            std::string joined;
            for (char c : short_name) {
                if (c != '_') joined += c;
            }
            overlays.push_back(overlay_folder / (joined + "_" + region + ".toml"));
        }
    }
    for (const fs::path& overlay : overlays) {
        const std::string text = overlay.string();
        if (!config_file_exists(text)) continue;
        if (!apply_toml_file(text, args, nullptr, error, warnings)) return false;
    }
    return true;
}

std::string resolve_config_path(const std::string& folder, const std::string& value) {
    fs::path path(value);
    if (!path.is_absolute()) path = fs::path(folder) / path;
    return path.lexically_normal().string();
}

bool config_file_exists(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(path), ec);
    if (ec) return false;
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::unknown &&
           status.type() != fs::file_type::none;
}

}  // namespace korvane
