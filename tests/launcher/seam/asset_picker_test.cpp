/*
 * Checks how an asset such as a BIOS or ROM image is found and validated: a given path is tried
 * first, then the path remembered in a cache file, then a picker that reopens until a file is
 * accepted or the user cancels. The fixture writes synthetic images into a temporary folder and
 * swaps the platform's dialogs for two functions. These answer from, and record into, the script
 * that g_script points at, so that pointer has to be set before a dialog can open. The tests then
 * compare the returned result, the script, the captured stderr and the text of the cache file.
 */
#include "launcher/seam/asset_picker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/core/crc32.h"
#include "machine/core/sha1.h"
#include "src/platform/dialogs.h"
#include "src/platform/paths.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using korvane::AssetResult;
using korvane::AssetSpec;
using korvane::platform::MessageIcon;

// Pairs of description and patterns, each ended by a NUL; the literal's own terminating NUL makes
// the second one in a row that closes the list. Pass it on as a pointer: a std::string built from
// it would stop at the first NUL and lose all but the first description.
constexpr char kBiosFilter[] = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";
// Ends the mismatch text of an accepted file only. A strict check refuses the file instead, and
// its error must not carry this sentence.
constexpr char kSuffix[] = "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";

// What the user does in the picker, and what the program showed.
struct Script {
    std::vector<std::string> picks;  // one per opening; "" cancels; past the end: cancel
    // Index of the next pick and also the number of openings so far. It keeps counting past the
    // end of picks, so a cancelled opening is counted too.
    size_t opened = 0;
    std::vector<korvane::platform::OpenFileRequest> requests;
    struct Box {
        std::string caption;
        std::string text;
        MessageIcon icon;
    };
    std::vector<Box> boxes;
};

// The two fakes are free functions without a context argument, so they reach the running test's
// script through this pointer. They dereference it unchecked.
Script* g_script = nullptr;

// With one pick, the first opening has i = 0 and returns it; the second has i = 1, which is past
// the end, and returns the empty answer that means cancel. A picker loop therefore ends even when
// a test supplies too few picks.
std::string scripted_open(const korvane::platform::OpenFileRequest& request) {
    g_script->requests.push_back(request);
    const size_t i = g_script->opened++;
    return i < g_script->picks.size() ? g_script->picks[i] : "";
}

// Returns at once, as if the user had dismissed the box, so the picker loop goes on to its next
// opening.
void scripted_box(const std::string& caption, const std::string& text, MessageIcon icon) {
    g_script->boxes.push_back({caption, text, icon});
}

// Lives at namespace scope because set_dialogs() is handed its address, which has to stay valid
// for as long as the fakes are installed.
constexpr korvane::platform::Dialogs kScripted{scripted_open, scripted_box};

// Both files named good.bin hold the same bytes in different folders. Content cannot tell them
// apart, so the returned path shows which source answered: given path, cache or picker.
class AssetResolution : public testing::Test {
protected:
    // The pointer is set before the fakes are installed, so neither can run while it is null.
    void SetUp() override {
        g_script = &script;
        korvane::platform::set_dialogs(&kScripted);
        // The two images need different digests but the same 16384 bytes that bios_spec() expects.
        // With another size, other.bin would be refused for its size and the mismatch texts would
        // never be produced.
        bios = kvtest::synthetic_bios(1);
        other_bios = kvtest::synthetic_bios(2);
        bios_sha1 = gba::sha1(bios.data(), bios.size()).hex();
        bios_crc = gba::crc32(bios.data(), bios.size());
        fs::create_directories(dir.path() + "/bios");
        fs::create_directories(dir.path() + "/elsewhere");
        kvtest::write_bytes(dir.file("bios/good.bin"), bios);
        kvtest::write_bytes(dir.file("bios/other.bin"), other_bios);
        kvtest::write_bytes(dir.file("elsewhere/good.bin"), bios);
    }
    // Undoes SetUp() in the opposite order. Without dialogs the resolver behaves as on a machine
    // without a display, the state that CancelledPicker also sets up on purpose.
    void TearDown() override {
        korvane::platform::set_dialogs(nullptr);
        g_script = nullptr;
    }

