// PNG and BMP writers, the whole-file reader, the exit dumps and the string
// sink.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/core/crc32.h"
#include "src/platform/env.h"
#include "src/runtime/session/dump_files.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using korvane::encode_png;
using korvane::platform::env_set;
using korvane::platform::env_unset;

u32 be32(const std::vector<u8>& b, size_t at) {
    return u32{b[at]} << 24 | u32{b[at + 1]} << 16 | u32{b[at + 2]} << 8 | b[at + 3];
}
u32 le32(const std::vector<u8>& b, size_t at) {
    return b[at] | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

std::vector<u8> pattern(u32 width, u32 height) {
    std::vector<u8> rgb(size_t{width} * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<u8>(i * 7 + i / 251);
    return rgb;
}

// The zlib stream of a PNG from encode_png (one IDAT right after IHDR).
std::vector<u8> zlib_of(const std::vector<u8>& png) {
    const u32 length = be32(png, 33);
    return std::vector<u8>(png.begin() + 41, png.begin() + 41 + length);
}

TEST(WritePng, ChunkLayoutAndCrcs) {
    const std::vector<u8> rgb = pattern(3, 2);
    const std::vector<u8> png = encode_png(rgb.data(), 3, 2);
    const u8 signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ASSERT_GE(png.size(), 57u);
    EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
    EXPECT_EQ(be32(png, 8), 13u);
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(png, 16), 3u);
    EXPECT_EQ(be32(png, 20), 2u);
    EXPECT_EQ(std::vector<u8>(png.begin() + 24, png.begin() + 29), (std::vector<u8>{8, 2, 0, 0, 0}));
    EXPECT_EQ(be32(png, 29), gba::crc32(png.data() + 12, 17));

    const u32 length = be32(png, 33);
    const u32 raw = 2 * (1 + 3 * 3);
    EXPECT_EQ(length, 2u + 5 + raw + 4);
    EXPECT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
    EXPECT_EQ(be32(png, 41 + length), gba::crc32(png.data() + 37, 4 + length));
    EXPECT_EQ(be32(png, 45 + length), 0u);
    EXPECT_EQ(std::string(png.begin() + 49 + length, png.begin() + 53 + length), "IEND");
    EXPECT_EQ(be32(png, 53 + length), gba::crc32("IEND", 4));
    EXPECT_EQ(png.size(), 57u + length);
}

TEST(WritePng, EmptyPictureHasOneEmptyFinalBlock) {
    const std::vector<u8> png = encode_png(nullptr, 5, 0);
    EXPECT_EQ(zlib_of(png), (std::vector<u8>{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}));
}

TEST(WritePng, RawDataSplitsIntoStoredBlocksOf65535) {
    // 171 rows of 385 bytes: 65835 bytes, 300 more than one block holds.
    const std::vector<u8> rgb = pattern(128, 171);
    const std::vector<u8> z = zlib_of(encode_png(rgb.data(), 128, 171));
    ASSERT_EQ(z.size(), 2u + 2 * 5 + 65835 + 4);
    EXPECT_EQ(z[2], 0x00);  // not final
    EXPECT_EQ(z[3] | z[4] << 8, 65535);
    EXPECT_EQ(z[5] | z[6] << 8, 0x0000);
    const size_t second = 2 + 5 + 65535;
    EXPECT_EQ(z[second], 0x01);  // final
    EXPECT_EQ(z[second + 1] | z[second + 2] << 8, 300);
    EXPECT_EQ(z[second + 3] | z[second + 4] << 8, 0xFFFF ^ 300);
    // Each row starts with filter byte 0.
    EXPECT_EQ(z[7], 0);
    EXPECT_EQ(z[7 + 385], 0);
}

TEST(WritePng, DecodesWithStbImage) {
    struct Size {
        u32 w, h;
    };
    for (const Size size : {Size{1, 1}, Size{240, 160}, Size{128, 171}, Size{300, 300}}) {
        const std::vector<u8> rgb = pattern(size.w, size.h);
        const std::vector<u8> png = encode_png(rgb.data(), size.w, size.h);
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 3);
        ASSERT_NE(pixels, nullptr) << size.w << "x" << size.h << ": " << stbi_failure_reason();
        EXPECT_EQ(w, static_cast<int>(size.w));
        EXPECT_EQ(h, static_cast<int>(size.h));
        EXPECT_EQ(channels, 3);
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), pixels)) << size.w << "x" << size.h;
        stbi_image_free(pixels);
    }
}

TEST(WritePng, WritesTheFileAndReportsAnUnopenablePath) {
    kvtest::TempDir dir;
    const std::vector<u8> rgb = pattern(4, 4);
    ASSERT_TRUE(korvane::write_png(dir.file("f.png"), rgb.data(), 4, 4));
    EXPECT_EQ(kvtest::read_bytes(dir.file("f.png")), encode_png(rgb.data(), 4, 4));
    EXPECT_FALSE(korvane::write_png(dir.file("missing/f.png"), rgb.data(), 4, 4));
}

