#include "src/runtime/mods/mod_rom_data.h"

#include <algorithm>
#include <cstring>

#include "machine/core/sha1.h"
#include "src/runtime/mods/run_options.h"

namespace korvane::mod_rom_data_internal {

namespace {

enum HookResult : int { kUnchanged = 0, kChanged = 1, kNeedsNativeProgram = 3 };

bool valid_save_namespace(const char* name) {
    return std::all_of(name, name + std::strlen(name),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

bool prepare(const RunOptions& options, std::vector<u8>& rom, std::string* sha1, std::string* error,
             const ModNativeProgramProfile** profile) {
    if (profile != nullptr) *profile = nullptr;
    if (options.rom_data_hook == nullptr) return true;
    const auto fail = [&](const std::string& text) {
        if (error != nullptr) *error = text;
        return false;
    };
    if (sha1 == nullptr || rom.size() < kHeaderSize) return fail("Invalid cartridge image for ROM preparation");

    u8 header[kHeaderSize];
    std::memcpy(header, rom.data(), kHeaderSize);
    const char* message = nullptr;
    const int result = options.rom_data_hook(rom.data(), rom.size(), &message, error);
    // Whatever the hook answered, the digest is that of the bytes it left.
    *sha1 = gba::sha1(rom.data(), rom.size()).hex();
    const bool known = result == kUnchanged || result == kChanged || result == kNeedsNativeProgram;
    if (!known || std::memcmp(header, rom.data(), kHeaderSize) != 0) {
        return fail(message != nullptr ? message : "Invalid preparation result or modified cartridge header");
    }
    if (result != kNeedsNativeProgram) return true;

    if (profile == nullptr || options.native_programs == nullptr) {
        return fail("Prepared image has no compiled native program catalog");
    }
    const ModNativeProgramProfile* match = nullptr;
    for (std::size_t i = 0; i < options.native_program_count; ++i) {
        const ModNativeProgramProfile& entry = options.native_programs[i];
        if (entry.sha1 == nullptr || *sha1 != entry.sha1) continue;
        if (match != nullptr || entry.program == nullptr || entry.program->table == nullptr ||
            entry.program->table_count == 0) {
            return fail("Invalid or ambiguous compiled native program profile");
        }
        if (entry.save_namespace == nullptr || *entry.save_namespace == '\0') {
            return fail("Compiled native program requires a battery-save namespace");
        }
        if (!valid_save_namespace(entry.save_namespace)) return fail("Invalid compiled native program save namespace");
        match = &entry;
    }
    if (match == nullptr) return fail("Prepared cartridge has no exact compiled native program");
    *profile = match;
    return true;
}

}  // namespace korvane::mod_rom_data_internal
