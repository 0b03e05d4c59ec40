// Decrypted CodeBreaker cheat codes: a list of code lines parsed once into a
// program, then run against guest memory once per frame.
//
// A line is eight hex digits (the word) and four (the value), with optional
// spaces or tabs around and between them. The word's top digit is the code
// type and its other 28 bits the address. Only work RAM is written (EWRAM
// 0x02000000-0x0203FFFF, IWRAM 0x03000000-0x03007FFF); the one code that
// reads anything else is the button conditional D0000020 (KEYINPUT).
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace korvane::codebreaker {

// Guest memory as cheat programs see it. The session passes its bus as
// `user`; every access takes the bus's full path.
struct Memory {
    void* user = nullptr;
    u16 (*read16)(void* user, u32 address) = nullptr;
    void (*write8)(void* user, u32 address, u8 value) = nullptr;
    void (*write16)(void* user, u32 address, u16 value) = nullptr;
};

enum class CodeKind : u8 {
    write8 = 0,           // type 3: low byte of the value
    write16 = 1,          // type 8
    or16 = 2,             // type 2
    and16 = 3,            // type 6
    add16 = 4,            // type E, modulo 65536
    slide16 = 5,          // type 4 and its continuation line
    fill16 = 6,           // type 5 and its data lines
    if_equal = 7,         // type 7
    if_not_equal = 8,     // type A
    if_greater = 9,       // type B, unsigned
    if_less = 10,         // type C, unsigned
    if_and_nonzero = 11,  // type F
    if_and_zero = 12,     // D0000020: every button of the value held
};

struct Code {
    CodeKind kind = CodeKind::write16;
    u32 address = 0;            // 0x04000130 for the button conditional
    u32 value = 0;              // 16-bit value; fill16: the number of halfwords
    u32 count = 1;              // slide16: number of writes
    u32 address_step = 0;       // slide16: added to the address after each write
    u32 value_step = 0;         // slide16: added to the value after each write
    std::vector<u16> halfwords;  // fill16: written from `address` upward
};

struct Program {
    std::vector<Code> codes;  // run front to back
};

// Parses decrypted code lines. On success replaces program->codes (when
// given). On failure clears program->codes, sets *error (when given) to
// "CodeBreaker line <n>: <reason>" and returns false.
bool parse(const std::vector<std::string>& lines, Program* program, std::string* error);

// Applies the program once. A conditional whose test fails skips the one code
// after it, whatever that code is. Never allocates.
void run(const Program& program, const Memory& memory);

}  // namespace korvane::codebreaker
