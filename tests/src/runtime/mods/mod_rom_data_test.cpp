// ROM data preparation: what the hook may answer and change, the digest of
// the image it leaves, and the choice of the one compiled program built for
// that image.
#include "src/runtime/mods/mod_rom_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/core/sha1.h"
#include "src/runtime/mods/run_options.h"

namespace {

namespace prep = korvane::mod_rom_data_internal;
using korvane::ModNativeProgramProfile;

// What the hook does: the byte it changes (none when negative), its answer
// and the message it leaves.
struct PrepHookPlan {
    int changed_byte = -1;
    int result = 0;
    const char* message = nullptr;
};
PrepHookPlan g_prep_plan;

int prep_hook(u8* rom, std::size_t size, const char** message, std::string*) {
    if (g_prep_plan.changed_byte >= 0 && static_cast<std::size_t>(g_prep_plan.changed_byte) < size) {
        rom[g_prep_plan.changed_byte] ^= 0x5a;
    }
    if (g_prep_plan.message) *message = g_prep_plan.message;
    return g_prep_plan.result;
}

std::vector<u8> prep_image(std::size_t size) {
    std::vector<u8> rom(size);
    for (std::size_t i = 0; i < size; ++i) rom[i] = static_cast<u8>(i * 7 + 1);
    return rom;
}

std::string prep_sha1(const std::vector<u8>& rom) { return gba::sha1(rom.data(), rom.size()).hex(); }

const DispatchEntry kPrepRow{};
const NativeProgram kPrepProgram{&kPrepRow, 1, nullptr, 0, nullptr, 0};
const NativeProgram kPrepNoRows{&kPrepRow, 0, nullptr, 0, nullptr, 0};
const NativeProgram kPrepNoTable{nullptr, 1, nullptr, 0, nullptr, 0};

TEST(ModRomData, HookResultsHeaderAndDigest) {
    struct Case {
        const char* name;
        std::size_t size;
        PrepHookPlan plan;
        const char* error;  // null: prepared
    };
    const Case cases[] = {
        {"0 unchanged", 512, {-1, 0}, nullptr},
        {"0 after a change outside the header", 512, {300, 0}, nullptr},
        {"1 changed just past the header", 512, {192, 1}, nullptr},
        {"a 192-byte image", 192, {-1, 1}, nullptr},
        {"a 191-byte image", 191, {-1, 1}, "Invalid cartridge image for ROM preparation"},
        {"2 is refused", 512, {300, 2}, "Invalid preparation result or modified cartridge header"},
        {"-1 with the hook's message", 512, {-1, -1, "the mod is broken"}, "the mod is broken"},
        {"1 after changing the header", 512, {191, 1}, "Invalid preparation result or modified cartridge header"},
        {"1 after changing the header's first byte", 512, {0, 1},
         "Invalid preparation result or modified cartridge header"},
    };
    korvane::RunOptions options;
    options.rom_data_hook = prep_hook;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_prep_plan = c.plan;
        std::vector<u8> rom = prep_image(c.size);
        std::string sha1 = prep_sha1(rom);
        std::vector<u8> expected = rom;
        if (c.size >= prep::kHeaderSize && c.plan.changed_byte >= 0) expected[c.plan.changed_byte] ^= 0x5a;
        std::string error;
        const ModNativeProgramProfile stale{};
        const ModNativeProgramProfile* profile = &stale;
        EXPECT_EQ(prep::prepare(options, rom, &sha1, &error, &profile), c.error == nullptr);
        EXPECT_EQ(error, c.error ? c.error : "");
        EXPECT_EQ(profile, nullptr);
        EXPECT_EQ(rom, expected);
        // The digest always names the bytes as they now are.
        EXPECT_EQ(sha1, prep_sha1(rom));
    }

    // Without a digest to update nothing runs.
    g_prep_plan = {300, 1};
    std::vector<u8> rom = prep_image(512);
    std::string error;
    EXPECT_FALSE(prep::prepare(options, rom, nullptr, &error, nullptr));
    EXPECT_EQ(error, "Invalid cartridge image for ROM preparation");
    EXPECT_EQ(rom, prep_image(512));

