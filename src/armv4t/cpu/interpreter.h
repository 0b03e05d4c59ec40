// The reference interpreter: executes one decoded ARMv4T instruction on a
// CPUState through a Bus and reports its cycle count and what happened.
//
// The interpreter neither fetches nor decodes and never takes an exception on
// its own: SWIs, undefined instructions and interrupts come back to the caller
// (the interpreter bridge), which enters them through the runtime. `step`
// allocates nothing and keeps no state between calls.
#pragma once

#include <type_traits>

#include "src/armv4t/cpu/bus.h"
#include "src/armv4t/cpu/instr.h"
#include "src/platform/types.h"

namespace armv4t {

// Status codes of Interpreter::step.
inline constexpr int kStepContinue = 0;          // executed or skipped; r15 advanced by 2 or 4
inline constexpr int kStepBranched = 1;          // r15 written (branch, PC load or computation)
inline constexpr int kStepExceptionReturn = 2;   // CPSR restored from the SPSR, r15 = new PC
inline constexpr int kStepSwi = 3;               // SWI requested; nothing executed
inline constexpr int kStepUndefined = 4;         // undefined instruction; nothing executed
inline constexpr int kStepUnimplemented = 5;     // op 0 without the undefined flag, blx, op > 43

class Interpreter {
public:
    // Executes `instr`, whose `pc` must equal state.r[15] and whose `thumb`
    // must equal the T bit. When `cycles` is non-null it always receives the
    // instruction's cycle count, whatever the status.
    //
    // `RegisterFile` is CPUState (built in interpreter.cpp) or a register
    // file with registers `R` and a PSR word `cpsr` holding only defined
    // bits, such as the runtime's; `MemoryBus` is Bus (the default: any
    // derived bus is passed as a Bus) or a final class derived from it. Other
    // combinations include interpreter_step.h.
    template <typename RegisterFile, typename MemoryBus = Bus>
    static int step(RegisterFile& state, std::type_identity_t<MemoryBus>& bus, const Instr& instr,
                    unsigned* cycles);

    static bool cond_passes(Cond cond, const CPSR& cpsr);

    // A register as an operand: r15 reads as pc + 8 (ARM) or pc + 4 (Thumb).
    static u32 read_reg(const CPUState& state, u8 reg, const Instr& instr);

    // Takes an IRQ whose interrupted instruction is at `return_pc`: IRQ mode,
    // I set, T clear, r14 = return_pc + 4, r15 = 0x18.
    static void enter_irq(CPUState& state, u32 return_pc);

    // Takes a SWI: Supervisor mode, I set, T clear, r14 = `return_address`,
    // r15 = 0x08. The flag has no effect.
    static void enter_swi(CPUState& state, u32 return_address, bool flag);
};

// What a store-multiple writes for r15: pc + 12 (ARM), ((pc + 4) & ~2) + 4 (Thumb).
u32 stm_pc_store_value(const CPUState& state, const Instr& instr);

extern template int Interpreter::step<CPUState, Bus>(CPUState&, Bus&, const Instr&, unsigned*);

}  // namespace armv4t