    // The baseline that tests copy and alter. expected_sha1 points into the fixture's bios_sha1,
    // so a spec must not outlive the fixture. No CRC-32 is set, which is why mismatch_of_other()
    // has no expected value under its CRC-32 line.
    AssetSpec bios_spec() const {
        AssetSpec spec;
        spec.name = "GBA BIOS";
        spec.filter = kBiosFilter;
        spec.title = "Select your GBA BIOS dump (gba_bios.bin)";
        spec.cache_file = "bios.cfg";
        spec.expected_size = 16384;
        spec.expected_sha1 = bios_sha1.c_str();
        spec.strict = false;
        spec.use_cache = true;
        return spec;
    }
    // Only the folder of this path matters: the cache file is looked up there, and relative
    // remembered paths are joined to it. No test creates a file of this name.
    std::string anchor() const { return dir.file("Sunvault"); }
    std::string cache() const { return dir.file("bios.cfg"); }
    // The exact text for other.bin checked against bios_spec(). Tests add kSuffix when the file is
    // accepted, or the request to pick another file when the picker refuses it.
    std::string mismatch_of_other() const {
        const std::string other_sha1 = gba::sha1(other_bios.data(), other_bios.size()).hex();
        // Eight hexadecimal digits and the terminating NUL.
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08X", gba::crc32(other_bios.data(), other_bios.size()));
        return "GBA BIOS hash mismatch:\n  SHA-1 got " + other_sha1 + "\n        expected " + bios_sha1 +
               "\n  CRC32 got " + crc;
    }

    kvtest::TempDir dir;
    Script script;
    std::vector<u8> bios;
    std::vector<u8> other_bios;
    std::string bios_sha1;
    u32 bios_crc = 0;
};

// One intact file is checked against varying expectations, so only the spec decides the outcome.
// Hexadecimal digits match in either case, a CRC-32 of zero is not checked, and strict decides
// whether a mismatch becomes an error or a warning. The text gives an expected value only for a
// digest that was checked.
TEST_F(AssetResolution, DigestMatching) {
    const std::string good = dir.file("bios/good.bin");
    std::string upper = bios_sha1;
    // std::toupper is undefined for negative values other than EOF, hence the cast through
    // unsigned char, since plain char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char crc_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08X", bios_crc);
    const std::string got = "GBA BIOS hash mismatch:\n  SHA-1 got " + bios_sha1;

    struct Case {
        std::string sha1;
        u32 crc;
        bool strict;
        bool ok;
        std::string text;  // the error (refused) or the warning (accepted)
    };
    const Case cases[] = {
        {bios_sha1, 0, true, true, ""},
        {upper, bios_crc, true, true, ""},
        {"", 0, true, true, ""},
        {"", bios_crc, true, true, ""},
        {"", bios_crc ^ 1, true, false,
         got + "\n  CRC32 got " + crc_text + "\n        expected " + [&] {
             // Flipping the lowest bit gives a value sure to differ from the real CRC-32, and the
             // message must print it as eight upper-case digits.
             char t[9];
             std::snprintf(t, sizeof t, "%08X", bios_crc ^ 1);
             return std::string(t);
         }()},
        // A SHA-1 of any other length never matches.
        {bios_sha1.substr(0, 39), 0, true, false,
         got + "\n        expected " + bios_sha1.substr(0, 39) + "\n  CRC32 got " + crc_text},
        {bios_sha1.substr(0, 39), 0, false, true,
         got + "\n        expected " + bios_sha1.substr(0, 39) + "\n  CRC32 got " + crc_text + kSuffix},
        {bios_sha1 + "0", 0, false, true,
         got + "\n        expected " + bios_sha1 + "0" + "\n  CRC32 got " + crc_text + kSuffix},
        // A matching SHA-1 with a wrong CRC-32 lists both expected values.
        {upper, 0x12345678, true, false,
         got + "\n        expected " + upper + "\n  CRC32 got " + crc_text + "\n        expected 12345678"},
    };
    for (const Case& c : cases) {
        AssetSpec spec = bios_spec();
        // Borrows the string held in the cases array, which outlives the call.
        spec.expected_sha1 = c.sha1.c_str();
        spec.expected_crc32 = c.crc;
        spec.strict = c.strict;
        const AssetResult r = korvane::validate_asset_path(good, spec);
        SCOPED_TRACE(c.sha1 + " strict=" + std::to_string(c.strict));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.path, good);
        EXPECT_EQ(r.sha1, bios_sha1);
        // The CRC-32 is worked out when it is checked or named in a mismatch.
        EXPECT_EQ(r.crc32_known, c.crc != 0 || !c.text.empty());
        // The row with the right SHA-1 and CRC-32 zero leaves the value untaken. The 39-digit row
        // also has zero there, but its mismatch text prints the CRC-32 that was found, so it has
        // to be known.
        if (r.crc32_known) {
            EXPECT_EQ(r.crc32, bios_crc);
        }
        EXPECT_EQ(r.bytes, bios);
        // The same text lands in warning when the file is accepted and in error when it is
        // refused; the next check makes sure the other field stays empty.
        EXPECT_EQ(c.ok ? r.warning : r.error, c.text);
        EXPECT_EQ(c.ok ? r.error : r.warning, "");
    }
    // Validation alone neither opens the picker nor touches the cache file; both belong to
    // resolve_asset().
    EXPECT_TRUE(script.requests.empty());
    EXPECT_FALSE(fs::exists(cache()));
}

