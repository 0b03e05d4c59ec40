/* The names translated guest code is written in.
 *
 * Every generated unit (translated game functions, the translated BIOS,
 * native RAM templates, run-time compiled overlays) names only what this
 * header declares: the guest register file, the wait table, the dispatch
 * records, the flat runtime functions, the inline cycle helpers and the tail
 * macros. It compiles as C (tcc, C99) and as C++ (g++, gnu++17 without
 * exceptions or RTTI); runtime_arm.h includes it and adds the C++-only parts
 * of the runtime. The record layouts are an ABI between generated code and
 * the runtime and are checked where both languages can check them.
 *
 * Guest thread only. */
#ifndef KORVANE_RUNTIME_ARM_VOCAB_H
#define KORVANE_RUNTIME_ARM_VOCAB_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#endif

#include "machine/core/gba_wait_table.h"

#ifdef __cplusplus
#include "src/armv4t/cpu/condition_table.h"
#include "src/platform/types.h"
// Thread-local state that is constant-initialised: C++20 code then reads it
// without asking for its initialisation first.
#if __cplusplus >= 202002L
#define KV_VOCAB_CONSTINIT constinit
#else
#define KV_VOCAB_CONSTINIT
#endif
#define KV_VOCAB_EXTERN_C_BEGIN extern "C" {
#define KV_VOCAB_EXTERN_C_END }
#else
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;
#define KV_VOCAB_EXTERN_C_BEGIN
#define KV_VOCAB_EXTERN_C_END
#endif

/* ------------------------------------------------------------------------
 * Guest register file
 * ------------------------------------------------------------------------ */

typedef struct ArmCpuState {
    u32 R[16];         /* current mode; R[15] = address of the executing instruction */
    u32 cpsr;          /* N31 Z30 C29 V28 I7 F6 T5 mode4..0 */
    u32 bank_r13[6];   /* by bank index, while that mode is not current */
    u32 bank_r14[6];
    u32 spsr[6];       /* [0] belongs to no mode */
    u32 usr_r8_12[5];  /* R8..R12 of the non-FIQ modes while FIQ is current */
    u32 fiq_r8_12[5];  /* FIQ's R8..R12 while another mode is current */
} ArmCpuState;

#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_C_BIT 0x20000000u
#define CPSR_V_BIT 0x10000000u
#define CPSR_I_BIT 0x00000080u
#define CPSR_F_BIT 0x00000040u
#define CPSR_T_BIT 0x00000020u
#define CPSR_MODE_MASK 0x1Fu

#define ARM_MODE_USR 0x10u
#define ARM_MODE_FIQ 0x11u
#define ARM_MODE_IRQ 0x12u
#define ARM_MODE_SVC 0x13u
#define ARM_MODE_ABT 0x17u
#define ARM_MODE_UND 0x1Bu
#define ARM_MODE_SYS 0x1Fu

/* Bank index of a mode value: FIQ 1, IRQ 2, SVC 3, ABT 4, UND 5, everything
   else (User, System, invalid) 0. */
static inline u32 arm_bank_index(u32 mode) {
    switch (mode) {
    case 0x11: return 1;
    case 0x12: return 2;
    case 0x13: return 3;
    case 0x17: return 4;
    case 0x1B: return 5;
    default: return 0;
    }
}

/* ------------------------------------------------------------------------
 * Dispatch tables and native programs
 * ------------------------------------------------------------------------ */

typedef void (*RuntimeGuestFn)(void);

typedef struct DispatchEntry {
    u32 pc;          /* bit 0 clear */
    u8 thumb;        /* 1 Thumb, 0 ARM */
    u8 resumable;    /* 0 = function entry, 1 = inside the function */
    u16 zero;
    RuntimeGuestFn fn;
} DispatchEntry;

typedef struct NativeRamTemplate {
    const u8* bytes;        /* the guest code, `size` bytes */
    u32 size;
    u8 thumb;
    RuntimeGuestFn ram_fn;  /* live copy in EWRAM/IWRAM */
    RuntimeGuestFn rom_fn;  /* live copy in cartridge space, or null */
    const u8* mask;         /* per-byte compare mask, or null for exact */
} NativeRamTemplate;

