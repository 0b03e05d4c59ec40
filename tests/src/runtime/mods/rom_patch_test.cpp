#include "src/runtime/mods/rom_patch.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/src/runtime/mods/patch_bytes.h"

namespace {

using namespace patch_test;

const Bytes kSource = text("ABCDEFGH");

struct PatchCase {
    const char* name;
    Bytes source;
    Bytes patch;
    std::optional<Bytes> image;  // none: the patch is refused
};

void expect_cases(ApplyFunction apply, const std::vector<PatchCase>& cases) {
    for (const PatchCase& c : cases) {
        const Applied applied = apply_with(apply, c.source, c.patch);
        EXPECT_EQ(applied.ok, c.image.has_value()) << c.name;
        EXPECT_EQ(applied.image, c.image.value_or(Bytes{})) << c.name;
    }
}

TEST(IpsApply, RecordsOverACopyOfTheSource) {
    const Bytes ips = text("PATCH");
    const Bytes ips32 = text("IPS32");
    const Bytes eof = text("EOF");
    const Bytes eeof = text("EEOF");
    expect_cases(ips_apply, {
        {"signature and end marker only", kSource, ips + eof, kSource},
        {"data record", kSource, ips + ips_record(2, text("xy")) + eof, text("ABxyEFGH")},
        {"run record", kSource, ips + ips_run(1, 3, '*') + eof, text("A***EFGH")},
        {"no end marker", kSource, ips + ips_record(0, text("z")), text("zBCDEFGH")},
        {"bytes after the end marker ignored", kSource, ips + eof + ips_record(0, text("z")), kSource},
        {"too few bytes after the last record to be one", kSource, ips + ips_record(0, text("z")) + text("EO"),
         text("zBCDEFGH")},
        {"cut inside the data", kSource, ips + be(2, 3) + be(4, 2) + text("xy"), std::nullopt},
        {"cut inside the size", kSource, ips + ips_record(0, text("z")) + be(2, 3) + be(0, 1), std::nullopt},
        {"cut inside a run record", kSource, ips + be(2, 3) + be(0, 2) + be(5, 2), std::nullopt},
        {"write past the end zero-fills the gap", kSource, ips + ips_record(10, text("xy")) + eof,
         text("ABCDEFGH") + Bytes{0, 0} + text("xy")},
        {"empty run beyond the end still extends", kSource, ips + ips_run(11, 0, '*') + eof,
         text("ABCDEFGH") + Bytes{0, 0, 0}},
        {"later records win, in the gap too", kSource,
         ips + ips_record(9, text("xy")) + ips_run(8, 2, '*') + ips_record(3, text("d")) + eof,
         text("ABCdEFGH**y")},
        {"empty source", {}, ips + ips_record(2, text("xy")) + eof, Bytes{0, 0, 'x', 'y'}},
        {"empty source and no records", {}, ips + eof, Bytes{}},
        {"IPS32", kSource, ips32 + ips_record(0x10, text("q"), 4) + ips_run(0, 2, '-', 4) + eeof,
         text("--CDEFGH") + Bytes(8, 0) + text("q")},
        {"IPS32 ignores an IPS end marker", kSource, ips32 + ips_record(1, text("b"), 4) + eof, text("AbCDEFGH")},
        {"IPS32 cut in an offset of EOF", kSource, ips32 + eof + text("x"), std::nullopt},
        {"IPS shorter than signature and marker", kSource, ips + text("EO"), std::nullopt},
        {"IPS32 shorter than signature and marker", kSource, ips32 + text("EOF"), std::nullopt},
        {"unknown signature", kSource, text("PATCX") + eof, std::nullopt},
        {"BPS is not IPS", kSource, bps_patch(kSource, kSource, bps_action(source_read, 8)), std::nullopt},
    });
}

// Patched images stop at the session's 64 MiB ROM limit.
TEST(IpsApply, ImageCappedAt64MiB) {
    const u64 cap = kRomPatchMaxImageSize;
    const Bytes ips32 = text("IPS32");
    // Checked in place: a copy of 64 MiB would only slow the test down.
    const Bytes at_cap = ips32 + ips_record(cap - 1, text("!"), 4) + text("EEOF");
    u8* image = nullptr;
    size_t size = 0;
    ASSERT_TRUE(ips_apply(kSource.data(), kSource.size(), at_cap.data(), at_cap.size(), &image, &size));
    EXPECT_EQ(size, cap);
    EXPECT_EQ(image[cap - 1], '!');
    EXPECT_EQ(image[cap - 2], 0);
    EXPECT_EQ(image[7], 'H');
    std::free(image);

    const Bytes refused[] = {
        ips32 + ips_record(cap - 1, text("!!"), 4),
        ips32 + ips_run(cap - 0x100, 0x101, 1, 4),
        ips32 + ips_run(0xFFFFFFFF, 0xFFFF, 1, 4),
        ips32 + ips_record(0xFFFFFFFF, text("x"), 4),
        // a harmless record first: the oversized one must still fail
        ips32 + ips_record(0, text("x"), 4) + ips_run(0xFFFF0000, 0xFFFF, 1, 4) + text("EEOF"),
    };
    for (const Bytes& patch : refused) {
        const Applied applied = apply_with(ips_apply, kSource, patch);
        EXPECT_FALSE(applied.ok);
        EXPECT_TRUE(applied.image.empty());
    }
}

TEST(IpsApply, RefusesMissingArguments) {
    const Bytes patch = text("PATCHEOF");
    u8* out = nullptr;
    size_t size = 0;
    EXPECT_FALSE(ips_apply(kSource.data(), kSource.size(), patch.data(), patch.size(), nullptr, &size));
    EXPECT_FALSE(ips_apply(kSource.data(), kSource.size(), patch.data(), patch.size(), &out, nullptr));
    EXPECT_FALSE(ips_apply(nullptr, 4, patch.data(), patch.size(), &out, &size));
    EXPECT_FALSE(ips_apply(kSource.data(), kSource.size(), nullptr, 0, &out, &size));
    EXPECT_FALSE(bps_apply(nullptr, 4, patch.data(), patch.size(), &out, &size));
    EXPECT_FALSE(rom_patch_apply(kSource.data(), kSource.size(), nullptr, 0, &out, &size));
    EXPECT_EQ(out, nullptr);
    ASSERT_TRUE(ips_apply(nullptr, 0, patch.data(), patch.size(), &out, &size));
    EXPECT_EQ(size, 0u);
    std::free(out);
}

TEST(IpsHasEndMarker, WalksTheRecordsToTheMarker) {
    const Bytes ips = text("PATCH");
    const Bytes ips32 = text("IPS32");
    struct Case {
        const char* name;
        Bytes patch;
        bool marked;
    };
    const Case cases[] = {
        {"marker only", ips + text("EOF"), true},
        {"records then marker", ips + ips_record(0, text("ab")) + ips_run(4, 2, 0) + text("EOF"), true},
        {"marker then trailing bytes", ips + text("EOF") + be(0x123456, 3), true},
        {"cut at a record boundary", ips + ips_record(0, text("ab")), false},
        {"last record's data spells the marker", ips + ips_record(0, text("EOF")), false},
        {"cut record", ips + be(0, 3) + be(2, 2) + text("a"), false},
        {"IPS32 marker", ips32 + ips_record(0, text("a"), 4) + text("EEOF"), true},
        {"IPS32 with the IPS marker", ips32 + ips_record(0, text("a"), 4) + text("EOF"), false},
        {"BPS", bps_patch(kSource, kSource, bps_action(source_read, 8)), false},
        {"too short", ips + text("EO"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ips_has_end_marker(c.patch.data(), c.patch.size()), c.marked) << c.name;
    }
    EXPECT_FALSE(ips_has_end_marker(nullptr, 0));
    // The patch cut at a record boundary still applies.
    EXPECT_TRUE(apply_with(ips_apply, kSource, cases[3].patch).ok);
}

TEST(BpsApply, ActionsBuildTheTarget) {
    const Bytes& s = kSource;  // "ABCDEFGH"
    expect_cases(bps_apply, {
        {"source read", s, bps_patch(s, s, bps_action(source_read, 8)), s},
        {"target read", s, bps_patch(s, text("xyz"), bps_action(target_read, 3) + text("xyz")), text("xyz")},
        {"source copies move one offset", s,
         bps_patch(s, text("FGCDAB"),
                   bps_action(source_copy, 2) + bps_signed(5) + bps_action(source_copy, 2) + bps_signed(-5) +
                       bps_action(source_copy, 2) + bps_signed(-4)),
         text("FGCDAB")},
        {"target copy of the byte just written repeats it", s,
         bps_patch(s, text("ZZZZZZ"), bps_action(target_read, 1) + text("Z") + bps_action(target_copy, 5) +
                                          bps_signed(0)),
         text("ZZZZZZ")},
        {"target copy repeats a pattern", s,
         bps_patch(s, text("ABCABCA"), bps_action(source_read, 3) + bps_action(target_copy, 4) + bps_signed(0)),
         text("ABCABCA")},
        {"metadata skipped", s,
         bps_sealed(bps_number(8) + bps_number(2) + bps_number(4) + text("meta") + bps_action(source_read, 2), s,
                    text("AB")),
         text("AB")},
        {"empty target", s, bps_patch(s, {}, {}), Bytes{}},
        {"empty source", {}, bps_patch({}, text("new"), bps_action(target_read, 3) + text("new")), text("new")},
    });
}

TEST(BpsApply, RefusesBadPatches) {
    const Bytes& s = kSource;
    const Bytes whole = bps_action(source_read, 8);
    Bytes bad_patch_crc = bps_patch(s, s, whole);
    bad_patch_crc.back() ^= 1;
    Bytes bad_target_crc = bps_patch(s, s, whole);
    bad_target_crc[bad_target_crc.size() - 8] ^= 1;
    const Bytes eleven_byte_number = Bytes(10, 0x00) + Bytes{0x80};
    expect_cases(bps_apply, {
        {"made for another source", text("ABCDEFGX"), bps_patch(s, s, whole), std::nullopt},
        {"patch checksum", s, bad_patch_crc, std::nullopt},
        {"target checksum", s, bad_target_crc, std::nullopt},
        {"declared source size", s, bps_sealed(bps_number(7) + bps_number(8) + bps_number(0) + whole, s, s),
         std::nullopt},
        {"number of 11 bytes", s, bps_sealed(eleven_byte_number + bps_number(8) + bps_number(0) + whole, s, s),
         std::nullopt},
        {"number running into the footer", s, bps_sealed(bps_number(8) + bps_number(8) + Bytes{0x00, 0x00}, s, s),
         std::nullopt},
        {"number beyond 64 bits", s,
         bps_sealed(bps_number(8) + Bytes(9, 0x7F) + Bytes{0x81} + bps_number(0) + whole, s, s), std::nullopt},
        {"target larger than 64 MiB", s,
         bps_sealed(bps_number(8) + bps_number(kRomPatchMaxImageSize + 1) + bps_number(0) + whole, s, s),
         std::nullopt},
        {"target of 2^64 - 1 bytes", s, bps_sealed(bps_number(8) + bps_number(~u64{0}) + bps_number(0) + whole, s, s),
         std::nullopt},
        {"metadata into the footer", s, bps_sealed(bps_number(8) + bps_number(0) + bps_number(1), s, {}),
         std::nullopt},
        // The targets' checksums are those of what an unchecked copy would give.
        {"target copy at the write position", s,
         bps_patch(s, Bytes{'Z', 0},
                   bps_action(target_read, 1) + text("Z") + bps_action(target_copy, 1) + bps_signed(1)),
         std::nullopt},
        {"target copy past the write position", s,
         bps_patch(s, Bytes{'Z', 0},
                   bps_action(target_read, 1) + text("Z") + bps_action(target_copy, 1) + bps_signed(4)),
         std::nullopt},
        {"first action a target copy", s, bps_patch(s, text("Z"), bps_action(target_copy, 1) + bps_signed(0)),
         std::nullopt},
        {"source copy before the source", s, bps_patch(s, text("A"), bps_action(source_copy, 1) + bps_signed(-1)),
         std::nullopt},
        {"source copy past the source", s, bps_patch(s, text("HH"), bps_action(source_copy, 2) + bps_signed(7)),
         std::nullopt},
        {"source read past the source", s, bps_patch(s, s + text("X"), bps_action(source_read, 9)), std::nullopt},
        {"action longer than the room left", s, bps_patch(s, text("ABC"), bps_action(source_read, 4)),
         std::nullopt},
        {"target read into the footer", s, bps_patch(s, text("xyz"), bps_action(target_read, 3) + text("xy")),
         std::nullopt},
        {"actions stop short of the target", s, bps_patch(s, s, bps_action(source_read, 4)), std::nullopt},
        {"bytes left after the target is full", s, bps_patch(s, s, whole + Bytes{0x80}), std::nullopt},
        {"empty target with actions", s, bps_patch(s, {}, whole), std::nullopt},
        {"signature only", s, text("BPS1"), std::nullopt},
        {"18 bytes", s, text("BPS1") + Bytes(14, 0x80), std::nullopt},
        {"IPS is not BPS", s, text("PATCHEOF"), std::nullopt},
    });
}

TEST(RomPatchApply, ChoosesTheFormatBySignature) {
    const Bytes& s = kSource;
    expect_cases(rom_patch_apply, {
        {"IPS", s, text("PATCH") + ips_record(0, text("a")) + text("EOF"), text("aBCDEFGH")},
        {"IPS32", s, text("IPS32") + ips_record(1, text("b"), 4) + text("EEOF"), text("AbCDEFGH")},
        {"BPS", s, bps_patch(s, text("HGF"), bps_action(target_read, 3) + text("HGF")), text("HGF")},
        {"BPS1 alone", s, text("BPS1"), std::nullopt},
        {"unknown signature", s, text("UPS1") + Bytes(20, 0), std::nullopt},
        {"empty patch", s, {}, std::nullopt},
    });
}

TEST(IpsDetectFormat, ReadsTheSignature) {
    struct Case {
        Bytes patch;
        int format;
    };
    const Case cases[] = {
        {text("PATCH"), 1},   {text("PATCHEOF"), 1}, {text("IPS32EEOF"), 2}, {text("BPS1"), 3},
        {text("BPS1xxxx"), 3}, {text("BPS"), 0},      {text("PATC"), 0},      {text("IPS3"), 0},
        {text("patch"), 0},   {text("UPS1"), 0},     {{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ips_detect_format(c.patch.data(), c.patch.size()), c.format)
            << std::string(c.patch.begin(), c.patch.end());
    }
    EXPECT_EQ(ips_detect_format(nullptr, 8), 0);
}

}  // namespace
