// Native RAM templates of code the game runs from work RAM: the cut of a
// copied routine into templates of at most 64 bytes, the compare masks of
// the instructions whose immediate the game rewrites, and the template index
// in its matching order.
#pragma once

#include <set>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "src/platform/types.h"

namespace korvane::translate {

inline constexpr u32 kTemplateMaxBytes = 64;
// The part of a live-immediate ARM word that must match; the rest is the
// immediate field the game patches.
inline constexpr u32 kLiveImmediateMask = 0xFFFFF000u;

// One template: guest code and, when an instruction carries a live
// immediate, a per-byte compare mask of the same length.
struct RamTemplate {
    CpuMode mode = CpuMode::Arm;
    u32 source = 0;            // image address of the first byte
    std::vector<u8> bytes;
    std::vector<u8> mask;      // empty: compared exactly
    std::set<u32> live_offsets;  // offsets of the live-immediate instructions
    // Where live copies of the code lie: work RAM (a `ram_aot_` function) and
    // cartridge space (a `rom_aot_` function).
    bool in_ram = true;
    bool in_rom = false;
};

struct RamIndexRow {
    u64 key = 0;
    u32 template_index = 0;
    u32 offset = 0;
};

// An unconditional ARM MOV or ADD of an immediate, without S and with no PC
// operand: the only shape whose immediate may be read from live code.
bool live_immediate_shape(u32 word);

// Cuts `length` bytes of code at `code` (taken from image address `source`)
// into templates of at most 64 bytes, on instruction boundaries, each as
// long as the limit allows. `patched` holds the image addresses of the
// instructions whose immediate the game rewrites; those of an allowed shape
// get the mask, others stay exact. `length` is rounded down to whole
// instructions.
std::vector<RamTemplate> cut_ram_templates(const u8* code, u32 length, u32 source, CpuMode mode,
                                           const std::set<u32>& patched);

// The index key of an instruction: its word * 2 + thumb, or for a live
// immediate the word without its immediate field * 2.
u64 ram_index_key(u32 word, bool thumb, bool live_immediate);

// One row per instruction of every template, sorted by key, then template
// size descending, then template index, then offset.
std::vector<RamIndexRow> ram_template_index(const std::vector<RamTemplate>& templates);

}  // namespace korvane::translate