typedef struct NativeRamEntry {
    u64 key;             /* instruction * 2 + thumb (ARM live immediate: (w & 0xFFFFF000) * 2) */
    u32 template_index;
    u32 offset;          /* of the indexed instruction inside the template */
} NativeRamEntry;

typedef struct NativeProgram {
    const DispatchEntry* table;  /* null in the built-in record (kDispatchTable) */
    u32 table_count;
    const NativeRamTemplate* templates;
    u32 template_count;
    const NativeRamEntry* entries;
    u32 entry_count;
} NativeProgram;

/* ------------------------------------------------------------------------
 * Trace event kinds
 * ------------------------------------------------------------------------ */

#define RUNTIME_TRACE_DISPATCH 1u
#define RUNTIME_TRACE_EXCHANGE 2u
#define RUNTIME_TRACE_SWI 3u
#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u
#define RUNTIME_TRACE_IRQ 6u
#define RUNTIME_TRACE_CALL 7u
#define RUNTIME_TRACE_MEM_READ 8u
#define RUNTIME_TRACE_CODE_MISMATCH 9u

KV_VOCAB_EXTERN_C_BEGIN

/* ------------------------------------------------------------------------
 * Globals generated code reads and writes
 * ------------------------------------------------------------------------ */

extern ArmCpuState g_cpu;
extern u32 g_runtime_resume_pc;                  /* read and cleared on entry */
extern void (*g_runtime_fn_entry_hook)(u32 entry_pc);
extern int g_runtime_insn_trace;
extern int g_runtime_trace_enabled;
extern RuntimeWaitTable g_runtime_waits;         /* read inline, field by field */
extern int g_force_interp;                       /* non-zero: every instruction is interpreted */

/* ------------------------------------------------------------------------
 * Native programs and dispatch
 * ------------------------------------------------------------------------ */

void runtime_register_native_ram_templates(const NativeRamTemplate* templates, u32 template_count,
                                           const NativeRamEntry* entries, u32 entry_count);
void runtime_select_native_program(const NativeProgram* program);
void runtime_dispatch(u32 target);
void runtime_dispatch_with_exchange(u32 target);
int runtime_has_static_entry(u32 pc, int thumb);
int runtime_native_ram_instruction_matches(u32 addr, u32 expected, u32 width);
int runtime_native_ram_instruction_matches_masked(u32 addr, u32 expected, u32 width, u32 mask);
u32 runtime_native_arm_immediate(u32 addr);

/* Call-return stack. */
void runtime_call_push_return(u32 return_pc);
int runtime_call_should_return(u32 target);
void runtime_call_cancel_return(u32 return_pc);

/* ------------------------------------------------------------------------
 * Conditions, shifter, flags and status registers
 * ------------------------------------------------------------------------ */

int arm_cond_passes(u32 cond);
u32 arm_shift_lsl(u32 value, u32 amount, int set_carry);
u32 arm_shift_lsr(u32 value, u32 amount, int set_carry);
u32 arm_shift_asr(u32 value, u32 amount, int set_carry);
u32 arm_shift_ror(u32 value, u32 amount, int set_carry);
void arm_set_nz(u32 result);
void arm_set_nzc_logic(u32 result, int carry);
void arm_set_nzcv_add(u32 a, u32 b, u32 result);
void arm_set_nzcv_adc(u32 a, u32 b, u32 carry_in, u32 result);
void arm_set_nzcv_sub(u32 a, u32 b, u32 result);
void arm_set_nzcv_sbc(u32 a, u32 b, u32 carry_in, u32 result);
u32 runtime_mrs_cpsr(void);
u32 runtime_mrs_spsr(void);
void runtime_msr_cpsr(u32 value, u32 fields);
void runtime_msr_spsr(u32 value, u32 fields);
u32 runtime_read_user_reg(u32 n);
void runtime_write_user_reg(u32 n, u32 value);

/* ------------------------------------------------------------------------
 * Trace ring and fingerprints
 * ------------------------------------------------------------------------ */

