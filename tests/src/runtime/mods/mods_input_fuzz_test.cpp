// Damaged mod inputs, as a downloaded package or a picked patch file may hold
// them: random byte changes, insertions and cuts of valid cheat code lists
// and ROM patches. Every parse and apply must either succeed or fail cleanly;
// a parsed program must touch nothing but work RAM (and read KEYINPUT), and a
// patched image must stay within the cap. The sanitizer builds catch any
// access out of bounds or leak on the way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/runtime/mods/codebreaker.h"
#include "tests/src/runtime/mods/guest_ram_fixture.h"
#include "tests/src/runtime/mods/patch_bytes.h"

namespace {

using namespace patch_test;

struct Random {
    std::mt19937 rng;
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
};

const std::vector<std::vector<std::string>> kCodeLists = {
    {"82000000 1234", "32000001 00FF", "E3000020 0001"},
    {"72000000 0005", "A2000002 0006", "D0000020 0009", "22000010 0F01", "62000010 0F3C"},
    {"00001234 000A", "1000ABCD 0007", "B3007FFE 0010", "C3007FFE 8000", "F2000000 0004", "82000000 0001"},
    {"4203FFF0 0001", "00020004 0002", "83000000 0001"},
    {"53000000 0007", "11223344 5566", "77889900 AABB", "CCDDEEFF 0011"},
};

// Characters that steer the line reader and the address rules.
const std::string kLineBytes = "0123456789abcdefABCDEF \t\r\n-x";

TEST(ModsInputFuzz, DamagedCodeListsParseOrFailCleanly) {
    Random random{std::mt19937(90210)};
    cheat_test::GuestRam ram;  // one for all rounds: what earlier programs wrote does not matter
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> lines = kCodeLists[random.pick(kCodeLists.size())];
        const size_t changes = 1 + random.pick(4);
        for (size_t c = 0; c < changes; ++c) {
            std::string& line = lines[random.pick(lines.size())];
            const size_t at = random.pick(line.size() + 1);
            switch (random.pick(6)) {
                case 0:
                case 1:  // a digit or separator, most often the type digit or an address digit
                    if (at < line.size()) line[at] = kLineBytes[random.pick(kLineBytes.size())];
                    break;
                case 2:
                    if (at < line.size()) line[at] = static_cast<char>(random.pick(256));
                    break;
                case 3:
                    line.insert(at, 1, kLineBytes[random.pick(kLineBytes.size())]);
                    break;
                case 4:
                    line.erase(at, random.pick(4));
                    break;
                case 5:  // a whole line dropped or repeated
                    if (random.pick(2) == 0 && lines.size() > 1) {
                        lines.erase(lines.begin() + static_cast<long>(random.pick(lines.size())));
                    } else {
                        lines.push_back(lines[random.pick(lines.size())]);
                    }
                    break;
            }
        }
        korvane::codebreaker::Program program;
        std::string error;
        if (!korvane::codebreaker::parse(lines, &program, &error)) {
            ASSERT_EQ(error.rfind("CodeBreaker line ", 0), 0u) << error;
            ASSERT_TRUE(program.codes.empty());
            continue;
        }
        ++parsed;
        ram.log.clear();
        ram.keyinput = static_cast<u16>(random.pick(0x400));
        korvane::codebreaker::run(program, ram.memory());
        ASSERT_TRUE(ram.stray.empty()) << "round " << round << " reached 0x" << std::hex << ram.stray[0].address;
    }
    EXPECT_GT(parsed, 0);
}

Bytes mutated(Random& random, Bytes bytes) {
    const size_t changes = 1 + random.pick(6);
    for (size_t c = 0; c < changes && !bytes.empty(); ++c) {
        const size_t at = random.pick(bytes.size());
        switch (random.pick(5)) {
            case 0: bytes[at] = static_cast<u8>(random.pick(256)); break;
            case 1: bytes[at] ^= static_cast<u8>(1u << random.pick(8)); break;
            case 2: bytes[at] = random.pick(2) == 0 ? 0xFF : 0x00; break;  // extreme sizes and numbers
            case 3: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<u8>(random.pick(256))); break;
            case 4: bytes.erase(bytes.begin() + static_cast<long>(at)); break;
        }
    }
    if (random.pick(5) == 0) bytes.resize(random.pick(bytes.size() + 1));
    return bytes;
}

// Puts a valid patch checksum back over a damaged BPS patch, so that the
// damage reaches the header and the actions.
void reseal(Bytes& patch) {
    if (patch.size() < 19) return;
    const size_t body = patch.size() - 4;
    const Bytes crc = le32(gba::crc32(patch.data(), body));
    std::copy(crc.begin(), crc.end(), patch.begin() + static_cast<long>(body));
}

TEST(ModsInputFuzz, DamagedPatchesApplyOrFailCleanly) {
    Bytes source(64);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<u8>(i * 7 + 3);
    const Bytes target = text("head") + Bytes(source.begin() + 4, source.begin() + 36) + text("tttttttt");
    const Bytes seeds[] = {
        text("PATCH") + ips_record(2, text("xy")) + ips_run(70, 5, 0xAA) + ips_run(90, 0, 0) + text("EOF"),
        text("PATCH") + ips_record(0x10, text("abcdef")) + ips_record(0x3F, text("z")),
        text("IPS32") + ips_record(0x40, text("q"), 4) + ips_run(0, 8, '-', 4) + text("EEOF"),
        bps_patch(source, target,
                  bps_action(target_read, 4) + text("head") + bps_action(source_read, 4) +
                      bps_action(source_copy, 28) + bps_signed(8) + bps_action(target_read, 1) + text("t") +
                      bps_action(target_copy, 7) + bps_signed(36)),
    };
    Random random{std::mt19937(20261218)};
    int applied = 0;
    for (int round = 0; round < 2500; ++round) {
        const Bytes& seed = seeds[random.pick(std::size(seeds))];
        Bytes patch = mutated(random, seed);
        if (ips_detect_format(patch.data(), patch.size()) == 3 && random.pick(4) != 0) reseal(patch);
        u8* image = reinterpret_cast<u8*>(&image);  // a failure must clear it
        size_t size = 1;
        if (rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &image, &size)) {
            ++applied;
            ASSERT_NE(image, nullptr);
            ASSERT_LE(size, kRomPatchMaxImageSize);
            std::free(image);
        } else {
            ASSERT_TRUE(image == nullptr && size == 0) << "round " << round << ": a failure returned a result";
        }
        ips_has_end_marker(patch.data(), patch.size());
    }
    EXPECT_GT(applied, 0);
}

}  // namespace