    // Without a hook: true, nothing changed.
    std::string sha1 = "kept";
    EXPECT_TRUE(prep::prepare(korvane::RunOptions{}, rom, &sha1, &error, nullptr));
    EXPECT_EQ(sha1, "kept");
}

TEST(ModRomData, ResultThreeBindsTheOneProgramOfThePreparedImage) {
    std::vector<u8> prepared = prep_image(512);
    prepared[300] ^= 0x5a;
    const std::string digest = prep_sha1(prepared);
    const char* other = "0000000000000000000000000000000000000000";
    const ModNativeProgramProfile good{digest.c_str(), &kPrepProgram, "brindle-hd2", nullptr, nullptr};
    const auto with = [&](const char* sha1, const NativeProgram* program, const char* name) {
        return ModNativeProgramProfile{sha1, program, name, nullptr, nullptr};
    };
    struct Case {
        const char* name;
        std::vector<ModNativeProgramProfile> table;
        bool no_table;
        bool ask_profile;
        const char* error;  // null: `good` is chosen
    };
    const Case cases[] = {
        {"null and other digests skipped", {with(nullptr, nullptr, nullptr), with(other, &kPrepProgram, "x"), good},
         false, true, nullptr},
        {"no profile asked for", {good}, false, false, "Prepared image has no compiled native program catalog"},
        {"no table", {}, true, true, "Prepared image has no compiled native program catalog"},
        {"an empty table", {}, false, true, "Prepared cartridge has no exact compiled native program"},
        {"no entry for the image", {with(other, &kPrepProgram, "x")}, false, true,
         "Prepared cartridge has no exact compiled native program"},
        {"two entries for one image", {good, good}, false, true, "Invalid or ambiguous compiled native program profile"},
        {"no program", {with(digest.c_str(), nullptr, "x")}, false, true,
         "Invalid or ambiguous compiled native program profile"},
        {"no dispatch table", {with(digest.c_str(), &kPrepNoTable, "x")}, false, true,
         "Invalid or ambiguous compiled native program profile"},
        {"no rows", {with(digest.c_str(), &kPrepNoRows, "x")}, false, true,
         "Invalid or ambiguous compiled native program profile"},
        {"no namespace", {with(digest.c_str(), &kPrepProgram, nullptr)}, false, true,
         "Compiled native program requires a battery-save namespace"},
        {"empty namespace", {with(digest.c_str(), &kPrepProgram, "")}, false, true,
         "Compiled native program requires a battery-save namespace"},
        {"upper case", {with(digest.c_str(), &kPrepProgram, "Brindle")}, false, true,
         "Invalid compiled native program save namespace"},
        {"underscore", {with(digest.c_str(), &kPrepProgram, "brindle_hd")}, false, true,
         "Invalid compiled native program save namespace"},
    };
    g_prep_plan = {300, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvane::RunOptions options;
        options.rom_data_hook = prep_hook;
        // An empty table still has an address.
        options.native_programs = c.no_table ? nullptr : c.table.empty() ? &good : c.table.data();
        options.native_program_count = c.table.size();
        std::vector<u8> rom = prep_image(512);
        std::string sha1 = prep_sha1(rom);
        std::string error;
        const ModNativeProgramProfile* profile = nullptr;
        EXPECT_EQ(prep::prepare(options, rom, &sha1, &error, c.ask_profile ? &profile : nullptr), c.error == nullptr);
        EXPECT_EQ(error, c.error ? c.error : "");
        EXPECT_EQ(sha1, digest);
        if (c.error == nullptr) {
            ASSERT_NE(profile, nullptr);
            EXPECT_STREQ(profile->save_namespace, "brindle-hd2");
            EXPECT_EQ(profile->program, &kPrepProgram);
        } else {
            EXPECT_EQ(profile, nullptr);
        }
    }
}

}  // namespace