// A large image's two digests and the caller's work are taken side by side
// with its read; the digests are those of its bytes all the same, and the
// work sees them, on either side of the size where that begins.
TEST_F(AssetResolution, LargeImageDigestsAreTheBytesDigests) {
    // One byte below 1 MiB, exactly 1 MiB, and 3145733 bytes. The five bytes over 3 MiB leave a
    // tail that fills no whole SHA-1 block of 64 bytes.
    for (const size_t size : {(size_t{1} << 20) - 1, size_t{1} << 20, (size_t{3} << 20) + 5}) {
        SCOPED_TRACE(size);
        std::vector<u8> image(size);
        u32 seed = static_cast<u32>(size);
        // A linear congruential generator seeded with the size, so a failure repeats with the same
        // bytes. Bits 16 to 23 are taken because the lowest bits of such a generator repeat after
        // very short periods.
        for (u8& b : image) b = static_cast<u8>((seed = seed * 1103515245u + 12345u) >> 16);
        const std::string path = dir.file("image.gba");
        kvtest::write_bytes(path, image);
        u32 crc = 0xFFFFFFFFu;  // bit by bit, as the polynomial defines it
        for (const u8 b : image) {
            crc ^= b;
            // Reflected form: the lowest bit leaves first, and the polynomial is mixed in when
            // that bit was 1. Working it out here keeps the check independent of the code under
            // test. The register is still uncomplemented after the loop, so the finished CRC-32 is
            // ~crc.
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        AssetSpec spec;
        spec.name = "game ROM";
        spec.expected_crc32 = ~crc;
        // The caller's work beside the read sees the bytes it asks for.
        std::vector<u8> seen;
        // Runs beside the read, when bytes already has its full size but not yet all its content.
        // Each stretch must be confirmed with image_has() before it is touched. A failed ASSERT
        // leaves only this lambda; seen then stays short and the comparison after the call fails.
        spec.beside_read = [&seen](const korvane::platform::FileBytes& bytes, const gba::ImageArrival& arrival) {
            // Steps of 262147 bytes keep the requests off power-of-two boundaries. For the 1 MiB
            // image upto is 0, 262147, 524294 and 786441; the next step would pass the end, so the
            // last 262135 bytes are copied after the loop.
            for (u64 upto = 0; upto < bytes.size(); upto += (u64{1} << 18) + 3) {
                ASSERT_TRUE(gba::image_has(arrival, upto));
                // The size of seen doubles as the position reached, so each pass appends only the
                // bytes between there and upto.
                seen.insert(seen.end(), bytes.begin() + static_cast<std::ptrdiff_t>(seen.size()),
                            bytes.begin() + static_cast<std::ptrdiff_t>(upto));
            }
            ASSERT_TRUE(gba::image_has(arrival, bytes.size()));
            seen.insert(seen.end(), bytes.begin() + static_cast<std::ptrdiff_t>(seen.size()), bytes.end());
        };
        const AssetResult r = korvane::validate_asset_path(path, spec);
        ASSERT_TRUE(r.ok) << r.error;
        // Compared with a digest taken in one call over the complete buffer, so a fault in hashing
        // while bytes still arrive would show.
        EXPECT_EQ(r.sha1, gba::sha1_portable(image.data(), image.size()).hex());
        EXPECT_TRUE(r.crc32_known);
        EXPECT_EQ(r.crc32, ~crc);
        EXPECT_EQ(r.bytes, image);
        // Reading seen here without a lock relies on the work having finished before
        // validate_asset_path() returns.
        EXPECT_EQ(seen, image);
        // Not asked for, the CRC-32 is not taken.
        spec.expected_crc32 = 0;
        // The lambda uses the size of seen as its start. Left full, the second run's first insert
        // would get a range whose end lies before its beginning.
        seen.clear();
        const AssetResult unchecked = korvane::validate_asset_path(path, spec);
        ASSERT_TRUE(unchecked.ok) << unchecked.error;
        EXPECT_FALSE(unchecked.crc32_known);
        EXPECT_EQ(unchecked.sha1, r.sha1);
        EXPECT_EQ(seen, image);
    }
}

// Follows the refusals in turn: no path, not a regular file, wrong size, no content. Each leaves
// ok false and has its own error text, compared in full because callers show it.
TEST_F(AssetResolution, ValidateRefusals) {
    const AssetSpec spec = bios_spec();
    AssetResult r = korvane::validate_asset_path("", spec);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(r.error, "GBA BIOS: no file selected.");
    // /dev/null exists and can be opened, yet it is a device, so testing for existence alone would
    // let it through.
    for (const std::string& path : {dir.file("absent.bin"), dir.path(), std::string("/dev/null")}) {
        r = korvane::validate_asset_path(path, spec);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.path, path);
        EXPECT_EQ(r.error, "GBA BIOS: file is missing or is not a regular file.");
    }

    // Size refusals.
    std::vector<u8> long_bios = bios;
    // At 16385 bytes the file is a single byte too long, so the size must match exactly rather
    // than merely be sufficient.
    long_bios.push_back(0);
    kvtest::write_bytes(dir.file("long.bin"), long_bios);
    r = korvane::validate_asset_path(dir.file("long.bin"), spec);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "GBA BIOS size mismatch or unavailable file: " + dir.file("long.bin"));
    EXPECT_TRUE(r.bytes.empty());

    AssetSpec any_size = spec;
    // Zero lifts the size requirement. With 16384 still set, the empty file would be refused for
    // its size and the check for emptiness never reached.
    any_size.expected_size = 0;
    kvtest::write_bytes(dir.file("empty.bin"), {});
    r = korvane::validate_asset_path(dir.file("empty.bin"), any_size);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "is empty: " + dir.file("empty.bin"));
}

