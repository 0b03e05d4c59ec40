// Declarative decode tables: an ordered list of (mask, pattern, handler) rows,
// the first row whose masked bits equal its pattern wins. A lookup table built
// at compile time from a few "key" bits of the instruction names, for every
// key, the first row that can still match, so a decode usually tests a single
// row instead of walking the list.
#pragma once

#include <array>
#include <cstddef>

#include "src/armv4t/cpu/instr.h"
#include "src/platform/types.h"

namespace armv4t::detail {

template <typename Word, typename Handler>
struct DecodeRow {
    Word mask;
    Word pattern;
    Handler handler;
};

// For every key k (0..KeyCount-1), the index of the first row that can match
// a word whose key bits are `key_to_word(k)`. Rows whose mask reaches outside
// `key_mask` are only candidates: the run-time walk re-checks them in full.
// The last row must match every word (mask 0).
template <std::size_t KeyCount, typename Word, typename Handler, std::size_t N, typename KeyToWord>
constexpr std::array<u8, KeyCount> first_candidates(const std::array<DecodeRow<Word, Handler>, N>& rows,
                                                    Word key_mask, KeyToWord key_to_word) {
    static_assert(N < 256);
    std::array<u8, KeyCount> lut{};
    for (std::size_t k = 0; k < KeyCount; ++k) {
        const Word w = key_to_word(k);
        std::size_t i = 0;
        while (i + 1 < N && (w & rows[i].mask & key_mask) != (rows[i].pattern & key_mask)) ++i;
        lut[k] = static_cast<u8>(i);
    }
    return lut;
}

// The handler of the first row, from `start` on, that matches `word` in full.
template <typename Word, typename Handler, std::size_t N>
inline Handler select_row(const std::array<DecodeRow<Word, Handler>, N>& rows, std::size_t start, Word word) {
    for (std::size_t i = start;; ++i) {
        if ((word & rows[i].mask) == rows[i].pattern) return rows[i].handler;
    }
}

// Result fields both instruction sets share.

// A write to r15: an indirect branch.
inline void mark_pc_write(Instr& in) {
    in.is_branch = true;
    in.is_indirect = true;
    in.writes_pc = true;
}

// ldr, str, ldrb, strb by (L, B).
constexpr IrOp single_op(bool load, bool byte) {
    if (byte) return load ? IrOp::ldrb : IrOp::strb;
    return load ? IrOp::ldr : IrOp::str;
}

}  // namespace armv4t::detail
