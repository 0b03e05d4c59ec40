// The mod state registry: who may register, the MODS payload byte for byte,
// and every way a payload read back can be refused before any provider
// applies anything.
#include "src/runtime/mods/mod_state_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace {

using korvane::debug::ModStateProvider;
using korvane::debug::ModStateRegistry;
using korvane::debug::SnapshotReader;
using korvane::debug::SnapshotWriter;

// A provider whose state is a byte string; how it reads back is set per test.
struct StateOwner {
    // Copied out by capture and never changed by validate or restore, so one owner can serve
    // several saves and loads.
    std::vector<u8> state;
    bool capture_fails = false;
    size_t validate_reads_short = 0;  // bytes validate leaves unread
    // Null accepts the payload. An empty text refuses it without giving a reason, which is a case
    // of its own for the registry.
    const char* validate_refusal = nullptr;
    size_t restore_reads_short = 0;
    // One entry per call, holding the bytes that call read, so the tests can see both how often a
    // provider was called and what it was given.
    std::vector<std::vector<u8>> validated;
    std::vector<std::vector<u8>> restored;
};

// On failure the payload is left alone and the text is set only if the caller passed somewhere to
// put it.
bool owner_capture(void* user, std::vector<u8>& payload, std::string* error) {
    auto* owner = static_cast<StateOwner*>(user);
    if (owner->capture_fails) {
        if (error != nullptr) *error = "owner: cannot capture";
        return false;
    }
    payload = owner->state;
    return true;
}

std::vector<u8> read_all_but(SnapshotReader& reader, size_t left) {
    // Stops at zero because the subtraction is unsigned and would wrap to a huge size. With 4
    // bytes remaining and 1 to leave, 3 are read.
    std::vector<u8> bytes(reader.remaining() > left ? reader.remaining() - left : 0);
    reader.bytes(bytes.data(), bytes.size());
    return bytes;
}

bool owner_validate(void* user, SnapshotReader& payload, std::string* error) {
    auto* owner = static_cast<StateOwner*>(user);
    // Recorded before the decision, so refused payloads show up too. Leaving bytes unread does not
    // make this function fail; noticing that is up to the registry.
    owner->validated.push_back(read_all_but(payload, owner->validate_reads_short));
    if (owner->validate_refusal == nullptr) return true;
    if (error != nullptr) *error = owner->validate_refusal;
    return false;
}

// Returns nothing, so it has no way to report a failure. This is why a payload must be checked
// completely in the preflight.
void owner_restore(void* user, SnapshotReader& payload) {
    auto* owner = static_cast<StateOwner*>(user);
    owner->restored.push_back(read_all_but(payload, owner->restore_reads_short));
}

// Holds only a pointer to the owner, which must therefore live as long as the registry may call
// the provider. The id pointer has to last just until registration, which copies the text.
ModStateProvider provider_of(StateOwner& owner, const char* id, u32 schema = 1) {
    return ModStateProvider{id, schema, &owner, owner_capture, owner_validate, owner_restore};
}

// Registration is closed after this call even though the registry is passed as const, so all
// providers must be registered first.
std::vector<u8> serialized(const ModStateRegistry& registry, std::string* error = nullptr) {
    SnapshotWriter writer;
    std::string ignored;
    EXPECT_TRUE(registry.serialize(writer, error != nullptr ? error : &ignored));
    return writer.take();
}

bool preflight_of(const ModStateRegistry& registry, const std::vector<u8>& bytes, std::string* error) {
    // Each call reads from the start with a reader of its own that points into bytes. A later
    // restore needs a new reader for the same reason.
    SnapshotReader reader(bytes.data(), bytes.data() + bytes.size());
    return registry.preflight(reader, error);
}