TEST_F(AssetResolution, OversizedFileIsRefusedWithoutReading) {
    // A sparse 6 GiB file: reading it would take long and need 6 GiB.
    const std::string huge = dir.file("huge.gba");
    // Written as one byte and then extended, so the content never has to exist in memory.
    kvtest::write_bytes(huge, {1});
    fs::resize_file(huge, u64{6} << 30);
    kvtest::write_text(cache(), dir.file("bios/good.bin") + "\n");

    AssetSpec spec = bios_spec();
    spec.name = "game ROM";
    spec.expected_size = 0;
    spec.expected_sha1 = bios_sha1.c_str();
    // 64 << 20 is 67108864 and 6 << 30 is 6442450944, the two numbers in the error text.
    spec.max_size = u64{64} << 20;
    testing::internal::CaptureStderr();
    // Unlike other refusals of a given path, this one ends resolution and prints nothing. The
    // cache names a good file, so falling through would show up as an accepted result.
    const AssetResult r = korvane::resolve_asset(huge, spec, anchor());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.too_large);
    EXPECT_EQ(r.file_size, u64{6} << 30);
    EXPECT_EQ(r.path, huge);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.error, "game ROM too large: 6442450944 bytes, at most 67108864 bytes.");
    // Neither the remembered path nor the picker replaced it.
    EXPECT_TRUE(script.requests.empty());

    // A remembered or picked file that is too large is refused like any other.
    kvtest::write_text(cache(), huge + "\n");
    script.picks = {huge, dir.file("bios/good.bin")};
    const AssetResult picked = korvane::resolve_asset("", spec, anchor());
    EXPECT_TRUE(picked.ok);
    EXPECT_EQ(picked.path, dir.file("bios/good.bin"));
    // Two refusals but one box: the remembered path fails without a message, while the picked one
    // has to tell the user why the picker opens again.
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text,
              "game ROM too large: 6442450944 bytes, at most 67108864 bytes.\n\nPlease pick a different file.");
}

