// The registry of mod state providers and the save-state "MODS" section.
//
// Stand-in until the mod runtime lands: no provider can register, so the
// registry is always empty, the container writes no MODS section, and a
// MODS section read back must be the catalog of an empty registry (format
// 1, no providers, nothing after).
#pragma once

#include <cstddef>
#include <string>

#include "machine/core/snapshot.h"

namespace korvane::debug {

class ModStateRegistry {
public:
    // Registered providers; the container writes MODS only when it is not 0.
    size_t provider_count() const { return 0; }
    bool empty() const { return provider_count() == 0; }

    // Appends the catalog (format, provider count, one record per provider).
    bool serialize(SnapshotWriter& writer, std::string* error) const;
    // Checks a MODS payload against the registered providers; changes nothing
    // but closes the registry to registrations.
    bool preflight(SnapshotReader& reader, std::string* error) const;
    // Applies a payload that `preflight` accepted.
    bool restore(SnapshotReader& reader, std::string* error) const;

    bool closed() const { return closed_; }

private:
    bool parse_catalog(SnapshotReader& reader, std::string* error) const;

    mutable bool closed_ = false;
};

// The process-wide registry, created empty on first use.
ModStateRegistry& global_mod_state_registry();

}  // namespace korvane::debug
