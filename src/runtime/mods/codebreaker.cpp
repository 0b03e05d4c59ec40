#include "src/runtime/mods/codebreaker.h"

#include <utility>

namespace korvane::codebreaker {
namespace {

constexpr u32 kKeyInput = 0x04000130;
constexpr u32 kButtonWord = 0xD0000020;

constexpr const char* kUnreadable = "expected \"XXXXXXXX YYYY\" hex words";
constexpr const char* kHalfwordOutside = "address is outside EWRAM/IWRAM or misaligned";

// How a code type's first line is checked and what it makes.
enum class Rule : u8 {
    ignored,    // master and hook codes: no code is made
    halfword,   // one line, a halfword in work RAM
    byte,       // one line, a byte in work RAM
    slide,      // a continuation line follows
    fill,       // data lines follow
    encrypted,  // refused
    button,     // only D0000020
};

struct CodeType {
    Rule rule;
    CodeKind kind;
};

// Indexed by the word's top four bits.
constexpr CodeType kCodeTypes[16] = {
    {Rule::ignored, CodeKind::write16},          // 0 master code
    {Rule::ignored, CodeKind::write16},          // 1 hook code
    {Rule::halfword, CodeKind::or16},            // 2
    {Rule::byte, CodeKind::write8},              // 3
    {Rule::slide, CodeKind::slide16},            // 4
    {Rule::fill, CodeKind::fill16},              // 5
    {Rule::halfword, CodeKind::and16},           // 6
    {Rule::halfword, CodeKind::if_equal},        // 7
    {Rule::halfword, CodeKind::write16},         // 8
    {Rule::encrypted, CodeKind::write16},        // 9
    {Rule::halfword, CodeKind::if_not_equal},    // A
    {Rule::halfword, CodeKind::if_greater},      // B
    {Rule::halfword, CodeKind::if_less},         // C
    {Rule::button, CodeKind::if_and_zero},       // D
    {Rule::halfword, CodeKind::add16},           // E
    {Rule::halfword, CodeKind::if_and_nonzero},  // F
};

bool is_conditional(CodeKind kind) { return kind >= CodeKind::if_equal && kind <= CodeKind::if_and_zero; }

// One past the end of the work-RAM region holding `address`; 0 outside both.
u64 region_end(u64 address) {
    if (address >= 0x02000000 && address < 0x02040000) return 0x02040000;
    if (address >= 0x03000000 && address < 0x03008000) return 0x03008000;
    return 0;
}

// An even address is in its region together with the byte after it.
bool halfword_in_work_ram(u32 address) { return (address & 1) == 0 && region_end(address) != 0; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly `digits` hex digits at *at.
bool read_hex(const std::string& line, size_t* at, int digits, u32* out) {
    u32 value = 0;
    for (int i = 0; i < digits; ++i, ++*at) {
        const int digit = *at < line.size() ? hex_digit(line[*at]) : -1;
        if (digit < 0) return false;
        value = value << 4 | static_cast<u32>(digit);
    }
    *out = value;
    return true;
}

// "XXXXXXXX YYYY": blanks around and between the two groups are optional.
bool parse_words(const std::string& line, u32* word, u16* value) {
    size_t at = 0;
    u32 low = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    if (!read_hex(line, &at, 8, word)) return false;
    while (at < line.size() && is_blank(line[at])) ++at;
    if (!read_hex(line, &at, 4, &low)) return false;
    while (at < line.size() && is_blank(line[at])) ++at;
    *value = static_cast<u16>(low);
    return at == line.size();
}

u16 byte_swapped(u32 halfword) { return static_cast<u16>((halfword >> 8 & 0xFF) | (halfword & 0xFF) << 8); }

struct Parser {
    const std::vector<std::string>& lines;
    std::vector<Code> codes;
    size_t failed_line = 0;  // 1-based
    const char* failure = nullptr;

    bool fail(size_t index, const char* message) {
        failed_line = index + 1;
        failure = message;
        return false;
    }

    // Parses the code starting at lines[*index] and leaves *index on its last line.
    bool code(size_t* index) {
        u32 word = 0;
        u16 value = 0;
        if (!parse_words(lines[*index], &word, &value)) return fail(*index, kUnreadable);
        const u32 address = word & 0x0FFFFFFF;
        const CodeType& type = kCodeTypes[word >> 28];
        Code code;
        code.kind = type.kind;
        code.address = address;
        code.value = value;
        switch (type.rule) {
            case Rule::ignored:
                return true;
            case Rule::halfword:
                if (!halfword_in_work_ram(address)) return fail(*index, kHalfwordOutside);
                break;
            case Rule::byte:
                if (region_end(address) == 0) return fail(*index, "address is outside EWRAM/IWRAM");
                break;
            case Rule::slide:
                return slide(index, std::move(code));
            case Rule::fill:
                return fill(index, std::move(code));
            case Rule::encrypted:
                return fail(*index, "encrypted CodeBreaker codes are not supported; use the decrypted codes");
            case Rule::button:
                if (word != kButtonWord) return fail(*index, "only the D0000020 button conditional is supported");
                code.address = kKeyInput;
                break;
        }
        codes.push_back(std::move(code));
        return true;
    }

    // 4AAAAAAA VVVV, then IIIICCCC SSSS: C writes, the value growing by I and
    // the address by S after each.
    bool slide(size_t* index, Code code) {
        const size_t first = *index;
        if (first + 1 >= lines.size()) return fail(first, "slide code is missing its continuation line");
        u32 word = 0;
        u16 step = 0;
        if (!parse_words(lines[first + 1], &word, &step)) return fail(first + 1, kUnreadable);
        const u32 count = word & 0xFFFF;
        if (count >= 2 && (step & 1) != 0) return fail(first + 1, "slide address step must be even");
        if (!halfword_in_work_ram(code.address)) return fail(first, kHalfwordOutside);
        if (count >= 2 && u64{code.address} + u64{step} * (count - 1) + 2 > region_end(code.address)) {
            return fail(first, "slide leaves its EWRAM/IWRAM region");
        }
        code.count = count;
        code.address_step = step;
        code.value_step = word >> 16;
        codes.push_back(std::move(code));
        *index = first + 1;
        return true;
    }

    // 5AAAAAAA NNNN, then data lines of up to three halfwords each, their bytes
    // in the order their digits are read.
    bool fill(size_t* index, Code code) {
        const size_t first = *index;
        const u32 count = code.value;
        if (count == 0) return fail(first, "fill list has no halfwords");
        const u64 end = u64{code.address} + 2 * u64{count};
        if ((code.address & 1) != 0 || region_end(code.address) == 0 || end > region_end(code.address)) {
            return fail(first, "fill list leaves its EWRAM/IWRAM region or is misaligned");
        }
        code.halfwords.reserve(count);
        size_t line = first;
        while (code.halfwords.size() < count) {
            if (++line >= lines.size()) return fail(first, "fill list is missing data lines");
            u32 word = 0;
            u16 value = 0;
            if (!parse_words(lines[line], &word, &value)) return fail(line, kUnreadable);
            for (const u32 half : {word >> 16, word & 0xFFFF, u32{value}}) {
                if (code.halfwords.size() < count) code.halfwords.push_back(byte_swapped(half));
            }
        }
        codes.push_back(std::move(code));
        *index = line;
        return true;
    }

    bool all() {
        if (lines.empty()) return fail(0, "no codes");
        for (size_t index = 0; index < lines.size(); ++index) {
            if (!code(&index)) return false;
        }
        const size_t last = lines.size() - 1;
        if (codes.empty()) return fail(last, "no code has an effect");
        if (is_conditional(codes.back().kind)) return fail(last, "conditional is not followed by a code");
        return true;
    }
};

// Whether the code after a conditional runs.
bool condition_holds(CodeKind kind, u16 halfword, u32 value) {
    switch (kind) {
        case CodeKind::if_equal: return halfword == value;
        case CodeKind::if_not_equal: return halfword != value;
        case CodeKind::if_greater: return halfword > value;
        case CodeKind::if_less: return halfword < value;
        case CodeKind::if_and_nonzero: return (halfword & value) != 0;
        case CodeKind::if_and_zero: return (halfword & value) == 0;
        default: return true;
    }
}

}  // namespace

bool parse(const std::vector<std::string>& lines, Program* program, std::string* error) {
    Parser parser{lines, {}};
    if (!parser.all()) {
        if (program != nullptr) program->codes.clear();
        if (error != nullptr) {
            *error = "CodeBreaker line " + std::to_string(parser.failed_line) + ": " + parser.failure;
        }
        return false;
    }
    if (program != nullptr) program->codes = std::move(parser.codes);
    return true;
}

void run(const Program& program, const Memory& memory) {
    void* const user = memory.user;
    bool skip = false;
    for (const Code& code : program.codes) {
        if (skip) {
            skip = false;
            continue;
        }
        switch (code.kind) {
            case CodeKind::write8:
                memory.write8(user, code.address, static_cast<u8>(code.value));
                break;
            case CodeKind::write16:
                memory.write16(user, code.address, static_cast<u16>(code.value));
                break;
            case CodeKind::or16:
                memory.write16(user, code.address, static_cast<u16>(memory.read16(user, code.address) | code.value));
                break;
            case CodeKind::and16:
                memory.write16(user, code.address, static_cast<u16>(memory.read16(user, code.address) & code.value));
                break;
            case CodeKind::add16:
                memory.write16(user, code.address, static_cast<u16>(memory.read16(user, code.address) + code.value));
                break;
            case CodeKind::slide16: {
                u32 address = code.address;
                u32 value = code.value;
                for (u32 i = 0; i < code.count; ++i) {
                    memory.write16(user, address, static_cast<u16>(value));
                    address += code.address_step;
                    value += code.value_step;
                }
                break;
            }
            case CodeKind::fill16:
                for (size_t i = 0; i < code.halfwords.size(); ++i) {
                    memory.write16(user, code.address + static_cast<u32>(2 * i), code.halfwords[i]);
                }
                break;
            case CodeKind::if_equal:
            case CodeKind::if_not_equal:
            case CodeKind::if_greater:
            case CodeKind::if_less:
            case CodeKind::if_and_nonzero:
            case CodeKind::if_and_zero:
                skip = !condition_holds(code.kind, memory.read16(user, code.address), code.value);
                break;
        }
    }
}

}  // namespace korvane::codebreaker
