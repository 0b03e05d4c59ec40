// The expression builders and lowerings of the code generator, shared by its
// files and its tests. Every statement line a builder writes starts with the
// caller's indent and ends with "\n"; every temporary of an instruction ends
// in its suffix "_%08X" of the instruction's address.
#pragma once

#include <sstream>
#include <string>

#include "src/armv4t/arm_codegen/arm_codegen.h"

namespace armv4t {

// C test of a privileged mode: neither User nor System.
inline constexpr const char* kPrivilegedModeTest =
    "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)";

// "0x%08Xu".
std::string fmt_hex32(u32 v);
// "_%08X" of the instruction's address.
std::string uniq_suffix(const Instr& instr);
// The instruction's cycle accumulator, "_cyc" + suffix.
std::string cyc_var_for(const Instr& instr);
// Guest address `pc` as text: a constant, or relative to ctx.pc_base.
std::string pc_expr(u32 pc, const CodegenCtx& ctx);
// Operand text of a register; r15 reads as the instruction's address + 8
// (ARM) or + 4 (Thumb).
std::string read_reg_expr(u8 reg, const Instr& instr, const CodegenCtx& ctx);
// The value a block store writes for r15.
std::string stm_pc_store_value(const Instr& instr, const CodegenCtx& ctx);
// Wait states of a code fetch at `addr`.
std::string fetch_wait_expr(u32 addr, bool halfword, bool sequential);
// Initial value of an instruction's cycle accumulator: `base` plus the
// fetch's wait states, folded when they are a constant.
std::string cost_with_fetch(u32 base, u32 fetch_addr, bool halfword, bool sequential, const CodegenCtx& ctx);
// C test of a condition (not AL or NV) on the guest flags: an inline
// expression, or the runtime's condition call inside a native region.
std::string cond_test_expr(Cond cond, const CodegenCtx& ctx);
// Whole cycles of a data access at `addr` of `width` bytes, `sequential`
// "0u" or "1u": read inline from the wait table, or through the runtime's
// call inside a native region.
std::string access_cycles_expr(const std::string& addr, u32 width, const char* sequential, const CodegenCtx& ctx);
// The cartridge prefetch correction after a data access, or "" for code
// outside the cartridge.
std::string prefetch_adjust_stmt(const Instr& instr, const std::string& cycles, const std::string& addr,
                                 const char* indent, const CodegenCtx& ctx);
// A RAM template's store, before it writes [address, address + width):
// the statement that sets the instruction's held_var_for when the store
// rewrites the instructions the CPU has fetched after it, which the runtime
// then holds as they were. "" outside a template, whose code never reads
// the words it runs from.
std::string prefetch_store_stmt(const Instr& instr, const CodegenCtx& ctx, const std::string& indent,
                                const std::string& address, u32 width);
// The instruction's "held" flag, "_held" + suffix: set when its store
// rewrote the instructions fetched after it.
std::string held_var_for(const Instr& instr);
// The pipeline refill after r15 was written with a run-time value.
std::string dynamic_refill_stmt(const Instr& instr, const std::string& target, const std::string& thumb,
                                const char* indent);
// The jump of one of ARM's hand-made calls (`ctx.hand_call_pcs`), once r15
// is written and the refill counted: the return pushed, the clock ticked,
// the callee at `target` entered through `dispatch`, and the code after the
// jump going on when the callee came back to the next word in ARM state (the
// dispatcher going on otherwise). "" for any other instruction.
std::string hand_call_stmts(const Instr& instr, const CodegenCtx& ctx, const std::string& target,
                            const char* dispatch, const char* indent);

// The sixteen ALU operations (and_ .. mvn). False, writing nothing, for any
// other operation.
bool emit_data_processing(std::ostringstream& out, const Instr& instr, const CodegenCtx& ctx, const char* indent);
// The eight single data transfers (ldr .. ldrsh), ARM and Thumb. False,
// writing nothing, for any other operation.
bool emit_memory(std::ostringstream& out, const Instr& instr, const CodegenCtx& ctx, const char* indent);
// LDM and STM, ARM and Thumb. False, writing nothing, for any other
// operation.
bool emit_block_transfer(std::ostringstream& out, const Instr& instr, const CodegenCtx& ctx, const char* indent);
// The six multiplies (mul .. smlal), ARM and Thumb. False, writing nothing,
// for any other operation.
bool emit_multiply(std::ostringstream& out, const Instr& instr, const CodegenCtx& ctx, const char* indent);
// SWP and SWPB. False, writing nothing, for any other operation.
bool emit_swap(std::ostringstream& out, const Instr& instr, const CodegenCtx& ctx, const char* indent);
// B, BL, BX and both halves of Thumb's BL. False, writing nothing, for any
// other operation.
bool emit_branch(std::ostringstream& out, const Instr& instr, const CodegenCtx& ctx, const char* indent);
// A jump or call (with `return_address`) to a target known at translation
// time: a local goto, a return, a direct or tail call of a named function or
// the dispatcher.
std::string emit_direct_branch(u32 target, u32 pc, bool is_call, u32 return_address, bool thumb,
                               const CodegenCtx& ctx, const char* indent);
// The translated function that may be called directly for `target`, or null.
// Code copied to a run-time address never names functions.
const std::string* known_function(u32 target, const CodegenCtx& ctx);
// The linked target of the BL at `pc` (one whose target never reads the link
// register first), or null.
const u32* link_branch_target(const CodegenCtx& ctx, u32 pc);

// The full text of one instruction: r15 and the yield check, the cycle
// accumulator, the condition block, the operation and the epilogue. Sets
// `*unimplemented` (may be null) when the operation became a run-time stop.
// Throws std::invalid_argument for a shape the context forbids.
std::string emit_reference_instr(const Instr& instr, const CodegenCtx& ctx, bool* unimplemented);

}  // namespace armv4t