void runtime_trace_event(u32 kind, u32 pc, u32 addr, u32 value, u32 aux);
void runtime_insn_fp(void);

/* ------------------------------------------------------------------------
 * Exceptions: SWI and exception return
 * ------------------------------------------------------------------------ */

/* Takes a SWI; R[15] already holds the address after the SWI instruction.
   comment: the 8-bit immediate (Thumb) or the 24-bit comment field (ARM). */
void runtime_swi(u32 comment);
/* SUBS pc, lr / MOVS pc, lr / LDM ^ with pc: returns to pc, CPSR from SPSR. */
void runtime_exception_return(u32 pc);
/* Pipeline refill cycles of an exception return to pc. */
u32 runtime_exception_return_refill(u32 pc);

/* ------------------------------------------------------------------------
 * Guest memory access (addresses are aligned down to the width)
 * ------------------------------------------------------------------------ */

u32 bus_read_u8(u32 address);
u32 bus_read_u16(u32 address);
u32 bus_read_u32(u32 address);
void bus_write_u8(u32 address, u8 value);
void bus_write_u16(u32 address, u16 value);
void bus_write_u32(u32 address, u32 value);
u32 runtime_mem_cycles(u32 address, u32 width, u32 sequential);
i32 runtime_prefetch_stall_delta(i32 cycles, u32 pc, u32 thumb);
u32 runtime_mul_cycles(u32 operand, u32 is_signed, u32 base);

/* ------------------------------------------------------------------------
 * Cycle accounting and yield (frame of every translated instruction)
 * ------------------------------------------------------------------------ */

/* Translated instructions make these two calls through their in-line forms
   runtime_yield_check, runtime_yield_check_bios and runtime_tick_fast, which
   runtime_arm.h gives the generated units (an overlay's header maps them back
   onto these calls). */
void runtime_tick(u32 cycles);
/* True when the translated function must return now, before anything of the
   instruction has happened: a new VBlank outside interrupt handlers in User or
   System mode (unless the frame-present hook presented it in place), or in any
   mode once the frame limit is reached or two VBlanks have passed since the
   last frame end; a quit, a requested or forced unwind, the break address, or
   a halted CPU. */
bool runtime_should_yield(void);
/* Called after every taken backward branch to an idle-loop candidate's
   entry (already ticked), with its target. */
void runtime_idle_backedge(u32 site);

/* A store of the instruction at pc that is about to write [address,
   address + width): 1 when it writes into the two instructions the CPU has
   fetched after it (ARM pc + 4 and pc + 8, Thumb pc + 2 and pc + 4), which
   then run as they were fetched: the runtime holds them and dispatch runs
   them. RAM templates only (runtime_template_store). */
u32 runtime_store_into_prefetch(u32 pc, u32 thumb, u32 address, u32 width);

KV_VOCAB_EXTERN_C_END

/* ------------------------------------------------------------------------
 * Inline helpers of translated code
 * ------------------------------------------------------------------------ */

static inline u32 cpsr_n(void) { return g_cpu.cpsr >> 31; }
static inline u32 cpsr_z(void) { return (g_cpu.cpsr >> 30) & 1u; }
static inline u32 cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }
static inline u32 cpsr_v(void) { return (g_cpu.cpsr >> 28) & 1u; }
static inline int runtime_trace_enabled(void) { return g_runtime_trace_enabled; }

/* Flag setters written into translated code in place of the arm_set_*
   calls, with the same results (the runtime's arm_set_* are these). */