TEST(ModStateRegistry, WhoMayRegister) {
    StateOwner owner;
    ModStateRegistry registry;
    // These two lengths sit on either side of the limit: 64 characters are accepted and 65
    // refused.
    const std::string longest(64, 'a');
    const std::string too_long(65, 'a');
    struct Case {
        std::string id;
        bool accepted;
    };
    const Case cases[] = {
        {longest, true}, {"0.mod_state-x", true}, {too_long, false}, {".x", false},
        {"_x", false},   {"-x", false},           {"Upper", false},  {"a/b", false},
        {"", false},     {"sp ace", false},
    };
    for (const Case& c : cases) {
        std::string error;
        // The accepted ids stay in the same registry, and the duplicate check and the count up to
        // the limit below build on them.
        EXPECT_EQ(registry.register_provider(provider_of(owner, c.id.c_str()), &error), c.accepted) << c.id;
        EXPECT_EQ(error, c.accepted ? "" : "mod state: invalid provider registration") << c.id;
    }
    std::string error;
    EXPECT_FALSE(registry.register_provider(provider_of(owner, nullptr), &error));
    ModStateProvider no_restore = provider_of(owner, "no-restore");
    no_restore.restore = nullptr;
    EXPECT_FALSE(registry.register_provider(no_restore, &error));
    EXPECT_EQ(error, "mod state: invalid provider registration");
    // A different schema number does not make a different provider; the id alone decides what is a
    // duplicate.
    EXPECT_FALSE(registry.register_provider(provider_of(owner, longest.c_str(), 9), &error));
    EXPECT_EQ(error, "mod state: duplicate provider id");

    // The registry keeps its own copy of the id.
    std::string id = "copied";
    ASSERT_TRUE(registry.register_provider(provider_of(owner, id.c_str()), nullptr));
    id = "changed";
    EXPECT_EQ(registry.entries().back().id, "copied");

    // 32 at most.
    while (registry.provider_count() < 32) {
        // Three providers are in by now, so the names run from more3 to more31. The growing count
        // keeps each of them unique.
        const std::string more = "more" + std::to_string(registry.provider_count());
        ASSERT_TRUE(registry.register_provider(provider_of(owner, more.c_str()), &error)) << error;
    }
    // The id is valid and new, so only the limit can refuse it.
    EXPECT_FALSE(registry.register_provider(provider_of(owner, "one-too-many"), &error));
    EXPECT_EQ(error, "mod state: provider limit reached");

    // Closed by the first save or load, failed ones too.
    for (bool by_save : {true, false}) {
        ModStateRegistry fresh;
        StateOwner failing;
        failing.capture_fails = true;
        ASSERT_TRUE(fresh.register_provider(provider_of(failing, "failing"), nullptr));
        SnapshotWriter writer;
        // Three bytes cannot hold even the first u32 of the header, so the preflight fails before
        // it reaches a provider.
        std::vector<u8> garbage = {1, 2, 3};
        EXPECT_FALSE(by_save ? fresh.serialize(writer, &error) : preflight_of(fresh, garbage, &error));
        EXPECT_EQ(error, by_save ? "owner: cannot capture" : "mod state: catalog format or provider count mismatch");
        EXPECT_TRUE(fresh.closed());
        // Valid id, no duplicate and plenty of room: the only reason left to refuse is the earlier
        // failed save or load.
        EXPECT_FALSE(fresh.register_provider(provider_of(owner, "late"), &error));
        EXPECT_EQ(error, "mod state: registration is closed after first snapshot");
    }
}

