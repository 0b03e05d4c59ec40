#include "src/runtime/mods/mod_state_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "src/platform/types.h"
#include "src/platform/log.h"

namespace korvane::debug {
namespace {

constexpr u32 kCatalogFormat = 1;

bool fail(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
    return false;
}

bool valid_provider_id(const char* id) {
    if (id == nullptr) return false;
    const std::string_view text(id, strnlen(id, kModStateIdLimit + 1));
    if (text.empty() || text.size() > kModStateIdLimit) return false;
    const auto letter_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!letter_or_digit(text.front())) return false;
    for (char c : text) {
        if (!letter_or_digit(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

}  // namespace

bool ModStateRegistry::register_provider(const ModStateProvider& provider, std::string* error) {
    if (closed_) return fail(error, "mod state: registration is closed after first snapshot");
    if (entries_.size() >= kModStateProviderLimit) return fail(error, "mod state: provider limit reached");
    if (!valid_provider_id(provider.id) || provider.capture == nullptr || provider.validate == nullptr ||
        provider.restore == nullptr) {
        return fail(error, "mod state: invalid provider registration");
    }
    for (const Entry& entry : entries_) {
        if (entry.id == provider.id) return fail(error, "mod state: duplicate provider id");
    }
    entries_.push_back(Entry{provider, provider.id});
    entries_.back().provider.id = nullptr;
    return true;
}

bool ModStateRegistry::serialize(SnapshotWriter& writer, std::string* error) const {
    closed_ = true;
    writer.u32(kCatalogFormat);
    writer.u32(static_cast<u32>(entries_.size()));
    for (const Entry& entry : entries_) {
        std::vector<u8> payload;
        if (!entry.provider.capture(entry.provider.user_data, payload, error)) return false;
        if (payload.size() > kModStatePayloadLimit) return fail(error, "mod state: provider payload too large");
        writer.u16(static_cast<u16>(entry.id.size()));
        writer.bytes(entry.id.data(), entry.id.size());
        writer.u32(entry.provider.schema);
        writer.u32(static_cast<u32>(payload.size()));
        writer.bytes(payload.data(), payload.size());
    }
    return true;
}

bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& reader, bool validate, bool apply,
                   std::string* error) {
    const std::vector<ModStateRegistry::Entry>& entries = registry.entries();
    const u32 format = reader.u32();
    const u32 count = reader.u32();
    if (!reader.ok || format != kCatalogFormat || count != entries.size()) {
        return fail(error, "mod state: catalog format or provider count mismatch");
    }
    for (const ModStateRegistry::Entry& entry : entries) {
        const u16 id_length = reader.u16();
        if (!reader.ok || id_length > kModStateIdLimit || reader.remaining() < id_length) {
            return fail(error, "mod state: invalid provider id in snapshot");
        }
        const u8* id = reader.take(id_length);
        const u32 schema = reader.u32();
        const u32 length = reader.u32();
        if (!reader.ok || length > kModStatePayloadLimit || reader.remaining() < length) {
            return fail(error, "mod state: invalid provider payload length");
        }
        if (id_length != entry.id.size() || (id_length != 0 && std::memcmp(id, entry.id.data(), id_length) != 0) ||
            schema != entry.provider.schema) {
            return fail(error, "mod state: provider catalog/schema mismatch");
        }
        // A buffer of its own, so a provider can read nothing but its payload.
        const u8* first = reader.take(length);
        const std::vector<u8> bytes(first, first + length);
        SnapshotReader payload(bytes.data(), bytes.data() + bytes.size());
        if (validate) {
            std::string reason;
            if (!entry.provider.validate(entry.provider.user_data, payload, &reason) || !payload.ok ||
                payload.remaining() != 0) {
                if (error != nullptr) *error = reason.empty() ? "mod state: provider payload rejected" : reason;
                return false;
            }
        }
        if (apply) {
            entry.provider.restore(entry.provider.user_data, payload);
            if (!payload.ok || payload.remaining() != 0) {
                korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                            "mod state: provider '%s' broke its restore contract\n", entry.id.c_str());
                std::abort();
            }
        }
    }
    if (!reader.ok || reader.remaining() != 0) return fail(error, "mod state: trailing data in MODS section");
    return true;
}

bool ModStateRegistry::preflight(SnapshotReader& reader, std::string* error) const {
    closed_ = true;
    return parse_catalog(*this, reader, true, false, error);
}

bool ModStateRegistry::restore(SnapshotReader& reader, std::string* error) const {
    return parse_catalog(*this, reader, false, true, error);
}

bool register_mod_state_provider(const ModStateProvider& provider, std::string* error) {
    return global_mod_state_registry().register_provider(provider, error);
}

ModStateRegistry& global_mod_state_registry() {
    static ModStateRegistry registry;
    return registry;
}

}  // namespace korvane::debug