// The second call replaces the line written by the first, so the cache holds a single path, the
// last one accepted. A mismatch does not keep a path from being remembered as long as the check is
// not strict.
TEST_F(AssetResolution, GivenPathAcceptedIsRemembered) {
    const AssetSpec spec = bios_spec();
    AssetResult r = korvane::resolve_asset(dir.file("bios/good.bin"), spec, anchor());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, dir.file("bios/good.bin"));
    EXPECT_EQ(kvtest::read_text(cache()), "bios/good.bin\n");  // inside the base folder: relative

    // A given path with a mismatch is accepted silently when the check is
    // not strict; the warning is the caller's to show.
    r = korvane::resolve_asset(dir.file("bios/other.bin"), spec, anchor());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.warning, mismatch_of_other() + kSuffix);
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(kvtest::read_text(cache()), "bios/other.bin\n");
}

TEST_F(AssetResolution, RefusedGivenPathWarnsThenUsesTheRememberedPath) {
    // Relative to the anchor's folder, not the working folder; CR LF stripped.
    kvtest::write_text(cache(), "bios/good.bin\r\n");
    const AssetSpec spec = bios_spec();

    struct Case {
        std::string given;
        std::string line;
    };
    const Case cases[] = {
        {dir.path() + "/bios", "[korvane:launcher] ignoring given GBA BIOS path: is a folder: " + dir.path() + "/bios\n"},
        {dir.file("nothing.bin"), "[korvane:launcher] ignoring given GBA BIOS path: file not found: " +
                                      dir.file("nothing.bin") + "\n"},
    };
    for (const Case& c : cases) {
        // GoogleTest allows one stderr capture at a time, so each has to be collected before the
        // next begins.
        testing::internal::CaptureStderr();
        const AssetResult r = korvane::resolve_asset(c.given, spec, anchor());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.path, dir.file("bios/good.bin"));
    }
    // The remembered file is not rewritten when it is used.
    EXPECT_EQ(kvtest::read_text(cache()), "bios/good.bin\r\n");

    // A strict mismatch of a given path is reported on one line.
    AssetSpec strict = spec;
    strict.strict = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(korvane::resolve_asset(dir.file("bios/other.bin"), strict, anchor()).ok);
    std::string flat = mismatch_of_other();
    // Rebuilds the one-line form: every newline and the blanks after it become one space, so
    // "mismatch:\n  SHA-1 got" turns into "mismatch: SHA-1 got". The replacement holds no newline,
    // so the loop ends.
    for (size_t at; (at = flat.find("\n")) != std::string::npos;) {
        size_t end = at + 1;
        while (end < flat.size() && flat[end] == ' ') ++end;
        flat.replace(at, end - at, " ");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:launcher] ignoring given GBA BIOS path: " + flat + "\n");
    EXPECT_TRUE(script.requests.empty());
}

