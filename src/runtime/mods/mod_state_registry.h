// The registry of mod state providers and the save-state "MODS" section.
//
// A plug-in with state of its own registers a provider before the session
// first saves or loads a state; from then on every state carries its payload
// in the MODS section, and loading hands the payload back: first to the
// provider's `validate` (the container's preflight, before anything of the
// machine changes), then, once the machine's own sections are restored, to
// its `restore`, which may no longer fail.
//
// The MODS payload, little-endian: u32 catalog format 1, u32 provider count,
// then per provider in registration order: u16 id length, the id bytes, u32
// schema, u32 payload length (at most 4 MiB), the payload. Records are
// matched to providers by position; nothing may follow the last one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/core/snapshot.h"

namespace korvane::debug {

struct ModStateProvider {
    // 1 to 64 characters of a-z, 0-9, '.', '_' and '-', starting with a
    // letter or digit. Copied at registration.
    const char* id = nullptr;
    std::uint32_t schema = 0;  // a load accepts only the same value
    void* user_data = nullptr;
    // Appends the current state to the empty vector; false aborts the save.
    bool (*capture)(void* user_data, std::vector<std::uint8_t>& payload, std::string* error) = nullptr;
    // Checks a payload without applying it; must read it to its exact end.
    bool (*validate)(void* user_data, SnapshotReader& payload, std::string* error) = nullptr;
    // Applies a payload that `validate` accepted; must read it to its exact end.
    void (*restore)(void* user_data, SnapshotReader& payload) = nullptr;
};

inline constexpr size_t kModStateProviderLimit = 32;
inline constexpr size_t kModStateIdLimit = 64;
inline constexpr std::uint32_t kModStatePayloadLimit = 4u << 20;

class ModStateRegistry {
public:
    struct Entry {
        ModStateProvider provider;  // its `id` is not used after registration
        std::string id;
    };

    // Refused once the registry is closed, beyond 32 providers, for a bad id
    // or a missing callback, and for an id registered already.
    bool register_provider(const ModStateProvider& provider, std::string* error);

    // Registered providers; the container writes MODS only when there are any.
    size_t provider_count() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

    // Appends the section payload; closes the registry, also on failure
    // (after which the writer may hold a partial section).
    bool serialize(SnapshotWriter& writer, std::string* error) const;
    // Checks a section payload, each provider validating its own; changes
    // nothing but closing the registry.
    bool preflight(SnapshotReader& reader, std::string* error) const;
    // Applies a payload that `preflight` accepted. A provider that breaks its
    // contract here (reads too little or too much) ends the process: the
    // machine is already restored and would go on half restored.
    bool restore(SnapshotReader& reader, std::string* error) const;

    bool closed() const { return closed_; }

private:
    std::vector<Entry> entries_;
    mutable bool closed_ = false;
};

// The walker `preflight` (validate) and `restore` (apply) share.
bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& reader, bool validate, bool apply,
                   std::string* error);

// register_provider on the process-wide registry.
bool register_mod_state_provider(const ModStateProvider& provider, std::string* error);

// The process-wide registry, created empty and open on first use.
ModStateRegistry& global_mod_state_registry();

}  // namespace korvane::debug
