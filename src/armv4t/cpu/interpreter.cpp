// The interpreter's interface on its own register file: the condition test,
// operand reads, exception entry, and Interpreter::step built for CPUState on
// any armv4t::Bus (interpreter_step.h holds the operations).
#include "src/armv4t/cpu/interpreter.h"

#include "src/armv4t/cpu/interpreter_internal.h"
#include "src/armv4t/cpu/interpreter_step.h"

namespace armv4t {

namespace {

// ---- Exception entry. ----

void enter_exception(CPUState& s, u32 bank, u32 mode, u32 r14, u32 vector) {
    const u32 old_mode = s.cpsr.mode;
    const u32 from = bank_index(old_mode);
    s.spsr[bank] = psr_word(s.cpsr);
    s.bank_r13[from] = s.r[13];
    s.bank_r14[from] = s.r[14];
    if (old_mode == kModeFiq) {
        for (int i = 0; i < 5; ++i) s.fiq_r8_12[i] = s.r[8 + i];
        for (int i = 0; i < 5; ++i) s.r[8 + i] = s.usr_r8_12[i];
    }
    s.r[13] = s.bank_r13[bank];
    s.r[14] = r14;
    s.r[15] = vector;
    s.cpsr.mode = mode;
    s.cpsr.i = 1;
    s.cpsr.t = 0;
    s.thumb = 0;
}

}  // namespace

// ---- Interface. ----

bool Interpreter::cond_passes(Cond cond, const CPSR& p) {
    return interp::cond_passes(cond, (p.n << 3) | (p.z << 2) | (p.c << 1) | p.v);
}

u32 Interpreter::read_reg(const CPUState& s, u8 reg, const Instr& in) {
    return reg == 15 ? in.pc + (in.thumb ? 4 : 8) : s.r[reg];
}

u32 stm_pc_store_value(const CPUState& /*state*/, const Instr& in) { return interp::stm_pc_store_value(in); }

void Interpreter::enter_irq(CPUState& s, u32 return_pc) {
    enter_exception(s, 2, kModeIrq, return_pc + 4, 0x18);
}

void Interpreter::enter_swi(CPUState& s, u32 return_address, bool /*flag*/) {
    enter_exception(s, 3, kModeSupervisor, return_address, 0x08);
}

template int Interpreter::step<CPUState, Bus>(CPUState&, Bus&, const Instr&, unsigned*);

namespace interp {

namespace {
bool g_specialised_steps = true;
}  // namespace

bool specialised_steps() { return g_specialised_steps; }
void set_specialised_steps(bool on) { g_specialised_steps = on; }

}  // namespace interp

}  // namespace armv4t
