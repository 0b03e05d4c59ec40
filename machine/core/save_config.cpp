#include "machine/core/save_config.h"

#include "src/platform/env.h"

namespace gba {

const char* save_type_name(SaveType type) {
    switch (type) {
        case SaveType::Unknown: return "unknown";
        case SaveType::Sram: return "SRAM";
        case SaveType::Flash64K: return "Flash 64KB (512 Kbit)";
        case SaveType::Flash128K: return "Flash 128KB (1 Mbit)";
        case SaveType::Eeprom: return "EEPROM";
    }
    return "?";
}

}  // namespace gba

namespace korvane {
namespace {

using gba::SaveType;

void set_error(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

const char* expected_sizes(SaveType type) {
    switch (type) {
        case SaveType::Sram: return "32768";
        case SaveType::Flash64K: return "65536";
        case SaveType::Flash128K: return "131072";
        case SaveType::Eeprom: return "512 or 8192";
        case SaveType::Unknown: break;
    }
    return "0";
}

}  // namespace

bool parse_save_type(std::string_view text, SaveType* out) {
    if (out == nullptr || text.empty()) return false;
    std::string word(text);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    struct Name {
        const char* word;
        SaveType type;
    };
    static constexpr Name kNames[] = {
        {"sram", SaveType::Sram},
        {"eeprom", SaveType::Eeprom},
        {"flash512", SaveType::Flash64K},
        {"flash1m", SaveType::Flash128K},
    };
    for (const Name& name : kNames) {
        if (word == name.word) {
            *out = name.type;
            return true;
        }
    }
    return false;
}

u64 default_save_size(SaveType type) {
    switch (type) {
        case SaveType::Sram: return 32768;
        case SaveType::Flash64K: return 65536;
        case SaveType::Flash128K: return 131072;
        case SaveType::Eeprom: return 8192;
        case SaveType::Unknown: break;
    }
    return 0;
}

bool valid_save_size(SaveType type, u64 size) {
    switch (type) {
        case SaveType::Unknown: return size == 0;
        case SaveType::Eeprom: return size == 512 || size == 8192;
        case SaveType::Sram:
        case SaveType::Flash64K:
        case SaveType::Flash128K: return size == default_save_size(type);
    }
    return false;
}

const char* save_type_source_name(SaveTypeSource source) {
    switch (source) {
        case SaveTypeSource::RomSignature: return "rom-signature";
        case SaveTypeSource::GameConfig: return "game-config";
        case SaveTypeSource::Environment: return "environment";
    }
    return "unknown";
}

bool resolve_save_configuration(SaveType rom_type, std::optional<SaveType> config_type, u64 config_size,
                                const char* env_value, SaveConfiguration* out, std::string* error) {
    if (out == nullptr) {
        set_error(error, "save configuration output is null");
        return false;
    }

    SaveConfiguration result;
    if (env_value != nullptr) {
        if (!parse_save_type(env_value, &result.type)) {
            set_error(error, std::string("unknown ") + kSaveTypeEnvironmentVariable + "=\"" + env_value +
                                 "\" (expected sram|eeprom|flash512|flash1m)");
            return false;
        }
        result.source = SaveTypeSource::Environment;
    } else if (config_type.has_value()) {
        result.type = *config_type;
        result.source = SaveTypeSource::GameConfig;
    } else {
        result.type = rom_type;
        result.source = SaveTypeSource::RomSignature;
    }

    // A configured size applies whichever source chose the type.
    result.size = config_size != 0 ? config_size : default_save_size(result.type);
    if (!valid_save_size(result.type, result.size)) {
        set_error(error, "save size " + std::to_string(result.size) + " is incompatible with " +
                             gba::save_type_name(result.type) + " (expected " + expected_sizes(result.type) +
                             ")");
        return false;
    }
    *out = result;
    return true;
}

const char* save_type_environment_value() {
    return platform::env_raw(kSaveTypeEnvironmentVariable, platform::EnvEmpty::kIsValue);
}

}  // namespace korvane