// The cache and the picker both offer a good file here, so a resolver that went on after the
// refusal would return ok.
TEST_F(AssetResolution, FinalGivenPathEndsResolutionWhenRefused) {
    kvtest::write_text(cache(), "bios/good.bin\n");
    AssetSpec spec = bios_spec();
    spec.given_path_final = true;
    script.picks = {dir.file("elsewhere/good.bin")};
    for (const std::string& given : {dir.path() + "/bios", dir.file("nothing.bin")}) {
        testing::internal::CaptureStderr();
        const AssetResult r = korvane::resolve_asset(given, spec, anchor());
        const std::string err = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The full line is compared below, once r.error is known to belong to the
        // given path.
        EXPECT_EQ(err.rfind("[korvane:launcher] ignoring given GBA BIOS path: ", 0), 0u) << err;
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.path, given);
        EXPECT_EQ(err, "[korvane:launcher] ignoring given GBA BIOS path: " + r.error + "\n");
        EXPECT_TRUE(r.bytes.empty());
    }
    EXPECT_TRUE(script.requests.empty());
    EXPECT_EQ(kvtest::read_text(cache()), "bios/good.bin\n");

    // Without a given path the remembered one is still used.
    const AssetResult remembered = korvane::resolve_asset("", spec, anchor());
    EXPECT_TRUE(remembered.ok);
    // A path that came from the cache is already stored, so the caller is not asked to write it
    // again.
    EXPECT_FALSE(remembered.remember);
}

// With caller_remembers the resolver only sets remember, and the caller writes the path once its
// own checks have passed. The first pass takes the given path. The second has none, and as the
// first left no cache file behind, it reaches the picker.
TEST_F(AssetResolution, CallerRemembersOnlyWhatItAccepts) {
    AssetSpec spec = bios_spec();
    spec.caller_remembers = true;
    script.picks = {dir.file("elsewhere/good.bin")};
    for (const std::string& given : {dir.file("bios/good.bin"), std::string()}) {
        const AssetResult r = korvane::resolve_asset(given, spec, anchor());
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.remember);
        EXPECT_FALSE(kvtest::file_exists(cache()));
    }
    korvane::remember_asset_path(spec, anchor(), dir.file("elsewhere/good.bin"));
    EXPECT_EQ(kvtest::read_text(cache()), "elsewhere/good.bin\n");
}

// Without an expected size, nothing about the size can turn the folder away, so it must be
// recognised as a folder. With the cache off and no picks, the result carries the error of the
// last step, the cancelled picker.
TEST_F(AssetResolution, GivenFolderWithoutSizeLimitsIsNotRead) {
    AssetSpec spec = bios_spec();
    spec.expected_size = 0;
    spec.use_cache = false;
    testing::internal::CaptureStderr();
    const AssetResult r = korvane::resolve_asset(dir.path(), spec, anchor());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:launcher] ignoring given GBA BIOS path: is a folder: " + dir.path() + "\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "GBA BIOS: no file selected (dialog cancelled).");
}

// An absolute path in the cache works as well as a relative one. The mismatch is reported only
// through r.warning; a file chosen in the picker also gets a box, as PickedMismatchShowsTheWarning
// shows.
TEST_F(AssetResolution, RememberedMismatchIsAcceptedWithoutAMessage) {
    kvtest::write_text(cache(), dir.file("bios/other.bin") + "\n");
    const AssetResult r = korvane::resolve_asset("", bios_spec(), anchor());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, dir.file("bios/other.bin"));
    EXPECT_EQ(r.warning, mismatch_of_other() + kSuffix);
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_TRUE(script.requests.empty());
}