TEST(ModStateRegistry, PayloadLayoutAndRoundTrip) {
    // The empty registry: u32 1, u32 0, which its preflight accepts.
    ModStateRegistry empty;
    const std::vector<u8> empty_catalog = serialized(empty);
    EXPECT_EQ(empty_catalog, (std::vector<u8>{1, 0, 0, 0, 0, 0, 0, 0}));
    std::string error;
    EXPECT_TRUE(preflight_of(empty, empty_catalog, &error)) << error;

    // One provider with an empty payload: 18 bytes and its id.
    StateOwner quiet;
    ModStateRegistry one;
    // The schema has four different bytes so that their order shows: 0x01020304 is stored as 4, 3,
    // 2, 1, low byte first. After the 8-byte header a record is a u16 id length, the id, the u32
    // schema, the u32 payload length and the payload.
    ASSERT_TRUE(one.register_provider(provider_of(quiet, "quiet", 0x01020304), nullptr));
    EXPECT_EQ(serialized(one), (std::vector<u8>{1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 'q', 'u', 'i', 'e', 't', 4, 3, 2, 1,
                                                0, 0, 0, 0}));

    // Two providers: validated in order by the preflight, restored only by
    // the restore, each seeing just its own bytes.
    StateOwner first, second;
    first.state = {0xAA, 0xBB, 0xCC};
    second.state = {0x11};
    ModStateRegistry two;
    ASSERT_TRUE(two.register_provider(provider_of(first, "first"), nullptr));
    ASSERT_TRUE(two.register_provider(provider_of(second, "second", 7), nullptr));
    const std::vector<u8> bytes = serialized(two);
    // Each record costs 10 bytes besides its id and payload, so this is 8 + 18 + 17 = 43.
    EXPECT_EQ(bytes.size(), 8u + (10 + 5 + 3) + (10 + 6 + 1));
    ASSERT_TRUE(preflight_of(two, bytes, &error)) << error;
    EXPECT_EQ(first.validated, (std::vector<std::vector<u8>>{{0xAA, 0xBB, 0xCC}}));
    EXPECT_EQ(second.validated, (std::vector<std::vector<u8>>{{0x11}}));
    EXPECT_TRUE(first.restored.empty());
    SnapshotReader reader(bytes.data(), bytes.data() + bytes.size());
    ASSERT_TRUE(two.restore(reader, &error)) << error;
    // Also shows that restore does not validate again: a second call would leave two validated
    // entries against one restored.
    EXPECT_EQ(first.restored, first.validated);
    EXPECT_EQ(second.restored, second.validated);

    // The same providers in the other order cannot take that state.
    ModStateRegistry swapped;
    ASSERT_TRUE(swapped.register_provider(provider_of(second, "second", 7), nullptr));
    ASSERT_TRUE(swapped.register_provider(provider_of(first, "first"), nullptr));
    // Ids and schemas are all present and correct, but records are matched by position, so "first"
    // meets a registry that expects "second".
    EXPECT_FALSE(preflight_of(swapped, bytes, &error));
    EXPECT_EQ(error, "mod state: provider catalog/schema mismatch");
}

TEST(ModStateRegistry, PayloadsOfFourMebibytesAtMost) {
    StateOwner big;
    // Exactly 4,194,304 bytes, the largest payload that is accepted.
    big.state.assign(4u << 20, 0x5A);
    ModStateRegistry registry;
    ASSERT_TRUE(registry.register_provider(provider_of(big, "big"), nullptr));
    std::vector<u8> bytes = serialized(registry);
    std::string error;
    EXPECT_TRUE(preflight_of(registry, bytes, &error)) << error;
    EXPECT_EQ(big.validated.back().size(), size_t{4} << 20);

    big.state.push_back(0);
    SnapshotWriter writer;
    EXPECT_FALSE(registry.serialize(writer, &error));
    EXPECT_EQ(error, "mod state: provider payload too large");

    // The same one byte more in a section read back.
    bytes.push_back(0);
    // Index 17 follows the 8-byte header, the 2-byte id length, the 3 letters of "big" and the
    // 4-byte schema. The low byte of 4,194,304 is 0, so adding 1 needs no carry. The byte appended
    // above makes the longer payload really present, which leaves the size limit as the only
    // reason to refuse.
    bytes[8 + 2 + 3 + 4] += 1;  // the payload length's low byte
    EXPECT_FALSE(preflight_of(registry, bytes, &error));
    EXPECT_EQ(error, "mod state: invalid provider payload length");
}

