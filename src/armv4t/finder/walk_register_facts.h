// What a function walk knows about register values while it follows the
// code: constants, aliases, bounds, index and table-base shapes, byte-sized
// values and remembered stack slots, some of them dated by the walk's
// generation counter (a fact stamped with a generation holds only while the
// counter still has that value).
//
// Everything is held by value in fixed arrays: the walk allocates nothing
// per instruction. The jump-table recognition reads these facts too.
#pragma once

#include <array>

#include "src/armv4t/cpu/instr.h"
#include "src/platform/types.h"

namespace korvane {

// A register holding a known constant.
struct RegConst {
    bool known = false;
    u32 value = 0;
};

// The register equals `base` plus `offset` (made by register moves).
struct RegAlias {
    bool known = false;
    u8 base = 0;
    i32 offset = 0;
};

// The register is at most `max_value`, learned from a comparison and a
// branch in generation `stamp`.
struct RegBound {
    bool known = false;
    u32 max_value = 0;
    u64 stamp = 0;
};

// The register is `source` << `shift`, with the source's bound when it had one.
struct ShiftedIndex {
    bool valid = false;
    u8 shift = 0;
    bool has_bound = false;
    u32 bound = 0;
    u8 source = 0;
    u64 source_stamp = 0;  // the stamp of the source's bound when it was copied
    bool linked = false;   // `source` still holds the value that was shifted
};

// The register is `base` + index × `scale` (`scale` 0: unknown).
struct TableBase {
    bool valid = false;
    u32 base = 0;
    u32 scale = 0;
    bool has_bound = false;
    u32 bound = 0;
};

// The register holds a byte-sized value.
struct ByteMark {
    bool byte = false;
    bool is_signed = false;
};

// The register is (the byte loaded by the instruction at `origin`) × `scale`.
struct ByteIndex {
    bool valid = false;
    u32 origin = 0;
    u32 scale = 0;
    bool is_signed = false;
};

// The register is `base` + byte index × `stride`.
struct ByteIndexedBase {
    bool valid = false;
    u32 base = 0;
    u32 stride = 0;
    bool is_signed = false;
};

// The word at (`base` register + `offset`) holds `value`.
struct StackSlot {
    bool used = false;
    u8 base = 0;
    i32 offset = 0;
    u32 value = 0;
};

// A CMP rn, #imm whose branch may follow.
struct PendingCompare {
    bool active = false;
    u8 reg = 0;
    u32 imm = 0;
    u32 address = 0;
};

// The register values before one Thumb instruction, for the copy-loop analysis.
struct CopyLoopEntry {
    u32 address = 0;
    std::array<RegConst, 16> values{};
};

// An LDR rd, [rn, #imm] that may read a base-relative table, waiting for
// the ADD and the call through a BX veneer that complete the pattern.
struct RelativeLoad {
    u8 stage = 0;  // 0 idle, 1 load seen, 2 add seen
    u32 next = 0;  // address the next part must sit at
    u8 base = 0;   // rn
    u8 loaded = 0; // rd
    u8 sum = 0;    // rx of the ADD
    u32 offset = 0;
};

inline constexpr std::size_t kStackSlots = 8;
inline constexpr std::size_t kCopyLoopHistory = 32;

struct RegisterFacts {
    // Per register r0-r15.
    std::array<RegConst, 16> values{};
    std::array<u64, 16> literal_stamp{};  // generation of a pc-relative value; 0: none
    std::array<RegAlias, 16> aliases{};
    std::array<RegBound, 16> bounds{};
    std::array<ShiftedIndex, 16> shifted{};
    std::array<TableBase, 16> tables{};
    std::array<ByteMark, 16> byte_marks{};
    std::array<ByteIndex, 16> byte_indices{};
    std::array<ByteIndexedBase, 16> byte_bases{};

    std::array<StackSlot, kStackSlots> slots{};
    PendingCompare compare;

    // The branch-context window: where it starts and whether a MOV of an
    // immediate into r0-r12 was met since.
    u32 window_start = 0;
    bool immediate_seen = false;

    // The last Thumb instructions of the straight line, oldest first, as a ring.
    std::array<CopyLoopEntry, kCopyLoopHistory> history{};
    std::size_t history_first = 0;
    std::size_t history_size = 0;

    RelativeLoad relative;
};

// Whether `in` may change register `reg`.
bool may_clobber_register(const armv4t::Instr& in, u8 reg);

}  // namespace korvane
