// Assembled listings of every ARM class and Thumb format decode and print as
// annotated. Each listing line that emits code carries its expected texts in
// its comment; the test walks the source beside the binary the build made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/instr_text.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/support/test_support.h"

namespace armv4t {
namespace {

constexpr u32 kBase = 0x08000000;

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, const std::string& sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + sep.size()) {
        parts.push_back(trim(s.substr(start, at - start)));
    }
    parts.push_back(trim(s.substr(start)));
    return parts;
}

// Replaces "{.+N}" / "{.-N}" by the address pc +/- N as "0x%08x".
std::string resolve(std::string text, u32 pc) {
    for (size_t open; (open = text.find("{.")) != std::string::npos;) {
        const size_t close = text.find('}', open);
        if (close == std::string::npos) break;
        const std::string expr = text.substr(open + 2, close - open - 2);
        const long delta = std::strtol(expr.c_str() + 1, nullptr, 0);
        const u32 target = expr[0] == '-' ? pc - static_cast<u32>(delta) : pc + static_cast<u32>(delta);
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08x", target);
        text.replace(open, close - open + 1, buf);
    }
    return text;
}

// One code line of a listing: its source line number and expected texts.
struct Line {
    int number;
    std::string source;
    std::vector<std::string> texts;
};

// Code lines of a listing. Labels, blank and comment-only lines and the
// directives that emit nothing are skipped; every other line must be
// annotated.
std::vector<Line> read_listing(const std::string& path) {
    std::vector<Line> lines;
    std::istringstream in(kvtest::read_text(path));
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        const auto at = raw.find('@');
        const std::string code = trim(raw.substr(0, at));
        if (code.empty() || code.back() == ':') continue;
        if (code.rfind(".syntax", 0) == 0 || code == ".arm" || code == ".thumb" || code == ".text" ||
            code.rfind(".align", 0) == 0) {
            continue;
        }
        EXPECT_NE(at, std::string::npos) << path << ":" << number << " has no expected text";
        if (at == std::string::npos) continue;
        lines.push_back({number, code, split(trim(raw.substr(at + 1)), " | ")});
    }
    return lines;
}

void check_listing(const std::string& name, bool thumb) {
    const std::string source = kvtest::source_path("tests/src/armv4t/cpu/listings/" + name + ".s");
    const std::vector<u8> bin = kvtest::read_bytes(std::string(KV_CPU_LISTING_DIR) + "/" + name + ".bin");
    ASSERT_FALSE(bin.empty()) << "listing binary missing: " << name;
    const u32 width = thumb ? 2 : 4;
    u32 offset = 0;
    for (const Line& line : read_listing(source)) {
        for (const std::string& text : line.texts) {
            ASSERT_LE(offset + width, bin.size()) << source << ":" << line.number;
            const u32 pc = kBase + offset;
            const u32 word = thumb ? u32(bin[offset] | bin[offset + 1] << 8)
                                   : u32(bin[offset] | bin[offset + 1] << 8 | bin[offset + 2] << 16 |
                                         u32(bin[offset + 3]) << 24);
            const Instr in = thumb ? ThumbDecoder::decode(static_cast<u16>(word), pc) : ArmDecoder::decode(word, pc);
            char head[16];
            std::snprintf(head, sizeof head, "%08x %s ", pc, thumb ? "T" : "A");
            EXPECT_EQ(format_ir(in), head + resolve(text, pc))
                << source << ":" << line.number << ": " << line.source << std::hex << " (word 0x" << word << ")";
            EXPECT_EQ(in.thumb, thumb);
            offset += width;
        }
    }
    // Every emitted instruction was annotated: the listing and the binary
    // agree, up to the fill (a Thumb NOP) that aligns the section end to 4.
    ASSERT_LE(offset, bin.size());
    EXPECT_LT(bin.size() - offset, 4u) << name;
}

TEST(DecoderListing, ArmClassesDecodeAsAnnotated) { check_listing("arm", false); }

TEST(DecoderListing, ThumbFormatsDecodeAsAnnotated) { check_listing("thumb", true); }

}  // namespace
}  // namespace armv4t