// The remembered file is absent, so resolution moves on to the picker. The strict check refuses
// the first pick with an error box, and the second is accepted and replaces the stale cache line.
TEST_F(AssetResolution, PickerLoopsUntilAFileIsAccepted) {
    kvtest::write_text(cache(), "bios/missing.bin\n");
    AssetSpec spec = bios_spec();
    spec.strict = true;
    script.picks = {dir.file("bios/other.bin"), dir.file("elsewhere/good.bin")};
    const AssetResult r = korvane::resolve_asset("", spec, anchor());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, dir.file("elsewhere/good.bin"));
    EXPECT_EQ(script.opened, 2u);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "GBA BIOS");
    EXPECT_EQ(script.boxes[0].text, mismatch_of_other() + "\n\nPlease pick a different file.");
    EXPECT_EQ(script.boxes[0].icon, MessageIcon::kError);
    EXPECT_EQ(kvtest::read_text(cache()), "elsewhere/good.bin\n");

    // Checks that the NUL-separated filter string was split into its two pairs; at() throws if no
    // request was recorded.
    const auto& request = script.requests.at(0);
    EXPECT_EQ(request.title, "Select your GBA BIOS dump (gba_bios.bin)");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, "GBA BIOS (*.bin;*.BIN)");
    EXPECT_EQ(request.filters[0].patterns, "*.bin;*.BIN");
    EXPECT_EQ(request.filters[1].description, "All Files (*.*)");
    EXPECT_EQ(request.filters[1].patterns, "*.*");
}

// The caller's work beside the digests sees the bytes of every file read,
// the refused ones too, and last the bytes of the accepted file; a file
// refused before it is read is not given to it.
TEST_F(AssetResolution, WorkBesideTheDigestsSeesEveryFileReadAndTheAcceptedOneLast) {
    kvtest::write_text(cache(), "bios/missing.bin\n");
    kvtest::write_bytes(dir.file("bios/short.bin"), std::vector<u8>(100, 0xAA));
    AssetSpec spec = bios_spec();
    spec.strict = true;
    std::vector<std::vector<u8>> seen;
    const u8* last = nullptr;
    spec.beside_read = [&](const korvane::platform::FileBytes& bytes, const gba::ImageArrival& arrival) {
        ASSERT_TRUE(gba::image_has(arrival, bytes.size()));
        seen.emplace_back(bytes.begin(), bytes.end());
        // Kept only to compare addresses at the end; it is never dereferenced, since a refused
        // file's buffer may be gone by then.
        last = bytes.data();
    };
    script.picks = {dir.file("bios/short.bin"), dir.file("bios/other.bin"), dir.file("elsewhere/good.bin")};
    const AssetResult r = korvane::resolve_asset("", spec, anchor());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.path, dir.file("elsewhere/good.bin"));
    ASSERT_EQ(seen.size(), 2u) << "the short file is refused for its size before it is read";
    EXPECT_EQ(seen[0], other_bios);
    EXPECT_EQ(seen[1], bios);
    // Equal addresses prove the buffer was handed over and not copied, so work that kept pointers
    // into the accepted bytes can go on using them with r.
    EXPECT_EQ(last, r.bytes.data()) << "the accepted bytes are the ones it was given";
    EXPECT_EQ(r.sha1, bios_sha1);
}