static inline u32 cpsr_nz_of(u32 result) {
    return (result & CPSR_N_BIT) | (result == 0 ? CPSR_Z_BIT : 0u);
}
static inline void cpsr_set_nz(u32 result) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | cpsr_nz_of(result);
}
static inline void cpsr_set_nzc_logic(u32 result, u32 carry) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | cpsr_nz_of(result) |
                 (carry ? CPSR_C_BIT : 0u);
}
/* N and Z of `result`, C from `carry`, V from bit 31 of `v_word`. */
static inline void cpsr_set_nzcv(u32 result, u32 carry, u32 v_word) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT)) | cpsr_nz_of(result) |
                 (carry ? CPSR_C_BIT : 0u) | ((v_word >> 31) ? CPSR_V_BIT : 0u);
}
static inline void cpsr_set_nzcv_add(u32 a, u32 b, u32 result) {
    cpsr_set_nzcv(result, result < a, ~(a ^ b) & (a ^ result));
}
static inline void cpsr_set_nzcv_adc(u32 a, u32 b, u32 carry_in, u32 result) {
    cpsr_set_nzcv(result, (u32)(((u64)a + (u64)b + (u64)(carry_in != 0)) >> 32), ~(a ^ b) & (a ^ result));
}
static inline void cpsr_set_nzcv_sub(u32 a, u32 b, u32 result) {
    cpsr_set_nzcv(result, a >= b, (a ^ b) & (a ^ result));
}
static inline void cpsr_set_nzcv_sbc(u32 a, u32 b, u32 carry_in, u32 result) {
    cpsr_set_nzcv(result, (u32)(((u64)a + (u64)~b + (u64)(carry_in != 0)) >> 32), (a ^ b) & (a ^ result));
}

/* Whole cycles of one data access of `width` bytes (1, 2 or 4), from the
   wait table as the bus charges them (the rule of gba_wait_table.h). */
static inline u32 runtime_access_cycles(u32 address, u32 width, u32 sequential) {
    return RUNTIME_ACCESS_CYCLES(&g_runtime_waits, address, width, sequential);
}

/* Internal cycles of a multiply beyond `base`: one per 8-bit step of the
   operand's leading bits that are not all zero (or, for the signed rule,
   all one), at most four. */
static inline u32 runtime_mul_wait(u32 operand, u32 is_signed, u32 base) {
    u32 m;
    for (m = 1; m < 4; ++m) {
        const u32 top = operand >> (8 * m);
        if (top == 0 || (is_signed && top == (0xFFFFFFFFu >> (8 * m)))) return base + m;
    }
    return base + 4;
}

/* Wait states of the pipeline refill at a branch target t (the non-sequential
   and the sequential fetch of t's region, rows of the target's instruction
   set; the second fetch non-sequential where it starts a 128K block of the
   cartridge). Nothing above 0x0FFFFFFF; IWRAM has no wait states. */
static inline u32 runtime_refill_cycles(u32 t, u32 thumb) {
    u32 r;
    int again;
    if (t > 0x0FFFFFFFu) return 0;
    r = t >> 24;
    again = runtime_waits_starts_rom_block(t + (thumb ? 2u : 4u));
    if (thumb) return (u32)g_runtime_waits.n16[r] + (again ? g_runtime_waits.n16[r] : g_runtime_waits.s16[r]);
    return (u32)g_runtime_waits.n32[r] + (again ? g_runtime_waits.n32[r] : g_runtime_waits.s32[r]);
}

/* GamePak prefetch correction of the instruction at pc that spends `cycles`
   off the cartridge bus: only for cartridge code with prefetch on, and only
   when the data address lies below 0x08000000 (pass 0 when the instruction
   has no data access). The result is added to the cycle sum; a negative
   correction comes back in two's complement. */
static inline u32 runtime_prefetch_adjust(u32 cycles, u32 addr, u32 pc, u32 thumb) {
    if (pc < 0x08000000u || pc > 0x0DFFFFFFu || g_runtime_waits.prefetch_enabled == 0) return 0;
    if (addr >= 0x08000000u) return 0;
    return (u32)runtime_prefetch_stall_delta((i32)cycles, pc, thumb);
}

/* The immediate of a Thumb ALU instruction as the translator saw it. Nothing
   replaces Thumb immediates at run time, so the translation-time value holds. */
static inline u32 runtime_thumb_alu_immediate(u32 pc, u32 imm) {
    (void)pc;
    return imm;
}

/* Translated functions pass control to each other by host calls, which a
   compiler need not turn into jumps. So that no chain of them grows the host
   stack without bound, runtime_dispatch_from_host marks a zone of the stack
   below its own frame (from the low address, spanning the given bytes; 0: no
   bound), and a transfer made from a frame in it is not made there: it is
   noted, the chain returns to that entry, and the entry makes it, so the guest
   goes on exactly as the direct transfer would have let it. runtime_dispatch
   checks for itself; a direct call of a named function asks
   runtime_transfer_deferred first. Overlays name no other function: they
   reach one through runtime_dispatch. */
