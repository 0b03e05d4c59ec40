// Discovery for the translator: one finder per image, and the cut of what it
// found into translated functions.
//
// The finder walks routines: a routine's range holds every instruction its
// walk reached. Translated code is cut finer: one function per straight run
// of instructions, from an entry up to the instruction before the next entry
// or up to an instruction after which execution cannot go on in sequence (an
// unconditional branch, a return, a software interrupt, a BL, any other write
// of pc). Entries are the finder's routine starts, every branch target, the
// return address of every BL, the address after every SWI, every jump-table
// target and every entry the configuration gives. An undefined instruction is
// never translated: the run ends before it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "src/platform/types.h"
#include "tools/korvane_translate/translate_config.h"

namespace korvane::translate {

enum class ImageKind : u8 {
    Cartridge,  // at 0x08000000; names carry the prefix "gf_"
    Bios,       // at 0x00000000, 16 KiB
};

inline constexpr u32 kCartridgeBase = 0x08000000;
inline constexpr u32 kBiosSize = 0x4000;

// One translated function: a straight run of guest code.
struct TranslatedFunction {
    // `start`, `source_start`, `mode` and `end` give the run; `entries` holds
    // every instruction address after the first (the resume labels).
    Function fn;
    std::string name;  // the symbol, without any program prefix
    u32 jt_table = 0;  // for a function named after a jump-table word:
    u32 jt_index = 0;  // the table's address and the word's index
};

struct ImageDiscovery {
    std::vector<TranslatedFunction> functions;  // sorted by (start, mode, source_start)
    // Image addresses of the ARM instructions in copied code whose immediate
    // the game rewrites: the configuration's declarations and, for every
    // code-rewriting loop the finder met, each word of the rewritten copy
    // (from the loop's base to the copy's end) equal to the word it matches.
    std::set<u32> patched_immediates;
    FinderStats finder_stats;
    u64 rows = 0;  // instructions over all functions
};

// The declarations of `config` that belong to an image of `kind`.
bool declaration_applies(ImageKind kind, u32 address);

// Runs discovery over one image (its bytes at `kCartridgeBase` or 0) with the
// image's own declarations of `config`, and cuts the result into functions.
ImageDiscovery discover_image(ImageKind kind, const std::vector<u8>& image, const TranslateConfig& config);

}  // namespace korvane::translate
