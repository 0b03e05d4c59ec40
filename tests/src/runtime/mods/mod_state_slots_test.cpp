// Mod state slot files: key rules, the file layout byte for byte, limits,
// falling back to the previous version, identities, and the failures of a
// write injected through its file operations.
#include "src/runtime/mods/mod_state_slots.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using korvane::debug::canonical_mod_slot_key;
using korvane::debug::read_mod_state_slot;
using korvane::debug::write_mod_state_slot;

// CRC-32 (IEEE 802.3) worked bit by bit, apart from the code under test.
u32 slot_test_crc(const std::vector<u8>& bytes) {
    u32 crc = 0xFFFFFFFF;
    for (u8 byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

std::vector<u8> bytes_of(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

TEST(ModStateSlots, KeysAreCanonicalOrRefused) {
    struct Case {
        std::string key;
        std::string canonical;  // empty: refused with `error`
        std::string error;
    };
    const Case cases[] = {
        {"Slot_1", "slot_1", ""},
        {"9-LIVES", "9-lives", ""},
        {std::string(48, 'K'), std::string(48, 'k'), ""},
        {std::string(49, 'k'), "", "mod state: invalid slot key"},
        {"", "", "mod state: invalid slot key"},
        {"_slot", "", "mod state: slot key must start alphanumeric"},
        {"-1x", "", "mod state: slot key must start alphanumeric"},
        {"a.b", "", "mod state: slot key contains unsafe characters"},
        {"../up", "", "mod state: slot key contains unsafe characters"},
        {"a/b", "", "mod state: slot key contains unsafe characters"},
        {"a\\b", "", "mod state: slot key contains unsafe characters"},
        {"caf\xc3\xa9", "", "mod state: slot key contains unsafe characters"},
    };
    for (const Case& c : cases) {
        std::string canonical = "kept";
        std::string error;
        EXPECT_EQ(canonical_mod_slot_key(c.key, &canonical, &error), c.error.empty()) << c.key;
        EXPECT_EQ(canonical, c.error.empty() ? c.canonical : "kept") << c.key;
        EXPECT_EQ(error, c.error) << c.key;
    }
    std::string error;
    EXPECT_FALSE(canonical_mod_slot_key("slot", nullptr, &error));
    EXPECT_EQ(error, "mod state: invalid slot key");
}

TEST(ModStateSlots, FileLayoutAndLimits) {
    kvtest::TempDir dir;
    std::string error;
    ASSERT_TRUE(write_mod_state_slot(dir.path(), "Slot_1", "", {}, &error)) << error;
    std::vector<u8> file = kvtest::read_bytes(dir.file("slot_1.mods"));
    ASSERT_EQ(file.size(), 24u);
    std::vector<u8> expected = bytes_of("GBAMODS1");
    expected.insert(expected.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const u32 crc = slot_test_crc(expected);
    for (int i = 0; i < 4; ++i) expected[20 + i] = static_cast<u8>(crc >> (8 * i));
    EXPECT_EQ(file, expected);
    std::vector<u8> payload = {9};
    ASSERT_TRUE(read_mod_state_slot(dir.path(), "slot_1", "", &payload, &error)) << error;
    EXPECT_TRUE(payload.empty());

    // The largest identity and payload round-trip; one byte more in either
    // is refused and changes nothing.
    const std::string identity(256, 'i');
    std::vector<u8> big(size_t{16} << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>(i * 7);
    ASSERT_TRUE(write_mod_state_slot(dir.path(), "big", identity, big, &error)) << error;
    EXPECT_EQ(fs::file_size(dir.file("big.mods")), 24u + 256 + (16u << 20));
    ASSERT_TRUE(read_mod_state_slot(dir.path(), "big", identity, &payload, &error)) << error;
    EXPECT_TRUE(payload == big);
    big.push_back(0);
    EXPECT_FALSE(write_mod_state_slot(dir.path(), "big", identity, big, &error));
    EXPECT_EQ(error, "mod state: sidecar identity or payload too large");
    big.pop_back();
    EXPECT_FALSE(write_mod_state_slot(dir.path(), "big", identity + "i", {}, &error));
    EXPECT_EQ(error, "mod state: sidecar identity or payload too large");
    EXPECT_FALSE(fs::exists(dir.file("big.bak")));

    // A key that is refused is refused by both.
    EXPECT_FALSE(write_mod_state_slot(dir.path(), "a.b", "", {}, &error));
    EXPECT_EQ(error, "mod state: slot key contains unsafe characters");
    EXPECT_FALSE(read_mod_state_slot(dir.path(), "_x", "", &payload, &error));
    EXPECT_EQ(error, "mod state: slot key must start alphanumeric");
    EXPECT_FALSE(read_mod_state_slot(dir.path(), "slot_1", "", nullptr, &error));
    EXPECT_EQ(error, "mod state: null payload output");
}

TEST(ModStateSlots, DirectoriesRelativeToADriveAreRefused) {
    kvtest::TempDir dir;
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    struct Case {
        std::string directory;
        bool accepted;
    };
    const Case cases[] = {
        {"C:", false}, {"C:x", false}, {"z:saves", false}, {"C:/x", true}, {"C:\\x", true},
        {"1:x", true},  // not a drive letter: an ordinary relative folder
        {dir.file("absolute/slots"), true},
    };
    for (const Case& c : cases) {
        std::string error;
        std::vector<u8> payload;
        EXPECT_EQ(write_mod_state_slot(c.directory, "slot", "id", {1}, &error), c.accepted) << c.directory;
        EXPECT_EQ(read_mod_state_slot(c.directory, "slot", "id", &payload, &error), c.accepted) << c.directory;
        if (!c.accepted) {
            EXPECT_EQ(error, "mod state: drive-relative sidecar directory rejected") << c.directory;
        }
    }
    fs::current_path(here);
}

TEST(ModStateSlots, TheCurrentFileOrElseThePreviousVersion) {
    kvtest::TempDir dir;
    std::string error;
    std::vector<u8> payload;
    EXPECT_FALSE(read_mod_state_slot(dir.path(), "slot", "game", &payload, &error));
    EXPECT_EQ(error, "mod state: no valid sidecar slot");
    {
        // A pipe with no writer where the slot belongs is no slot, read at once.
        kvtest::TempDir piped;
        ASSERT_EQ(mkfifo(piped.file("slot").c_str(), 0600), 0);
        EXPECT_FALSE(read_mod_state_slot(piped.path(), "slot", "game", &payload, &error));
        EXPECT_EQ(error, "mod state: no valid sidecar slot");
    }

    ASSERT_TRUE(write_mod_state_slot(dir.path(), "slot", "game", bytes_of("first"), &error)) << error;
    EXPECT_FALSE(fs::exists(dir.file("slot.bak")));
    ASSERT_TRUE(write_mod_state_slot(dir.path(), "slot", "game", bytes_of("second"), &error)) << error;
    ASSERT_TRUE(read_mod_state_slot(dir.path(), "slot", "game", &payload, &error)) << error;
    EXPECT_EQ(payload, bytes_of("second"));
    const std::vector<u8> current = kvtest::read_bytes(dir.file("slot.mods"));
    EXPECT_EQ(kvtest::read_bytes(dir.file("slot.bak")).size(), 24u + 4 + 5);
    EXPECT_FALSE(fs::exists(dir.file("slot.tmp")));

    // A damaged current file is passed over for the previous version.
    std::vector<u8> wrong_crc = current;
    wrong_crc.back() ^= 1;
    std::vector<u8> wrong_size = current;
    wrong_size[16] += 1;
    std::vector<u8> longer = current;
    longer.push_back(0);
    const std::vector<u8> cut(current.begin(), current.end() - 2);
    std::vector<u8> wrong_magic = current;
    wrong_magic[7] = '2';
    std::vector<u8> wrong_version = current;
    wrong_version[8] = 2;
    for (const std::vector<u8>& damaged : {wrong_crc, wrong_size, longer, cut, wrong_magic, wrong_version,
                                           std::vector<u8>(current.begin(), current.begin() + 23)}) {
        kvtest::write_bytes(dir.file("slot.mods"), damaged);
        payload = {7};
        ASSERT_TRUE(read_mod_state_slot(dir.path(), "slot", "game", &payload, &error)) << damaged.size();
        EXPECT_EQ(payload, bytes_of("first"));
    }
    // A valid file of another game is not passed over.
    ASSERT_TRUE(write_mod_state_slot(dir.path(), "other", "other game", bytes_of("x"), &error)) << error;
    fs::copy_file(dir.file("other.mods"), dir.file("slot.mods"), fs::copy_options::overwrite_existing);
    payload = {7};
    EXPECT_FALSE(read_mod_state_slot(dir.path(), "slot", "game", &payload, &error));
    EXPECT_EQ(error, "mod state: sidecar identity mismatch");
    EXPECT_EQ(payload, std::vector<u8>{7});

    // Neither current file nor backup valid, or a backup of another game.
    fs::remove(dir.file("slot.mods"));
    kvtest::write_bytes(dir.file("slot.bak"), cut);
    EXPECT_FALSE(read_mod_state_slot(dir.path(), "slot", "game", &payload, &error));
    EXPECT_EQ(error, "mod state: no valid sidecar slot");
    fs::copy_file(dir.file("other.mods"), dir.file("slot.bak"), fs::copy_options::overwrite_existing);
    EXPECT_FALSE(read_mod_state_slot(dir.path(), "slot", "game", &payload, &error));
    EXPECT_EQ(error, "mod state: backup identity mismatch");
    EXPECT_EQ(payload, std::vector<u8>{7});
}

// File operations that fail on the call numbered `fail_at` of their kind.
struct InjectedFailure {
    const char* kind = "";
    int fail_at = 0;
    bool created = true;
    const char* why = "";
};
InjectedFailure g_slot_failure;
int g_slot_writes = 0;
int g_slot_renames = 0;

bool injected_write(const std::string& path, const void* data, u64 size, std::string* error, bool* created) {
    if (std::string(g_slot_failure.kind) == "write" && ++g_slot_writes == g_slot_failure.fail_at) {
        *created = g_slot_failure.created;
        *error = g_slot_failure.why;
        return false;
    }
    return korvane::debug::kPlatformModSlotFileOps.write_synced(path, data, size, error, created);
}

bool injected_rename(const std::string& from, const std::string& to, std::string* error) {
    if (std::string(g_slot_failure.kind) == "rename" && ++g_slot_renames == g_slot_failure.fail_at) {
        *error = "Input/output error";
        return false;
    }
    return korvane::debug::kPlatformModSlotFileOps.rename_replacing(from, to, error);
}

TEST(ModStateSlots, AFailedWriteNeverLosesBothVersions) {
    const korvane::debug::ModSlotFileOps ops = {injected_write, injected_rename};
    struct Case {
        InjectedFailure failure;
        std::string error;
        std::string current;  // what the slot reads afterwards
        bool temporary_left;
    };
    const Case cases[] = {
        {{"write", 1, false, "cannot create"}, "mod state: temporary sidecar write failed", "second", false},
        {{"write", 1, true, "cannot write x: No space left on device"}, "mod state: temporary sidecar write failed",
         "second", false},
        {{"write", 1, true, "cannot flush x: Input/output error"}, "mod state: temporary sidecar flush failed",
         "second", false},
        // Current to previous: nothing moved, the new payload waits in the
        // temporary file.
        {{"rename", 1}, "mod state: cannot make sidecar backup", "second", true},
        // Temporary to current: the previous version serves the read.
        {{"rename", 2}, "mod state: atomic sidecar replacement failed (backup retained)", "second", true},
    };
    for (const Case& c : cases) {
        kvtest::TempDir dir;
        std::string error;
        ASSERT_TRUE(write_mod_state_slot(dir.path(), "slot", "game", bytes_of("first"), &error)) << error;
        ASSERT_TRUE(write_mod_state_slot(dir.path(), "slot", "game", bytes_of("second"), &error)) << error;
        g_slot_failure = c.failure;
        g_slot_writes = g_slot_renames = 0;
        EXPECT_FALSE(write_mod_state_slot(dir.path(), "slot", "game", bytes_of("third"), &error, ops));
        g_slot_failure = {};
        EXPECT_EQ(error, c.error);
        std::vector<u8> payload;
        ASSERT_TRUE(read_mod_state_slot(dir.path(), "slot", "game", &payload, &error)) << c.error;
        EXPECT_EQ(payload, bytes_of(c.current)) << c.error;
        EXPECT_EQ(fs::exists(dir.file("slot.tmp")), c.temporary_left) << c.error;
        // Whatever failed, the next write goes through.
        ASSERT_TRUE(write_mod_state_slot(dir.path(), "slot", "game", bytes_of("fourth"), &error)) << error;
        ASSERT_TRUE(read_mod_state_slot(dir.path(), "slot", "game", &payload, &error)) << error;
        EXPECT_EQ(payload, bytes_of("fourth"));
    }

    // A folder that cannot be made.
    kvtest::TempDir dir;
    kvtest::write_bytes(dir.file("file"), {1});
    std::string error;
    EXPECT_FALSE(write_mod_state_slot(dir.file("file/slots"), "slot", "", {}, &error));
    EXPECT_EQ(error, "mod state: cannot create sidecar directory");
}

}  // namespace