#ifdef KORVANE_OVERLAY_RUNTIME_ARM_H
#define runtime_transfer_deferred(fn) 0
#else
#ifdef __cplusplus
extern "C" {
#endif
extern uintptr_t g_runtime_transfer_stack_low;
extern uintptr_t g_runtime_transfer_stack_span;
extern RuntimeGuestFn g_runtime_transfer_next;  /* the named function a noted transfer calls */
#ifdef __cplusplus
}
#endif

/* Whether the caller's frame is too deep in the host stack to call on from. */
static inline __attribute__((always_inline)) int runtime_transfer_stack_deep(void) {
    const uintptr_t at = (uintptr_t)__builtin_frame_address(0);
    return at - g_runtime_transfer_stack_low < g_runtime_transfer_stack_span;
}

/* True when the direct call of `fn` has to wait for the host entry: the call
   is noted and the caller returns instead of making it. */
static inline __attribute__((always_inline)) int runtime_transfer_deferred(RuntimeGuestFn fn) {
    if (!runtime_transfer_stack_deep()) return 0;
    g_runtime_transfer_next = fn;
    return 1;
}
#endif

/* Tail forms of control transfer: the plain call followed by a return. */
#define KORVANE_TAIL_DISPATCH(x) \
    do { runtime_dispatch(x); return; } while (0)
#define KORVANE_TAIL_DISPATCH_WITH_EXCHANGE(x) \
    do { runtime_dispatch_with_exchange(x); return; } while (0)
#define KORVANE_TAIL_CALL(fn) \
    do { if (!runtime_transfer_deferred(fn)) fn(); return; } while (0)
#define KORVANE_TAIL_SWI(comment) \
    do { runtime_swi(comment); return; } while (0)

#if defined(__cplusplus) && !defined(GBA_COSIM)
/* ------------------------------------------------------------------------
 * Native regions and RAM code views (C++ text only)
 * ------------------------------------------------------------------------ */

/* runtime_store_into_prefetch for a RAM template's store, with the bytes
   up to pc + 12 tested in line first, through work RAM's 32 KiB mirrors. */
static inline u32 runtime_template_store(u32 pc, u32 thumb, u32 address, u32 width) {
    if (((address + width - 2u - pc) & 0x7FFFu) >= 10u + width) return 0;
    return runtime_store_into_prefetch(pc, thumb, address, width);
}

/* The guest registers a native region works on, with the condition test,
   shifts, flag setters and flag readers of the runtime applied to them. */
struct RuntimeNativeRegionCpu {
    u32 R[16];
    u32 cpsr;

