#include "src/runtime/mods/mod_state_registry.h"

#include "src/platform/types.h"

namespace korvane::debug {
namespace {

constexpr u32 kCatalogFormat = 1;

void set_error(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
}

}  // namespace

bool ModStateRegistry::serialize(SnapshotWriter& writer, std::string* /*error*/) const {
    closed_ = true;
    writer.u32(kCatalogFormat);
    writer.u32(static_cast<u32>(provider_count()));
    return true;
}

bool ModStateRegistry::parse_catalog(SnapshotReader& reader, std::string* error) const {
    const u32 format = reader.u32();
    const u32 count = reader.u32();
    if (!reader.ok || format != kCatalogFormat || count != provider_count()) {
        set_error(error, "mod state: catalog format or provider count mismatch");
        return false;
    }
    if (reader.remaining() != 0) {
        set_error(error, "mod state: trailing data in MODS section");
        return false;
    }
    return true;
}

bool ModStateRegistry::preflight(SnapshotReader& reader, std::string* error) const {
    closed_ = true;
    return parse_catalog(reader, error);
}

bool ModStateRegistry::restore(SnapshotReader& reader, std::string* error) const {
    return parse_catalog(reader, error);
}

ModStateRegistry& global_mod_state_registry() {
    static ModStateRegistry registry;
    return registry;
}

}  // namespace korvane::debug
