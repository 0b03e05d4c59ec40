// Timing rules shared by the interpreter, the run-time code generator and the
// runtime's multiply timing.
#pragma once

#include "src/armv4t/cpu/instr.h"
#include "src/platform/types.h"

namespace armv4t {

// Base cycle count of an operation: 3 for branches (b, bl, bx, blx, bl.lo)
// and swi, 2 for loads (ldr, ldrb, ldrh, ldrsb, ldrsh, ldm) and swaps, 1 for
// everything else (data processing, stores, stm, multiplies, mrs, msr, bl.hi,
// and values above 43).
constexpr u32 instr_cycle_base(IrOp op) {
    switch (op) {
    case IrOp::b: case IrOp::bl: case IrOp::bx: case IrOp::blx: case IrOp::bl_lo: case IrOp::swi:
        return 3;
    case IrOp::ldr: case IrOp::ldrb: case IrOp::ldrh: case IrOp::ldrsb: case IrOp::ldrsh:
    case IrOp::ldm: case IrOp::swp: case IrOp::swpb:
        return 2;
    default:
        return 1;
    }
}

// Whether the fetch after the operation is non-sequential: only after a
// write to memory (str, strb, strh, stm), whose last cycle is the data write.
// A load, a swap and a multiply end on an internal cycle that the core merges
// with the next fetch, which it announces as sequential (LDR 1S+1N+1I, MUL
// 1S+mI, SWP 1S+2N+1I, LDM nS+1N+1I against STR 2N and STM (n-1)S+2N).
constexpr bool next_fetch_nonsequential(IrOp op) {
    return op == IrOp::str || op == IrOp::strb || op == IrOp::strh || op == IrOp::stm;
}

// The cartridge starts every 128K block of its ROM afresh: a sequential
// fetch or access at a block's first address is a non-sequential one. (The
// same rule for C code: runtime_waits_starts_rom_block.)
constexpr bool starts_rom_block(u32 address) { return (address >> 24) - 8u < 6u && (address & 0x1FFFFu) == 0; }

// `base` plus the number of operand bytes the ARM7 multiplier processes
// before it terminates early: 1 to 4. The unsigned rule stops on leading
// zero bytes; the signed rule on leading bytes that are all zeros or all ones.
// Under the signed rule a negative operand stops where its complement's
// leading bytes are zero.
constexpr u32 mul_wait_cycles(u32 operand, bool signed_rule, u32 base) {
    const u32 v = signed_rule && (operand >> 31) != 0 ? ~operand : operand;
    return base + 1 + (v > 0xFFu ? 1 : 0) + (v > 0xFFFFu ? 1 : 0) + (v > 0xFFFFFFu ? 1 : 0);
}

static_assert(mul_wait_cycles(0xFFFFFF80u, true, 0) == 1 && mul_wait_cycles(0xFFFFFF80u, false, 0) == 4);
static_assert(mul_wait_cycles(0x00FFFFFFu, false, 1) == 4 && mul_wait_cycles(0xFF000000u, true, 2) == 5);

}  // namespace armv4t