    u32 cpsr_n() const { return cpsr >> 31; }
    u32 cpsr_z() const { return (cpsr >> 30) & 1u; }
    u32 cpsr_c() const { return (cpsr >> 29) & 1u; }
    u32 cpsr_v() const { return (cpsr >> 28) & 1u; }
    int arm_cond_passes(u32 cond) const { return armv4t::cond_passes_cpsr(cond, cpsr); }
    void set_c(u32 c) { cpsr = (cpsr & ~CPSR_C_BIT) | (c ? CPSR_C_BIT : 0u); }
    void arm_set_nz(u32 r) {
        cpsr = (cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | (r & CPSR_N_BIT) | (r == 0 ? CPSR_Z_BIT : 0u);
    }
    void arm_set_nzc_logic(u32 r, int carry) { arm_set_nz(r); set_c(carry != 0); }
    void set_cv(u32 c, u32 v) { set_c(c); cpsr = (cpsr & ~CPSR_V_BIT) | (v ? CPSR_V_BIT : 0u); }
    void arm_set_nzcv_add(u32 a, u32 b, u32 r) {
        arm_set_nz(r);
        set_cv(r < a, ((a ^ r) & (b ^ r)) >> 31);
    }
    void arm_set_nzcv_adc(u32 a, u32 b, u32 carry_in, u32 r) {
        arm_set_nz(r);
        set_cv((u64{a} + b + (carry_in & 1u)) >> 32, ((a ^ r) & (b ^ r)) >> 31);
    }
    void arm_set_nzcv_sub(u32 a, u32 b, u32 r) {
        arm_set_nz(r);
        set_cv(a >= b, ((a ^ b) & (a ^ r)) >> 31);
    }
    void arm_set_nzcv_sbc(u32 a, u32 b, u32 carry_in, u32 r) {
        arm_set_nz(r);
        set_cv(u64{a} >= u64{b} + (1u - (carry_in & 1u)), ((a ^ b) & (a ^ r)) >> 31);
    }
    u32 arm_shift_lsl(u32 v, u32 n, int set_carry) {
        if (n == 0) return v;
        const u32 c = n <= 32 ? (n == 32 ? v & 1u : (v >> (32 - n)) & 1u) : 0u;
        if (set_carry) set_c(c);
        return n >= 32 ? 0u : v << n;
    }
    u32 arm_shift_lsr(u32 v, u32 n, int set_carry) {
        if (n == 0) return v;
        const u32 c = n <= 32 ? (v >> (n - 1)) & 1u : 0u;
        if (set_carry) set_c(c);
        return n >= 32 ? 0u : v >> n;
    }
    u32 arm_shift_asr(u32 v, u32 n, int set_carry) {
        if (n == 0) return v;
        if (n >= 32) {
            if (set_carry) set_c(v >> 31);
            return (v >> 31) ? 0xFFFFFFFFu : 0u;
        }
        if (set_carry) set_c((v >> (n - 1)) & 1u);
        return static_cast<u32>(static_cast<i32>(v) >> n);
    }
    u32 arm_shift_ror(u32 v, u32 n, int set_carry) {
        if (n == 0) return v;
        const u32 k = n & 31u;
        const u32 r = k == 0 ? v : (v >> k) | (v << (32 - k));
        if (set_carry) set_c(r >> 31);
        return r;
    }
};

/* The record a native region runs on: a private copy of the registers and
   the wait table, committed to the machine in one step when the region
   ends. Nothing in this runtime opens a region; the layout and the member
   names are what region code is written against. */
struct RuntimeNativeRegion {
    RuntimeNativeRegionCpu cpu;
    RuntimeWaitTable waits;
    u32 working[8];          /* the region code's own state; the runtime never reads it */
    u32 executed;            /* instructions executed inside the region */
    u32 disturbances;        /* added to the idle-loop disturbance epoch at settlement */
    u32 limit;               /* instruction budget granted at opening */
    u32 service_count;       /* instructions reported to the host-service cadence */
    u32 access_pc;
    bool access_context;     /* settlement stores the bus access context */
    void* owner;             /* the bus the region was opened against; null when closed */
    u64 start_cycles;        /* clock when the region was opened */
    int insn_trace;

