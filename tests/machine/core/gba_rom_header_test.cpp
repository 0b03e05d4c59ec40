/*
 * Tests the ROM header parser, the search for a save library signature and the search for the
 * clock library's marker. Most tests start from make_image, which builds a header that passes
 * every check, then damage one part and look at what the parser reports. The complement is
 * computed from the bytes already in place, so it has to be written after the fields it covers.
 * Some tests run the same parse over an image that is still arriving and compare it with a parse
 * of the whole image. The last suite reads built ROM files instead of images made in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "machine/core/gba_rom_header.h"
#include "tests/support/arriving_image.h"
#include "tests/support/test_support.h"

namespace {

using gba::SaveType;

// Stores the word least significant byte first, so 0xEA00002E becomes 2E 00 00 EA. The caller must
// leave four bytes of room at the offset.
void put32(std::vector<u8>& image, size_t at, u32 v) {
    for (int b = 0; b < 4; ++b) image[at + b] = static_cast<u8>(v >> (8 * b));
}

// Copies exactly text.size() bytes, embedded zeros included, and adds no terminator. Bytes after
// the text keep their old value, and nothing checks that the text fits.
void put_text(std::vector<u8>& image, size_t at, const std::string& text) {
    std::memcpy(image.data() + at, text.data(), text.size());
}

// Computed apart from the parser, so the tests have a second opinion: the bytes 0xA0 to 0xBC are
// summed, 0x19 is added, and the low eight bits of the negated sum are kept.
u8 complement_of(const std::vector<u8>& image) {
    u32 sum = 0;
    for (size_t i = 0xA0; i <= 0xBC; ++i) sum += image[i];
    return static_cast<u8>(-(sum + 0x19));
}

// A valid header: "b 0x080000C0", a patterned logo, fixed value 0x96, a
// matching complement; the rest of the image zero.
std::vector<u8> make_image(size_t size = 0x400) {
    std::vector<u8> image(size, 0);
    put32(image, 0, 0xEA00002Eu);
    // The factor 37 is odd, so the 156 logo bytes all differ. At most one is 0x00 and one 0xFF,
    // which keeps the logo far from looking blank or erased.
    for (size_t i = 0x04; i < 0xA0; ++i) image[i] = static_cast<u8>(i * 37 + 11);
    put_text(image, 0xA0, "TESTGAME");
    put_text(image, 0xAC, "KTST");
    put_text(image, 0xB0, "01");
    image[0xB2] = 0x96;
    image[0xBC] = 2;
    // Has to come last, because the sum includes the fixed value and the version stored just
    // above.
    image[0xBD] = complement_of(image);
    return image;
}

gba::RomHeader parse(const std::vector<u8>& image) { return gba::parse_rom(image.data(), image.size()); }

TEST(RomHeader, ParsesFields) {
    const gba::RomHeader h = parse(make_image());
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.error, "");
    EXPECT_EQ(h.entry_word, 0xEA00002Eu);
    EXPECT_TRUE(h.entry_is_branch);
    // The offset field 0x2E is 46 words, or 184 bytes. Adding the 8 bytes by which the ARM program
    // counter runs ahead gives 0xC0, the first byte after the header.
    EXPECT_EQ(h.entry_target, 0x080000C0u);
    EXPECT_EQ(h.title, "TESTGAME");
    EXPECT_EQ(h.game_code, "KTST");
    EXPECT_EQ(h.maker_code, "01");
    EXPECT_EQ(h.fixed_value, 0x96);
    EXPECT_EQ(h.unit_code, 0);
    EXPECT_EQ(h.version, 2);
    EXPECT_TRUE(h.complement_ok);
    EXPECT_EQ(h.complement, h.computed_complement);
    EXPECT_TRUE(h.logo_present);
    // The image is zero after the header, so the scan finds no signature and its outputs stay at
    // their defaults.
    EXPECT_EQ(h.save_type, SaveType::Unknown);
    EXPECT_EQ(h.save_signature_offset, 0u);
    EXPECT_EQ(h.save_signature, "");
}

TEST(RomHeader, TooSmall) {
    const std::vector<u8> image = make_image(0x400);
    // 191 is one byte short of the 0xC0 byte header; 192, tried below, is just enough. The buffer
    // is larger than either, so only the size argument decides.
    for (u64 size : {u64{0}, u64{191}}) {
        const gba::RomHeader h = gba::parse_rom(image.data(), size);
        EXPECT_FALSE(h.valid);
        EXPECT_EQ(h.error, "rom smaller than header (need at least 0xC0 bytes)");
        EXPECT_EQ(h.entry_word, 0u);
        EXPECT_EQ(h.title, "");
        EXPECT_EQ(h.game_code, "");
    }
    // Null data gives the size error even though the size passed with it would be enough.
    EXPECT_EQ(gba::parse_rom(nullptr, 0x400).error, "rom smaller than header (need at least 0xC0 bytes)");
    EXPECT_TRUE(gba::parse_rom(image.data(), 192).valid);
}

TEST(RomHeader, EntryBranch) {
    struct Case {
        u32 word;
        bool is_branch;
        u32 target;
    };
    // The 24-bit offset field is signed and counts words. For 0xEA800000 it is -0x800000 words, so
    // the target is 0x08000008 - 0x02000000 = 0x06000008, which is reported as it is although it
    // lies below the ROM.
    const Case cases[] = {
        {0xEA00002Eu, true, 0x080000C0u},  // b, offset field 46
        {0xEB00002Eu, true, 0x080000C0u},  // bl: the link bit is not looked at
        {0xEAFFFFFEu, true, 0x08000000u},  // b . (offset -2)
        {0xEA800000u, true, 0x06000008u},  // most negative offset
        {0x0A00002Eu, false, 0u},          // beq: condition other than always
        {0xE3A00000u, false, 0u},          // mov r0, #0
        {0xFA00002Eu, false, 0u},          // blx (condition 0xF)
    };
    for (const Case& c : cases) {
        std::vector<u8> image = make_image();
        put32(image, 0, c.word);
        const gba::RomHeader h = parse(image);
        EXPECT_EQ(h.entry_is_branch, c.is_branch) << std::hex << c.word;
        EXPECT_EQ(h.entry_target, c.target) << std::hex << c.word;
        // The rest of the header is valid, so validity depends on the entry word alone.
        EXPECT_EQ(h.valid, c.is_branch);
        EXPECT_EQ(h.error, c.is_branch ? "" : "entry word is not an ARM B/BL");
    }
}

TEST(RomHeader, TitleTrimsOnlyTrailingBlanks) {
    struct Case {
        std::string bytes;  // exactly 12
        std::string title;
    };
    // Trimming works from the end and stops at the first byte that is neither a space nor zero.
    // "AB\0C " followed by seven zeros therefore keeps its inner zero and ends up four bytes long.
    // Such strings need an explicit length, since a plain literal would end at the zero.
    const Case cases[] = {
        {std::string("ABC") + std::string(9, '\0'), "ABC"},
        {"A B         ", "A B"},
        {std::string(12, ' '), ""},
        {std::string(12, '\0'), ""},
        {std::string("AB\0C ", 5) + std::string(7, '\0'), std::string("AB\0C", 4)},
        {"TWELVECHARSX", "TWELVECHARSX"},
    };
    for (const Case& c : cases) {
        std::vector<u8> image = make_image();
        // This leaves the stored complement stale, which does not matter here because a wrong
        // complement does not stop the parse.
        put_text(image, 0xA0, c.bytes);
        EXPECT_EQ(parse(image).title, c.title);
    }
}

TEST(RomHeader, CodesKeepAllTheirBytes) {
    std::vector<u8> image = make_image();
    // Unlike the title, the codes are not trimmed: zeros at the end stay part of the string, so
    // the lengths are always 4 and 2.
    put_text(image, 0xAC, std::string("AB\0\0", 4));
    put_text(image, 0xB0, std::string("\0\0", 2));
    const gba::RomHeader h = parse(image);
    EXPECT_EQ(h.game_code, std::string("AB\0\0", 4));
    EXPECT_EQ(h.maker_code, std::string("\0\0", 2));
}

TEST(RomHeader, WrongComplementIsOnlyReported) {
    std::vector<u8> image = make_image();
    const u8 right = image[0xBD];
    // The cast lets 0xFF wrap to 0, so the stored byte differs from the right one whatever its
    // value.
    image[0xBD] = static_cast<u8>(right + 1);
    const gba::RomHeader h = parse(image);
    EXPECT_TRUE(h.valid);
    EXPECT_FALSE(h.complement_ok);
    EXPECT_EQ(h.complement, static_cast<u8>(right + 1));
    EXPECT_EQ(h.computed_complement, right);
}

TEST(RomHeader, ComplementCoversTitleToVersion) {
    std::vector<u8> image = make_image();
    // Changing the version changes the sum, so the complement has to be computed again before the
    // parse.
    image[0xBC] = 0x7F;  // version is the last byte summed
    image[0xBD] = complement_of(image);
    image[0xBE] = 0x55;  // reserved bytes after the complement are not
    EXPECT_TRUE(parse(image).complement_ok);
}

TEST(RomHeader, LogoBlankOrErased) {
    struct Case {
        int zeros;
        int erased;
        bool present;
    };
    // Of the 156 logo bytes, 140 equal ones still count as a logo and 141 do not. Zeros and 0xFF
    // bytes are counted apart: 78 of each fill the whole field and the logo is still reported
    // present.
    const Case cases[] = {
        {156, 0, false}, {0, 156, false}, {140, 0, true}, {141, 0, false},
        {0, 140, true},  {0, 141, false}, {78, 78, true},
    };
    for (const Case& c : cases) {
        std::vector<u8> image = make_image();
        // The filler is neither 0x00 nor 0xFF, so only the bytes set below count. Zeros grow from
        // the front and 0xFF from the back, and they do not overlap as long as the two counts add
        // up to 156 or less.
        for (size_t i = 0x04; i < 0xA0; ++i) image[i] = 0x42;
        for (int i = 0; i < c.zeros; ++i) image[0x04 + i] = 0x00;
        for (int i = 0; i < c.erased; ++i) image[0x9F - i] = 0xFF;
        const gba::RomHeader h = parse(image);
        EXPECT_EQ(h.logo_present, c.present) << c.zeros << " zeros, " << c.erased << " erased";
        EXPECT_TRUE(h.valid);
    }
}

TEST(RomHeader, FirstFailingCheckNamesTheError) {
    struct Case {
        u32 entry;
        u8 fixed;
        u8 unit;
        const char* error;
    };
    // The checks run in the order entry word, fixed byte, unit code. The last two rows break
    // several fields at once to show that only the first failure is named.
    const Case cases[] = {
        {0xEA00002Eu, 0x97, 0, "fixed byte 0xB2 != 0x96"},
        {0xEA00002Eu, 0x96, 1, "main unit code != 0"},
        {0xEA00002Eu, 0x00, 1, "fixed byte 0xB2 != 0x96"},
        {0x00000000u, 0x00, 1, "entry word is not an ARM B/BL"},
    };
    for (const Case& c : cases) {
        std::vector<u8> image = make_image();
        put32(image, 0, c.entry);
        image[0xB2] = c.fixed;
        image[0xB3] = c.unit;
        const gba::RomHeader h = parse(image);
        EXPECT_FALSE(h.valid);
        EXPECT_EQ(h.error, c.error);
    }
}

TEST(SaveSignature, EveryLibraryName) {
    struct Case {
        const char* text;
        SaveType type;
    };
    const Case cases[] = {
        {"EEPROM_V124", SaveType::Eeprom},    {"SRAM_F_V102", SaveType::Sram},
        {"SRAM_V113", SaveType::Sram},        {"FLASH1M_V103", SaveType::Flash128K},
        {"FLASH512_V131", SaveType::Flash64K}, {"FLASH_V126", SaveType::Flash64K},
    };
    for (const Case& c : cases) {
        std::vector<u8> image = make_image();
        put_text(image, 0x200, c.text);
        const gba::RomHeader h = parse(image);
        EXPECT_EQ(h.save_type, c.type) << c.text;
        EXPECT_EQ(h.save_signature_offset, 0x200u) << c.text;
        // Only the library name, without its version digits.
        EXPECT_EQ(h.save_signature + std::string(c.text).substr(h.save_signature.size()), c.text);
        EXPECT_EQ(h.save_signature.back(), 'V');
    }
}

TEST(SaveSignature, OnlyWordAlignedOffsets) {
    std::vector<u8> image = make_image();
    // 0x106 is 2 past a word boundary, so this text is passed over; the one at 0x108 is on the
    // grid and is found.
    put_text(image, 0x106, "FLASH_V");
    EXPECT_EQ(parse(image).save_type, SaveType::Unknown);
    put_text(image, 0x108, "FLASH_V");
    const gba::RomHeader h = parse(image);
    EXPECT_EQ(h.save_type, SaveType::Flash64K);
    EXPECT_EQ(h.save_signature_offset, 0x108u);
}

TEST(SaveSignature, LowestOffsetWinsOverTableOrder) {
    std::vector<u8> image = make_image();
    put_text(image, 0x100, "SRAM_V");
    put_text(image, 0x200, "EEPROM_V");
    const gba::RomHeader h = parse(image);
    EXPECT_EQ(h.save_type, SaveType::Sram);
    EXPECT_EQ(h.save_signature_offset, 0x100u);
    EXPECT_EQ(h.save_signature, "SRAM_V");
}

TEST(SaveSignature, LastSixteenBytesStartNoMatch) {
    std::vector<u8> image = make_image(0x400);
    // The text itself would fit in the image, but a match may start only where more than 16 bytes
    // remain.
    put_text(image, 0x3F0, "SRAM_V");  // offset + 16 == size
    EXPECT_EQ(parse(image).save_type, SaveType::Unknown);
    image.push_back(0);  // now offset + 16 < size
    EXPECT_EQ(parse(image).save_type, SaveType::Sram);
}

// Scanned while the image is still read, the header and the signature come
// out as from the whole image: the scan asks for every byte it reads, at the
// ends of its runs of skipped words and of its pieces too. A read that fails
// before the signature leaves a header that is not valid.
TEST(SaveSignature, AScanFollowingTheReadFindsWhatTheWholeScanFinds) {
    // With 20 bytes after the last full MiB, kSize - 20 is the last aligned offset where a
    // signature can match, since kSize - 16 no longer has more than 16 bytes left.
    constexpr size_t kSize = (size_t{3} << 20) + 20;
    constexpr size_t kMiB = size_t{1} << 20;
    // The offsets sit on and next to 64-byte and 1 MiB boundaries. At kMiB - 4 the nine-byte text
    // straddles the boundary, and at 2 * kMiB - 8 only its last byte lies beyond it.
    const size_t offsets[] = {0x100, 0x13C, 0x140, 0x17C, kMiB - 4, kMiB, kMiB + 0x3C, 2 * kMiB - 8, kSize - 20};
    for (const size_t at : offsets) {
        SCOPED_TRACE(at);
        std::vector<u8> image = make_image(kSize);
        // Words that open no signature, then the one that does.
        for (size_t i = 0xC0; i < at; i += 4) put_text(image, i, "SRA_");
        put_text(image, at, "FLASH1M_V");
        // The result of the complete image is the reference for the parse that follows the read.
        const gba::RomHeader whole = parse(image);
        ASSERT_EQ(whole.save_type, SaveType::Flash128K);
        kvtest::ArrivingImage arriving(image);
        const gba::RomHeader followed = gba::parse_rom(arriving.bytes().data(), kSize, arriving.arrival());
        EXPECT_TRUE(followed.valid) << followed.error;
        EXPECT_EQ(followed.title, whole.title);
        EXPECT_EQ(followed.save_type, whole.save_type);
        EXPECT_EQ(followed.save_signature_offset, at);
        EXPECT_EQ(arriving.bytes(), image) << "the whole image is in once the parse ends";
    }
    std::vector<u8> image = make_image(kSize);
    put_text(image, 2 * kMiB + 0x40, "SRAM_V");
    // The failures fall inside the header, between header and signature, and at the very end,
    // beyond the signature at 2 MiB + 0x40. The last one shows that having found a signature does
    // not make up for an image that was not read whole.
    for (const u64 fails_at : {u64{0x40}, u64{kMiB}, u64{kSize - 1}}) {
        SCOPED_TRACE(fails_at);
        kvtest::ArrivingImage failing(image, fails_at);
        const gba::RomHeader h = gba::parse_rom(failing.bytes().data(), kSize, failing.arrival());
        EXPECT_FALSE(h.valid);
        EXPECT_EQ(h.error, "image not read");
    }
}

// The clock library's marker counts at any byte offset, across the scan's
// pieces too, and a read that follows finds it as the whole image does.
TEST(ClockMarker, FoundAnywhereInTheImage) {
    constexpr size_t kMiB = size_t{1} << 20;
    // The odd size puts the last possible marker position, kSize - 8, off the word grid.
    constexpr size_t kSize = 2 * kMiB + 3;
    struct Case {
        size_t at;  // where the marker starts; kSize for none
        // How many bytes of the eight-byte marker are written. A length of 7 leaves out the final
        // V, and such a partial marker must not count, even across a piece boundary.
        size_t length = 8;
        bool found = true;
    };
    const Case cases[] = {
        {0xC1}, {kMiB - 8}, {kMiB - 5}, {kMiB - 1}, {kMiB}, {kSize - 8}, {kSize, 0, false}, {kMiB - 4, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        std::vector<u8> image = make_image(kSize);
        if (c.length != 0) std::memcpy(image.data() + c.at, "SIIRTC_V", c.length);
        EXPECT_EQ(gba::has_clock_marker(image.data(), image.size()), c.found);
        EXPECT_EQ(parse(image).clock_marker, c.found);
        kvtest::ArrivingImage arriving(image);
        EXPECT_EQ(gba::parse_rom(arriving.bytes().data(), kSize, arriving.arrival()).clock_marker, c.found);
    }
    // A save signature found early does not end the search for the marker.
    std::vector<u8> image = make_image(kSize);
    put_text(image, 0x100, "SRAM_V");
    std::memcpy(image.data() + kMiB + 0x11, "SIIRTC_V", 8);
    const gba::RomHeader h = parse(image);
    EXPECT_EQ(h.save_type, SaveType::Sram);
    EXPECT_TRUE(h.clock_marker);
}

TEST(SaveSignature, OutputsWrittenOnlyOnMatch) {
    std::vector<u8> image = make_image();
    // Recognizable starting values, so that a write without a match would show.
    u32 offset = 0xDEAD;
    std::string signature = "kept";
    EXPECT_EQ(gba::detect_save_type(image.data(), image.size(), &offset, &signature), SaveType::Unknown);
    EXPECT_EQ(offset, 0xDEADu);
    EXPECT_EQ(signature, "kept");

    put_text(image, 0x300, "EEPROM_V");
    EXPECT_EQ(gba::detect_save_type(image.data(), image.size(), nullptr, nullptr), SaveType::Eeprom);
    EXPECT_EQ(gba::detect_save_type(image.data(), image.size(), &offset, &signature), SaveType::Eeprom);
    EXPECT_EQ(offset, 0x300u);
    EXPECT_EQ(signature, "EEPROM_V");

    // Nothing to scan: null data or 16 bytes and less.
    const std::vector<u8> tiny = {'S', 'R', 'A', 'M', '_', 'V', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // With 16 bytes offset 0 is already too close to the end; the seventeenth byte makes it a
    // legal start.
    EXPECT_EQ(gba::detect_save_type(tiny.data(), 16, nullptr, nullptr), SaveType::Unknown);
    EXPECT_EQ(gba::detect_save_type(tiny.data(), 17, nullptr, nullptr), SaveType::Sram);
    EXPECT_EQ(gba::detect_save_type(nullptr, 0x400, &offset, &signature), SaveType::Unknown);
}

struct BuiltImage {
    const char* name;
    const char* title;
    const char* code;
    SaveType type;
    const char* signature;
    const char* off_grid;  // a signature text the image holds at an unaligned offset, or null
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BuiltImage. It makes failure messages show the image name instead of raw bytes.
void PrintTo(const BuiltImage& image, std::ostream* out) { *out << image.name; }

class AssembledImage : public ::testing::TestWithParam<BuiltImage> {};

TEST_P(AssembledImage, HeaderAndSignature) {
    const BuiltImage& expect = GetParam();
    const std::vector<u8> image = kvtest::read_bytes(kvtest::rom_path(expect.name));
    ASSERT_GE(image.size(), 192u);
    const gba::RomHeader h = parse(image);
    EXPECT_TRUE(h.valid) << h.error;
    EXPECT_TRUE(h.entry_is_branch);
    EXPECT_TRUE(h.complement_ok);
    EXPECT_TRUE(h.logo_present);
    EXPECT_EQ(h.title, expect.title);
    EXPECT_EQ(h.game_code, expect.code);
    EXPECT_EQ(h.save_type, expect.type);
    EXPECT_EQ(h.save_signature, expect.signature);

    // A string holds zero bytes like any others, so find can search the image at every byte
    // offset, independently of the parser's word-aligned scan.
    const std::string text(image.begin(), image.end());
    EXPECT_EQ(h.save_signature_offset, text.find(expect.signature));
    EXPECT_EQ(h.save_signature_offset % 4, 0u);
    if (expect.off_grid != nullptr) {
        const size_t decoy = text.find(expect.off_grid);
        ASSERT_NE(decoy, std::string::npos);
        // The decoy comes first in the image, so a scan that ignored alignment would report it
        // instead of the real signature.
        EXPECT_LT(decoy, h.save_signature_offset);
        EXPECT_NE(decoy % 4, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roms, AssembledImage,
    ::testing::Values(BuiltImage{"signature_flash1m", "SIGFLASH1M", "KSF1", SaveType::Flash128K, "FLASH1M_V", nullptr},
                      // Its code also holds an "SRAM_V" off the word grid, before the signature.
                      BuiltImage{"signature_eeprom", "SIGEEPROM", "KSE1", SaveType::Eeprom, "EEPROM_V", "SRAM_V"}),
    [](const ::testing::TestParamInfo<BuiltImage>& info) { return std::string(info.param.name); });

}  // namespace
