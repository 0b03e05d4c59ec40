// Cartridge save types and the choice of the save memory a session runs with:
// the strongest of KORVANE_SAVE_TYPE, the game configuration's [save] section
// and the ROM's save-library signature, with a size that type can have.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/platform/types.h"

namespace gba {

enum class SaveType : u32 {
    Unknown = 0,
    Sram = 1,
    Flash64K = 2,
    Flash128K = 3,
    Eeprom = 4,
};

// "unknown", "SRAM", "Flash 64KB (512 Kbit)", "Flash 128KB (1 Mbit)", "EEPROM";
// "?" for a value outside the enumeration.
const char* save_type_name(SaveType type);

}  // namespace gba

namespace korvane {

enum class SaveTypeSource : u32 {
    RomSignature = 0,
    GameConfig = 1,
    Environment = 2,
};

struct SaveConfiguration {
    gba::SaveType type = gba::SaveType::Unknown;
    u64 size = 0;  // bytes
    SaveTypeSource source = SaveTypeSource::RomSignature;
};

// The environment variable that overrides every other source.
inline constexpr const char* kSaveTypeEnvironmentVariable = "KORVANE_SAVE_TYPE";

// "sram", "eeprom", "flash512" or "flash1m" in any letter case, nothing
// trimmed. `out` is written only on success.
bool parse_save_type(std::string_view text, gba::SaveType* out);

// 32768, 65536, 131072, 8192 by type; 0 for Unknown and values outside 1-4.
u64 default_save_size(gba::SaveType type);

// Whether `size` is one the type can have (EEPROM: 512 or 8192; Unknown: 0).
bool valid_save_size(gba::SaveType type, u64 size);

// "rom-signature", "game-config", "environment"; "unknown" otherwise.
const char* save_type_source_name(SaveTypeSource source);

// `env_value` is the raw text of KORVANE_SAVE_TYPE, null when unset (an empty
// value counts as set). `config_size` 0 means "not configured". `out` is
// written only on success; `error` may be null.
bool resolve_save_configuration(gba::SaveType rom_type, std::optional<gba::SaveType> config_type,
                                u64 config_size, const char* env_value, SaveConfiguration* out,
                                std::string* error);

// The raw value of KORVANE_SAVE_TYPE for resolve_save_configuration: null when
// unset, the text as it is otherwise (empty included).
const char* save_type_environment_value();

}  // namespace korvane