TEST(ModStateRegistry, RefusesDamagedSectionsBeforeAnythingIsApplied) {
    StateOwner owner;
    owner.state = {1, 2, 3, 4};
    ModStateRegistry registry;
    ASSERT_TRUE(registry.register_provider(provider_of(owner, "owner", 3), nullptr));
    // 27 bytes in all, with the fields at these offsets: format 0, count 4, id length 8, id 10,
    // schema 15, payload length 19, payload 23. The edits below use them.
    const std::vector<u8> good = serialized(registry);  // 8 + 2 + 5 + 4 + 4 + 4 bytes

    // Overwrites bytes of a copy and keeps its length, so at plus the replacement must fit inside
    // the good section.
    const auto edited = [&](size_t at, std::vector<u8> replacement) {
        std::vector<u8> bytes = good;
        std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<long>(at));
        return bytes;
    };
    std::vector<u8> trailing = good;
    trailing.push_back(0);
    std::vector<u8> long_id = edited(8, {65, 0});
    // Adds 60 letters after the 5 of "owner", so an id of 65 bytes is really there and is refused
    // for its length, not for running past the end.
    long_id.insert(long_id.begin() + 15, 60, 'x');
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        std::string error;
    };
    // Numbers are stored low byte first, so replacing one byte is enough to change a small value.
    // A payload length of 5 with 4 bytes left fails by a single byte.
    const Case cases[] = {
        {"format 2", edited(0, {2}), "mod state: catalog format or provider count mismatch"},
        {"two providers", edited(4, {2}), "mod state: catalog format or provider count mismatch"},
        {"an id of 65 bytes", long_id, "mod state: invalid provider id in snapshot"},
        {"an id past the end", edited(8, {200}), "mod state: invalid provider id in snapshot"},
        {"another id", edited(10, {'O'}), "mod state: provider catalog/schema mismatch"},
        {"another schema", edited(15, {4}), "mod state: provider catalog/schema mismatch"},
        {"a length past the end", edited(19, {5}), "mod state: invalid provider payload length"},
        {"bytes after the last record", trailing, "mod state: trailing data in MODS section"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(preflight_of(registry, c.bytes, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Cut anywhere: refused with the text of the field that is cut.
    for (size_t size = 0; size < good.size(); ++size) {
        std::string error;
        const std::vector<u8> cut(good.begin(), good.begin() + static_cast<long>(size));
        EXPECT_FALSE(preflight_of(registry, cut, &error)) << size;
        // Sizes 8 to 14 cut the id or its length. A cut inside the schema, sizes 15 to 18, gives
        // the payload length text as well.
        const char* expected = size < 8    ? "mod state: catalog format or provider count mismatch"
                               : size < 15 ? "mod state: invalid provider id in snapshot"
                                           : "mod state: invalid provider payload length";
        EXPECT_EQ(error, expected) << size;
    }
    EXPECT_TRUE(owner.restored.empty());

    // The provider's own refusal: its text, else the registry's.
    std::string error;
    owner.validate_refusal = "owner: bad level";
    EXPECT_FALSE(preflight_of(registry, good, &error));
    EXPECT_EQ(error, "owner: bad level");
    // Refuses without a text, so the registry has to supply its own.
    owner.validate_refusal = "";
    EXPECT_FALSE(preflight_of(registry, good, &error));
    EXPECT_EQ(error, "mod state: provider payload rejected");
    owner.validate_refusal = nullptr;
    // Here validate returns true but leaves one byte unread, and the registry treats that as a
    // refusal too. The refusal text was cleared just before, so nothing else can cause it.
    owner.validate_reads_short = 1;
    EXPECT_FALSE(preflight_of(registry, good, &error));
    EXPECT_EQ(error, "mod state: provider payload rejected");
    EXPECT_TRUE(owner.restored.empty());
}

TEST(ModStateRegistryDeathTest, ARestoreThatBreaksItsContractEndsTheProcess) {
    StateOwner owner;
    owner.state = {1, 2, 3};
    // Only the restore reads short. Validation reads everything, so the preflight passes and the
    // failure can come from nowhere but the restore.
    owner.restore_reads_short = 1;
    ModStateRegistry registry;
    ASSERT_TRUE(registry.register_provider(provider_of(owner, "sloppy"), nullptr));
    const std::vector<u8> bytes = serialized(registry);
    std::string error;
    ASSERT_TRUE(preflight_of(registry, bytes, &error)) << error;
    // The block runs in a child process, so its end does not stop the test run. The text below is
    // matched against what the child writes to stderr, and the provider's id must be part of it.
    EXPECT_DEATH(
        {
            SnapshotReader reader(bytes.data(), bytes.data() + bytes.size());
            registry.restore(reader, &error);
        },
        "mod state: provider 'sloppy' broke its restore contract");
}

}  // namespace
