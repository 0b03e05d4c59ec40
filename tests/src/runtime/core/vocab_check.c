/* Names every entry of the translated-code vocabulary. The build compiles
   this file twice, as C with tcc and as C++ with g++, warnings as errors, and
   links both objects into the runtime tests: a name that one language cannot
   compile, or that the runtime does not define, fails the build. Each copy
   reports the record layout it sees, so the tests can compare the two. */
#include "tests/src/runtime/core/vocab_check.h"

#ifdef __cplusplus
#define VOCAB_CHECK_FN vocab_check_cxx
extern "C" {
#else
#define VOCAB_CHECK_FN vocab_check_c
#endif

static void never_called(void) {}

/* Every function of the vocabulary, by address: the linker must find them. */
static void* const kFunctions[] = {
    (void*)&runtime_register_native_ram_templates, (void*)&runtime_select_native_program,
    (void*)&runtime_dispatch, (void*)&runtime_dispatch_with_exchange, (void*)&runtime_has_static_entry,
    (void*)&runtime_native_ram_instruction_matches, (void*)&runtime_native_ram_instruction_matches_masked,
    (void*)&runtime_native_arm_immediate, (void*)&runtime_call_push_return,
    (void*)&runtime_call_should_return, (void*)&runtime_call_cancel_return, (void*)&arm_cond_passes,
    (void*)&arm_shift_lsl, (void*)&arm_shift_lsr, (void*)&arm_shift_asr, (void*)&arm_shift_ror,
    (void*)&arm_set_nz, (void*)&arm_set_nzc_logic, (void*)&arm_set_nzcv_add, (void*)&arm_set_nzcv_adc,
    (void*)&arm_set_nzcv_sub, (void*)&arm_set_nzcv_sbc, (void*)&runtime_mrs_cpsr, (void*)&runtime_mrs_spsr,
    (void*)&runtime_msr_cpsr, (void*)&runtime_msr_spsr, (void*)&runtime_read_user_reg,
    (void*)&runtime_write_user_reg, (void*)&runtime_trace_event, (void*)&runtime_insn_fp,
    (void*)&runtime_swi, (void*)&runtime_exception_return, (void*)&runtime_exception_return_refill,
    (void*)&bus_read_u8, (void*)&bus_read_u16, (void*)&bus_read_u32, (void*)&bus_write_u8,
    (void*)&bus_write_u16, (void*)&bus_write_u32, (void*)&runtime_mem_cycles,
    (void*)&runtime_prefetch_stall_delta, (void*)&runtime_mul_cycles, (void*)&runtime_tick,
    (void*)&runtime_should_yield, (void*)&runtime_idle_backedge,
};

/* The tail macros, as translated code writes them. */
static void tails(u32 which) {
    if (which == 0) KORVANE_TAIL_DISPATCH(0x08000000u);
    if (which == 1) KORVANE_TAIL_DISPATCH_WITH_EXCHANGE(0x08000001u);
    if (which == 2) KORVANE_TAIL_SWI(5u);
    KORVANE_TAIL_CALL(never_called);
}

/* Fills the layout and returns a fold of the inline helpers' results for the
   current machine state; `run_tails` (never set by the tests) keeps the tail
   forms reachable. */
u32 VOCAB_CHECK_FN(VocabLayout* out, int run_tails) {
    static const ArmCpuState cpu_probe = {{0}, 0, {0}, {0}, {0}, {0}, {0}};
    u32 fold = 0;
    out->cpu_size = (u32)sizeof(ArmCpuState);
    out->cpu_cpsr = (u32)offsetof(ArmCpuState, cpsr);
    out->cpu_bank_r13 = (u32)offsetof(ArmCpuState, bank_r13);
    out->cpu_spsr = (u32)offsetof(ArmCpuState, spsr);
    out->cpu_fiq_r8_12 = (u32)offsetof(ArmCpuState, fiq_r8_12);
    out->entry_size = (u32)sizeof(DispatchEntry);
    out->entry_thumb = (u32)offsetof(DispatchEntry, thumb);
    out->entry_resumable = (u32)offsetof(DispatchEntry, resumable);
    out->entry_fn = (u32)offsetof(DispatchEntry, fn);
    out->template_size = (u32)sizeof(NativeRamTemplate);
    out->template_ram_fn = (u32)offsetof(NativeRamTemplate, ram_fn);
    out->template_mask = (u32)offsetof(NativeRamTemplate, mask);
    out->ram_entry_size = (u32)sizeof(NativeRamEntry);
    out->ram_entry_offset = (u32)offsetof(NativeRamEntry, offset);
    out->program_size = (u32)sizeof(NativeProgram);
    out->program_entries = (u32)offsetof(NativeProgram, entries);
    out->waits_size = (u32)sizeof(RuntimeWaitTable);
    out->waits_s32 = (u32)offsetof(RuntimeWaitTable, s32);
    out->waits_prefetch_enabled = (u32)offsetof(RuntimeWaitTable, prefetch_enabled);
    out->constants = CPSR_N_BIT ^ CPSR_Z_BIT ^ CPSR_C_BIT ^ CPSR_V_BIT ^ CPSR_I_BIT ^ CPSR_F_BIT ^ CPSR_T_BIT ^
                     CPSR_MODE_MASK ^ (ARM_MODE_USR << 8) ^ (ARM_MODE_FIQ << 9) ^ (ARM_MODE_IRQ << 10) ^
                     (ARM_MODE_SVC << 11) ^ (ARM_MODE_ABT << 12) ^ (ARM_MODE_UND << 13) ^ (ARM_MODE_SYS << 14) ^
                     (RUNTIME_TRACE_DISPATCH << 16) ^ (RUNTIME_TRACE_EXCHANGE << 17) ^ (RUNTIME_TRACE_SWI << 18) ^
                     (RUNTIME_TRACE_MEM_WRITE << 19) ^ (RUNTIME_TRACE_BRANCH << 20) ^ (RUNTIME_TRACE_IRQ << 21) ^
                     (RUNTIME_TRACE_CALL << 22) ^ (RUNTIME_TRACE_MEM_READ << 23) ^
                     (RUNTIME_TRACE_CODE_MISMATCH << 24);
    out->functions = (u32)(sizeof(kFunctions) / sizeof(kFunctions[0]));

    /* The globals and the inline helpers, read as translated code reads them. */
    fold = g_cpu.R[15] ^ cpu_probe.cpsr ^ g_runtime_resume_pc ^ (u32)g_runtime_insn_trace ^ (u32)g_force_interp;
    fold += (g_runtime_fn_entry_hook != 0) + (u32)runtime_trace_enabled();
    fold += cpsr_n() * 8u + cpsr_z() * 4u + cpsr_c() * 2u + cpsr_v();
    fold += arm_bank_index(ARM_MODE_UND) * 16u;
    fold += runtime_refill_cycles(0x08000000u, 1u) * 256u + runtime_refill_cycles(0x08000000u, 0u) * 65536u;
    fold += runtime_refill_cycles(0x10000000u, 0u);
    fold += runtime_prefetch_adjust(3u, 0x08001000u, 0x08000100u, 1u);
    fold += runtime_thumb_alu_immediate(0x08000100u, 7u) << 24;
    if (run_tails) tails((u32)run_tails - 1u);
    return fold;
}

#ifdef __cplusplus
}
#endif