TEST(WriteBmp, HeaderPaddingBottomUpAndSwappedChannels) {
    kvtest::TempDir dir;
    // Width 1, height 2: rows padded from 3 to 4 bytes.
    const std::vector<u8> rgb = {10, 20, 30, /* row 1 */ 40, 50, 60};
    ASSERT_TRUE(korvane::write_bmp(dir.file("a.bmp"), rgb.data(), 1, 2));
    const std::vector<u8> bmp = kvtest::read_bytes(dir.file("a.bmp"));
    ASSERT_EQ(bmp.size(), 54u + 4 * 2);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 2), 54u + 8);
    EXPECT_EQ(le32(bmp, 10), 54u);
    EXPECT_EQ(le32(bmp, 14), 40u);
    EXPECT_EQ(le32(bmp, 18), 1u);
    EXPECT_EQ(le32(bmp, 22), 2u);
    EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);
    EXPECT_EQ(le32(bmp, 34), 8u);
    EXPECT_EQ(le32(bmp, 38), 2835u);
    EXPECT_EQ(le32(bmp, 42), 2835u);
    // Bottom row first, as B, G, R, then a zero pad byte.
    EXPECT_EQ(std::vector<u8>(bmp.begin() + 54, bmp.end()), (std::vector<u8>{60, 50, 40, 0, 30, 20, 10, 0}));

    const std::vector<u8> four = pattern(4, 3);
    ASSERT_TRUE(korvane::write_bmp(dir.file("b.bmp"), four.data(), 4, 3));
    EXPECT_EQ(kvtest::read_bytes(dir.file("b.bmp")).size(), 54u + 12 * 3);
    EXPECT_FALSE(korvane::write_bmp(dir.file("missing/b.bmp"), four.data(), 4, 3));
}

TEST(ReadFile, ReadsWholeFilesAndNamesEachFailure) {
    kvtest::TempDir dir;
    kvtest::write_bytes(dir.file("x"), {1, 2, 3});
    kvtest::write_bytes(dir.file("empty"), {});
    std::vector<u8> out = {9};
    std::string error;
    ASSERT_TRUE(korvane::read_file(dir.file("x"), &out, &error));
    EXPECT_EQ(out, (std::vector<u8>{1, 2, 3}));
    ASSERT_TRUE(korvane::read_file(dir.file("empty"), &out, &error));
    EXPECT_TRUE(out.empty());

    out = {7};
    EXPECT_FALSE(korvane::read_file(dir.file("nope"), &out, &error));
    EXPECT_EQ(error, "could not open " + dir.file("nope"));
    EXPECT_EQ(out, std::vector<u8>{7});
    EXPECT_FALSE(korvane::read_file(dir.path(), &out, &error));
    EXPECT_EQ(error, dir.path() + ": is a folder");
}

TEST(StringSink, AppendsBytes) {
    std::string text = "a";
    korvane::string_sink(&text, "bcd", 2);
    korvane::string_sink(&text, "\0x", 2);
    EXPECT_EQ(text, std::string("abc\0x", 5));
}

class ExitDumps : public session_test::SessionFixture {
protected:
    ~ExitDumps() override {
        for (const char* name : {"KORVANE_FP_SAVE", "KORVANE_IRQ_LOG", "KORVANE_SWI_LOG", "KORVANE_IWRAM_DUMP",
                                 "KORVANE_EWRAM_DUMP"}) {
            env_unset(name);
        }
    }
};

TEST_F(ExitDumps, MemoryImagesAreWrittenIndependently) {
    bus->iwram[0] = 0x11;
    bus->iwram[0x7FFF] = 0x22;
    bus->ewram[0x3FFFF] = 0x33;
    env_set("KORVANE_IWRAM_DUMP", dir.file("missing/iwram.bin"));
    env_set("KORVANE_EWRAM_DUMP", dir.file("ewram.bin"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(korvane::write_exit_dumps(session));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[korvane:runtime] could not write IWRAM dump \"" + dir.file("missing/iwram.bin") + "\"\n");
    EXPECT_EQ(out, "ewram_dump_saved path=\"" + dir.file("ewram.bin") + "\" bytes=262144\n");
    const std::vector<u8> ewram = kvtest::read_bytes(dir.file("ewram.bin"));
    ASSERT_EQ(ewram.size(), 262144u);
    EXPECT_EQ(ewram[0x3FFFF], 0x33);

    env_unset("KORVANE_EWRAM_DUMP");
    env_set("KORVANE_IWRAM_DUMP", dir.file("iwram.bin"));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(korvane::write_exit_dumps(session));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "iwram_dump_saved path=\"" + dir.file("iwram.bin") + "\" bytes=32768\n");
    const std::vector<u8> iwram = kvtest::read_bytes(dir.file("iwram.bin"));
    ASSERT_EQ(iwram.size(), 32768u);
    EXPECT_EQ(iwram[0], 0x11);
    EXPECT_EQ(iwram[0x7FFF], 0x22);
}

TEST_F(ExitDumps, EmptyRingPrintsZeroAndWritesNoFile) {
    runtime_fp_reset();
    env_set("KORVANE_FP_SAVE", dir.file("fp.bin"));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(korvane::write_exit_dumps(session));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fp_ring_saved path=\"" + dir.file("fp.bin") + "\" records=0\n");
    EXPECT_FALSE(kvtest::file_exists(dir.file("fp.bin")));
}

TEST_F(ExitDumps, RingThatCannotBeWrittenIsAFailureNotASuccessLine) {
    runtime_irq_log_record(1, 0x08000100, 0x1F);
    if (runtime_irq_log_count() == 0) GTEST_SKIP() << "the IRQ log is off in this process";
    env_set("KORVANE_IRQ_LOG", dir.file("missing/irq.csv"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(korvane::write_exit_dumps(session));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[korvane:runtime] could not write IRQ log \"" + dir.file("missing/irq.csv") + "\"\n");
}

}  // namespace