// Also covers a spec without filter or title: the request then has an empty title and a single
// filter that admits all files.
TEST_F(AssetResolution, PickedMismatchShowsTheWarning) {
    AssetSpec spec = bios_spec();
    spec.filter = nullptr;
    spec.title = nullptr;
    script.picks = {dir.file("bios/other.bin")};
    const AssetResult r = korvane::resolve_asset("", spec, anchor());
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, mismatch_of_other() + kSuffix);
    EXPECT_EQ(script.boxes[0].icon, MessageIcon::kWarning);
    EXPECT_EQ(kvtest::read_text(cache()), "bios/other.bin\n");
    ASSERT_EQ(script.requests.size(), 1u);
    EXPECT_EQ(script.requests[0].title, "");
    ASSERT_EQ(script.requests[0].filters.size(), 1u);
    EXPECT_EQ(script.requests[0].filters[0].description, "All Files");
    EXPECT_EQ(script.requests[0].filters[0].patterns, "*.*");
}

// No picks are set, so the first opening cancels. That ends the loop and leaves the cache line
// alone, even though it names a missing file.
TEST_F(AssetResolution, CancelledPicker) {
    kvtest::write_text(cache(), "bios/missing.bin\n");
    const AssetResult r = korvane::resolve_asset("", bios_spec(), anchor());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.path, "");
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.error, "GBA BIOS: no file selected (dialog cancelled).");
    EXPECT_EQ(kvtest::read_text(cache()), "bios/missing.bin\n");
    EXPECT_EQ(script.opened, 1u);

    // Without a display nothing is asked, and the answer says no file was
    // given rather than that a dialog was cancelled.
    korvane::platform::set_dialogs(nullptr);
    const AssetResult headless = korvane::resolve_asset("", bios_spec(), anchor());
    EXPECT_FALSE(headless.ok);
    EXPECT_EQ(headless.error, "GBA BIOS: no file given.");
    EXPECT_EQ(script.opened, 1u);
}

TEST_F(AssetResolution, WithoutCacheNothingIsReadOrWritten) {
    kvtest::write_text(cache(), "bios/good.bin\n");
    AssetSpec spec = bios_spec();
    spec.use_cache = false;
    EXPECT_FALSE(korvane::resolve_asset("", spec, anchor()).ok);
    EXPECT_EQ(script.opened, 1u);
    EXPECT_TRUE(korvane::resolve_asset(dir.file("elsewhere/good.bin"), spec, anchor()).ok);
    // opened is already 1 from the first call, so the next opening reads index 1. The first entry
    // only fills the used-up place.
    script.picks = {"", dir.file("elsewhere/good.bin")};
    EXPECT_TRUE(korvane::resolve_asset("", spec, anchor()).ok);
    EXPECT_EQ(kvtest::read_text(cache()), "bios/good.bin\n");
}

// An anchor that is empty or a bare program name has no folder part. Both forms must lead to the
// cache file beside the executable.
TEST_F(AssetResolution, AnchorWithoutAFolderUsesTheExecutablesFolder) {
    // A program found through PATH keeps its files beside the executable,
    // never in the working folder: a name of its own there.
    const std::string name = fs::path(dir.path()).filename().string() + ".cfg";
    const std::string beside_program = korvane::platform::executable_dir() + "/" + name;
    kvtest::write_text(beside_program, dir.file("bios/good.bin") + "\n");
    // Where the working folder is another one, its file of that name must not be read.
    std::error_code ec;
    const bool other_working_folder = !fs::equivalent(fs::current_path(), korvane::platform::executable_dir(), ec);
    if (other_working_folder) kvtest::write_text(name, dir.file("elsewhere/good.bin") + "\n");
    AssetSpec spec = bios_spec();
    spec.cache_file = name.c_str();
    const AssetResult empty = korvane::resolve_asset("", spec, "");
    const AssetResult bare = korvane::resolve_asset("", spec, "Sunvault");
    // These files lie outside the temporary folder, so they have to be removed by hand.
    fs::remove(beside_program);
    if (other_working_folder) fs::remove(name);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.path, dir.file("bios/good.bin"));
    EXPECT_TRUE(bare.ok);
    EXPECT_EQ(bare.path, dir.file("bios/good.bin"));
}

}  // namespace