    /* Region code works through these in place of the runtime's names; they
       take the same arguments. Memory goes to the guest bus directly; the
       cycles of the region's instructions add up in working[0]. */
    u32 bus_read_u8(u32 a) { return ::bus_read_u8(a); }
    u32 bus_read_u16(u32 a) { return ::bus_read_u16(a); }
    u32 bus_read_u32(u32 a) { return ::bus_read_u32(a); }
    void bus_write_u8(u32 a, u8 v) { ++disturbances; ::bus_write_u8(a, v); }
    void bus_write_u16(u32 a, u16 v) { ++disturbances; ::bus_write_u16(a, v); }
    void bus_write_u32(u32 a, u32 v) { ++disturbances; ::bus_write_u32(a, v); }
    bool runtime_should_yield() const { return executed >= limit; }
    void runtime_tick(u32 cycles) { ++executed; working[0] += cycles; }
    int runtime_trace_enabled() const { return 0; }
    void runtime_insn_fp() const {}
    u32 runtime_mem_cycles(u32 a, u32 width, u32 seq) const { return RUNTIME_ACCESS_CYCLES(&waits, a, width, seq); }
    u32 runtime_prefetch_adjust(u32 cycles, u32 addr, u32 pc, u32 thumb) const {
        (void)cycles, (void)addr, (void)pc, (void)thumb;
        return 0;  /* region code runs with the prefetch buffer frozen */
    }
    /* Region progress so far becomes permanent: registers back into g_cpu. */
    void commit() {
        for (int i = 0; i < 16; ++i) g_cpu.R[i] = cpu.R[i];
        g_cpu.cpsr = cpu.cpsr;
    }
    /* Whether an access may run inside the region: only EWRAM and IWRAM. */
    bool memory_range(u32 a, u32 width, bool is_write) const {
        (void)is_write;
        const u32 r = a >> 24;
        return (r == 2 || r == 3) && ((a + width - 1) >> 24) == r;
    }
};

/* The live copy that dispatch last entered a native RAM template on: its
   guest address and size, and its bytes in the bus's work RAM when the copy
   lies there in one piece (else null). Set by dispatch on the thread that
   dispatches, before it enters the template. */
struct RuntimeNativeRamCopy {
    u32 base;
    u32 size;
    const u8* live;
};
extern thread_local KV_VOCAB_CONSTINIT RuntimeNativeRamCopy g_runtime_native_ram_copy;

/* A view of the live guest code for one native RAM template activation:
   the guards and live immediates of the copy dispatch entered read its bytes
   in place; anything else asks the runtime. Both give the same answer. */
struct RuntimeNativeRamCodeView {
    RuntimeNativeRamCopy copy = g_runtime_native_ram_copy;

    /* The live bytes of [pc, pc + size), when they lie inside the copy. */
    const u8* at(u32 pc, u32 size) const {
        const u32 offset = pc - copy.base;
        return copy.live != nullptr && offset < copy.size && copy.size - offset >= size ? copy.live + offset
                                                                                        : nullptr;
    }
    static u32 word(const u8* p, u32 size) {
        u32 v = u32{p[0]} | u32{p[1]} << 8;
        if (size == 4) v |= u32{p[2]} << 16 | u32{p[3]} << 24;
        return v;
    }
    int matches(u32 pc, u32 opcode, u32 size) const { return matches(pc, opcode, size, 0xFFFFFFFFu); }
    int matches(u32 pc, u32 opcode, u32 size, u32 mask) const {
        if (size == 2 || size == 4) {
            if (const u8* p = at(pc, size)) return ((word(p, size) ^ opcode) & mask) == 0 ? 1 : 0;
        }
        return runtime_native_ram_instruction_matches_masked(pc, opcode, size, mask);
    }
    /* Whether the live bytes of [pc, pc + size) lie inside the copy and equal
       `bytes`: a straight run of the template checks all its instructions at
       once where it is entered. */
    bool same(u32 pc, const u8* bytes, u32 size) const {
        const u8* p = at(pc, size);
        return p != nullptr && std::memcmp(p, bytes, size) == 0;
    }
    /* Whether a store at `address` may have written the copy, through any
       mirror of its region: it writes at most the bytes from address - 3 to
       address + 3 (up to 4 from the address rounded down to its width). */
    bool store_hits(u32 address) const {
        const u32 fold = (copy.base >> 24) == 0x03 ? 0x7FFFu : 0x3FFFFu;
        return ((address ^ copy.base) >> 24) == 0 && ((address - copy.base + 3u) & fold) < copy.size + 6u;
    }
    u32 arm_immediate(u32 pc) const {
        const u8* p = at(pc, 4);
        if (p == nullptr) return runtime_native_arm_immediate(pc);
        const u32 imm8 = p[0];
        const u32 rotate = (p[1] & 0xFu) * 2;
        return rotate == 0 ? imm8 : (imm8 >> rotate) | (imm8 << (32 - rotate));
    }
};
#ifndef KORVANE_NATIVE_RAM_CODE_VIEWS
#define KORVANE_NATIVE_RAM_CODE_VIEWS 1
#endif
#endif /* __cplusplus && !GBA_COSIM */

#endif /* KORVANE_RUNTIME_ARM_VOCAB_H */
