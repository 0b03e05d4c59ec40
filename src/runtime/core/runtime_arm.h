// The flat runtime interface of translated guest code.
//
// Translated game functions, the translated BIOS, native RAM templates and
// run-time compiled overlays include this header and nothing else of the
// runtime. Everything here has C linkage and a plain name; the record layouts
// are an ABI between generated code and the runtime and are checked below.
//
// Threads: all of this belongs to the thread that runs guest code. The debug
// server and the PC sampler read `g_cpu` and the rings without locks, so they
// can see a register file or a ring entry half-written; the counters they
// read are relaxed atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "machine/core/gba_waitstates.h"
#include "src/platform/types.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

// ---------------------------------------------------------------------------
// Guest register file
// ---------------------------------------------------------------------------

struct ArmCpuState {
    u32 R[16];         // current mode; R[15] = address of the executing instruction
    u32 cpsr;          // N31 Z30 C29 V28 I7 F6 T5 mode4..0
    u32 bank_r13[6];   // by bank index, while that mode is not current
    u32 bank_r14[6];
    u32 spsr[6];       // [0] belongs to no mode
    u32 usr_r8_12[5];  // R8..R12 of the non-FIQ modes while FIQ is current
    u32 fiq_r8_12[5];  // FIQ's R8..R12 while another mode is current
};
static_assert(sizeof(ArmCpuState) == 180);
static_assert(offsetof(ArmCpuState, cpsr) == 64 && offsetof(ArmCpuState, bank_r13) == 68 &&
              offsetof(ArmCpuState, bank_r14) == 92 && offsetof(ArmCpuState, spsr) == 116 &&
              offsetof(ArmCpuState, usr_r8_12) == 140 && offsetof(ArmCpuState, fiq_r8_12) == 160);

inline constexpr u32 CPSR_N_BIT = 1u << 31;
inline constexpr u32 CPSR_Z_BIT = 1u << 30;
inline constexpr u32 CPSR_C_BIT = 1u << 29;
inline constexpr u32 CPSR_V_BIT = 1u << 28;
inline constexpr u32 CPSR_I_BIT = 1u << 7;
inline constexpr u32 CPSR_F_BIT = 1u << 6;
inline constexpr u32 CPSR_T_BIT = 1u << 5;
inline constexpr u32 CPSR_MODE_MASK = 0x1Fu;

inline constexpr u32 ARM_MODE_USR = 0x10;
inline constexpr u32 ARM_MODE_FIQ = 0x11;
inline constexpr u32 ARM_MODE_IRQ = 0x12;
inline constexpr u32 ARM_MODE_SVC = 0x13;
inline constexpr u32 ARM_MODE_ABT = 0x17;
inline constexpr u32 ARM_MODE_UND = 0x1B;
inline constexpr u32 ARM_MODE_SYS = 0x1F;

// Bank index of a mode value: FIQ 1, IRQ 2, SVC 3, ABT 4, UND 5, everything
// else (User, System, invalid) 0.
constexpr u32 arm_bank_index(u32 mode) {
    constexpr u8 kBanks[11] = {1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5};
    return (mode >= 0x11 && mode <= 0x1B) ? kBanks[mode - 0x11] : 0;
}

// ---------------------------------------------------------------------------
// Dispatch tables and native programs
// ---------------------------------------------------------------------------

using RuntimeGuestFn = void (*)();

struct DispatchEntry {
    u32 pc;          // bit 0 clear
    u8 thumb;        // 1 Thumb, 0 ARM
    u8 resumable;    // 0 = function entry, 1 = inside the function
    u16 zero;
    RuntimeGuestFn fn;
};
static_assert(offsetof(DispatchEntry, thumb) == 4 && offsetof(DispatchEntry, resumable) == 5 &&
              offsetof(DispatchEntry, fn) == 8 && sizeof(DispatchEntry) == 16);

struct NativeRamTemplate {
    const u8* bytes;    // the guest code, `size` bytes
    u32 size;
    u8 thumb;
    RuntimeGuestFn ram_fn;  // live copy in EWRAM/IWRAM
    RuntimeGuestFn rom_fn;  // live copy in cartridge space, or null
    const u8* mask;     // per-byte compare mask, or null for exact
};

struct NativeRamEntry {
    u64 key;             // instruction * 2 + thumb (ARM live immediate: (w & 0xFFFFF000) * 2)
    u32 template_index;
    u32 offset;          // of the indexed instruction inside the template
};
static_assert(sizeof(NativeRamEntry) == 16);

struct NativeProgram {
    const DispatchEntry* table;  // null in the built-in record (kDispatchTable)
    u32 table_count;
    const NativeRamTemplate* templates;
    u32 template_count;
    const NativeRamEntry* entries;
    u32 entry_count;
};

// ---------------------------------------------------------------------------
// Trace ring and logs
// ---------------------------------------------------------------------------

inline constexpr u32 RUNTIME_TRACE_DISPATCH = 1;
inline constexpr u32 RUNTIME_TRACE_EXCHANGE = 2;
inline constexpr u32 RUNTIME_TRACE_SWI = 3;
inline constexpr u32 RUNTIME_TRACE_MEM_WRITE = 4;
inline constexpr u32 RUNTIME_TRACE_BRANCH = 5;
inline constexpr u32 RUNTIME_TRACE_IRQ = 6;
inline constexpr u32 RUNTIME_TRACE_CALL = 7;
inline constexpr u32 RUNTIME_TRACE_MEM_READ = 8;
inline constexpr u32 RUNTIME_TRACE_CODE_MISMATCH = 9;

struct RuntimeTraceEntry {
    u32 seq;
    u64 cycles;
    u32 kind;
    u32 pc;
    u32 cpsr;
    u32 addr;
    u32 value;
    u32 aux;
    u32 r0, r1, r2, r3, r4, r5, r12, sp, lr;
};
static_assert(offsetof(RuntimeTraceEntry, cycles) == 8 && offsetof(RuntimeTraceEntry, kind) == 16);

// One instruction fingerprint; the same 80 bytes in memory and in a "GFP1" file.
struct RuntimeFingerprint {
    u64 cycles;
    u32 pc;
    u32 cpsr;
    u32 r[16];
};
static_assert(sizeof(RuntimeFingerprint) == 80);

struct RuntimeIrqLogEntry {
    u64 cycles;
    u32 src;        // IE AND IF
    u32 ret;        // return pc given to runtime_irq
    u32 cpsr;       // before the IRQ
    u32 from_halt;
};
static_assert(sizeof(RuntimeIrqLogEntry) == 24);

struct RuntimeSwiLogEntry {
    u64 cycles;
    u32 imm;        // SWI comment
    u32 ret;        // return pc
    u32 r0, r1, r2;
    u32 lr;         // R14 before the SWI
    u32 iwflags;    // the word at 0x03007FF8
};
static_assert(sizeof(RuntimeSwiLogEntry) == 40);

// One pending SWI continuation of the SWI ledger.
struct RuntimeSwiContinuation {
    u32 continuation;  // where execution continues after the SWI (LR_svc)
    u32 swi_pc;        // the SWI instruction itself
};

// Thrown to unwind translated frames when dispatch is suspended without the
// return-yield flag; the code that started the slice catches it.
struct RuntimeDispatchYield {};

// The multiplayer execution context (declared in runtime_arm_context.h).
struct RuntimeArmContext;

extern "C" {

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern ArmCpuState g_cpu;
extern u32 g_runtime_resume_pc;
extern void (*g_runtime_fn_entry_hook)(u32 entry_pc);
extern int g_runtime_insn_trace;
extern int g_runtime_trace_enabled;
extern bool (*g_bios_hle_hook)(u32 swi_number);
extern int (*g_runtime_force_interp_hook)(u32 pc, int thumb);
extern int g_runtime_force_interp_step_active;
extern u32 g_runtime_observed_pcs[4];
extern u32 g_runtime_observed_pc_count;
extern void (*g_runtime_dispatch_observer)(u32 pc, int thumb);
extern const u8* (*g_runtime_ram_code_view)(u32 addr, u32 len);
extern int (*g_runtime_ram_dispatch_hook)(u32 pc, int thumb);
extern void* g_runtime_bus_read_override;
extern void* g_runtime_thumb_alu_imm_override;
extern u32 g_irq_nest_depth;
extern u32 g_irq_iret_depth;
extern std::atomic<u64> g_runtime_irq_max_depth;
extern std::atomic<u64> g_runtime_irq_entries;
extern u32 g_runtime_irq_from_halt;
extern std::atomic<u64> g_runtime_call_return_evictions;
extern thread_local u32 g_runtime_native_ram_base;
extern thread_local u32 g_runtime_tail_arg;

// Wait states of every guest access; the bound bus keeps it up to date and
// translated code reads it inline.
extern RuntimeWaitTable g_runtime_waits;

// Guest time (cycle accounting and device stepping).
extern u64 g_runtime_cycles;               // master clock, CPU cycles
extern u64 g_pending_cycles;               // on the clock, not yet given to the devices
extern i64 g_event_budget;                 // cycles left before the devices must step
extern bool g_in_device_tick;              // the device step is running
extern u64 g_runtime_vblank_starts;        // VBlank starts seen by the device step
extern u64 g_runtime_yielded_vblank_start; // VBlank count of the last frame-end yield
extern u64 g_runtime_state_epoch;          // bumped when guest state is replaced from outside
extern int g_runtime_shadow_tick;          // non-zero: ticks only count into the shadow clock
extern u64 g_runtime_shadow_cycles;
extern u32 g_service_tick_divider;         // instructions counted for the host-service cadence
extern const char* g_tick_ctx;             // caller label of the cycle probe ("gen", ...)
extern bool g_phase_prof;                  // scanline profiler on
extern u64 g_prof_scanline_count;
extern u64 g_prof_scanline_ns;

// Session execution mode: devices are stepped by the session API itself.
extern bool g_session_execution;

// Guest address at which the yield check stops the guest; 0 = none. Written
// by the debug server's thread; overlays are given its address.
extern std::atomic<u32> g_runtime_break_pc;

// Memory access bookkeeping.
extern u64 g_idle_disturb_epoch;     // grows with every event an idle loop could see
extern u32 g_last_mmio_read_addr;
extern u32 g_last_mmio_read_width;
extern u32 g_last_mmio_read_pc;

// The built-in tables (generated).
extern const DispatchEntry kDispatchTable[];
extern const u32 kDispatchTableLen;
extern const DispatchEntry kBiosDispatchTable[];
extern const u32 kBiosDispatchTableLen;

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

void runtime_init(void* bus_handle);
void runtime_shutdown();
u32 runtime_current_pc();

// ---------------------------------------------------------------------------
// Native programs and dispatch
// ---------------------------------------------------------------------------

void runtime_register_native_ram_templates(const NativeRamTemplate* templates, u32 template_count,
                                           const NativeRamEntry* entries, u32 entry_count);
void runtime_select_native_program(const NativeProgram* program);

void runtime_dispatch(u32 target);
void runtime_dispatch_with_exchange(u32 target);
void runtime_dispatch_tail();
void runtime_dispatch_with_exchange_tail();
int runtime_has_static_entry(u32 pc, int thumb);
int runtime_native_ram_instruction_matches(u32 addr, u32 expected, u32 width);
int runtime_native_ram_instruction_matches_masked(u32 addr, u32 expected, u32 width, u32 mask);
u32 runtime_native_arm_immediate(u32 addr);

// ---------------------------------------------------------------------------
// Call-return stack
// ---------------------------------------------------------------------------

void runtime_call_push_return(u32 return_pc);
int runtime_call_should_return(u32 target);
void runtime_call_cancel_return(u32 return_pc);
u32 runtime_call_stack_depth();
u32 runtime_call_stack_floor();
const u32* runtime_call_stack_data();
void runtime_call_stack_restore(const u32* data, u32 count);

// ---------------------------------------------------------------------------
// Conditions, shifter, flags and status registers
// ---------------------------------------------------------------------------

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
u32 runtime_mrs_cpsr();
u32 runtime_mrs_spsr();
void runtime_msr_cpsr(u32 value, u32 fields);
void runtime_msr_spsr(u32 value, u32 fields);
u32 runtime_read_user_reg(u32 n);
void runtime_write_user_reg(u32 n, u32 value);

// ---------------------------------------------------------------------------
// Trace ring, fingerprints, IRQ and SWI logs
// ---------------------------------------------------------------------------

void runtime_trace_event(u32 kind, u32 pc, u32 addr, u32 value, u32 aux);
void runtime_trace_reset();
void runtime_trace_dump_recent(u32 n);
u32 runtime_trace_copy_recent(RuntimeTraceEntry* out, u32 n);

void runtime_insn_fp();
void runtime_fp_reset();
u32 runtime_fp_count();
u32 runtime_fp_save_file(const char* path);
u32 runtime_fp_save_tail_csv(const char* path, u32 n);
u32 runtime_fp_query_pc(u32 pc, u32 max, u64* out);

void runtime_irq_log_record(u32 src, u32 ret, u32 cpsr);
u32 runtime_irq_log_count();
u32 runtime_irq_log_copy_recent(RuntimeIrqLogEntry* out, u32 n);
u32 runtime_irq_log_save_file(const char* path);
void runtime_swi_log_record(u32 imm, u32 ret, u32 r0, u32 r1, u32 r2, u32 lr, u32 iwflags);
u32 runtime_swi_log_count();
u32 runtime_swi_log_save_file(const char* path);

// ---------------------------------------------------------------------------
// Exceptions: SWI, IRQ and exception return
// ---------------------------------------------------------------------------

// Takes a SWI; R[15] already holds the address after the SWI instruction.
// comment: the 8-bit immediate (Thumb) or the 24-bit comment field (ARM).
void runtime_swi(u32 comment);
void runtime_swi_tail();  // comment from g_runtime_tail_arg
// Takes an IRQ that returns to `ret` and runs the handler to its return.
void runtime_irq(u32 ret);
// SUBS pc, lr / MOVS pc, lr / LDM ^ with pc: returns to pc, CPSR from SPSR.
void runtime_exception_return(u32 pc);
// Pipeline refill cycles of an exception return to pc.
u32 runtime_exception_return_refill(u32 pc);
void runtime_restore_cpsr_from_spsr();
// The interpreter executed a return from mode 0x12 (IRQ) or 0x13 (SVC).
void runtime_note_interpreted_exception_return(u32 mode);

// ---------------------------------------------------------------------------
// Guest memory access (addresses are aligned down to the width)
// ---------------------------------------------------------------------------

u32 bus_read_u8(u32 address);
u32 bus_read_u16(u32 address);
u32 bus_read_u32(u32 address);
void bus_write_u8(u32 address, u8 value);
void bus_write_u16(u32 address, u16 value);
void bus_write_u32(u32 address, u32 value);
u32 runtime_mem_cycles(u32 address, u32 width, u32 sequential);
i32 runtime_prefetch_stall_delta(i32 cycles, u32 pc, u32 thumb);
u32 runtime_mul_cycles(u32 operand, u32 is_signed, u32 base);

// ---------------------------------------------------------------------------
// Cycle accounting and yield (frame of every translated instruction)
// ---------------------------------------------------------------------------

void runtime_tick(u32 cycles);
// True when the translated function must return now: a new VBlank outside
// interrupt handlers in User or System mode (unless the frame-present hook
// presented it in place), or in any mode once the frame limit is reached or
// two VBlanks have passed since the last frame end; a quit, a requested or
// forced unwind, the break address, or a halted CPU.
bool runtime_should_yield();
// Called after every taken backward branch (already ticked), with its target.
void runtime_idle_backedge(u32 site);
// Gives the devices every pending cycle now.
void runtime_mmio_catch_up();
// Charges stolen DMA cycles and recomputes the event budget.
void runtime_resync_horizon();

}  // extern "C"

// ---------------------------------------------------------------------------
// Session runner hooks (empty = none)
// ---------------------------------------------------------------------------

extern std::function<bool()> g_frame_present_hook;  // true = quit
extern std::function<void()> g_frame_start_hook;    // wrap to line 0
extern std::function<void()> g_vblank_input_hook;   // line 160
extern std::function<void()> g_host_service_hook;   // while the guest spins
extern bool g_frame_present_quit;
extern bool g_frame_present_unwind;
extern bool g_in_frame_present_hook;   // the frame-present hook is running
extern void* g_present_stack_base;     // where present-in-place measures host stack from

// Present-in-place: only inside the frame-present hook, makes the yield check
// that called it unwind the translated call chain.
void runtime_request_present_unwind();
// Marks the caller's host stack position as the base of the stack budget.
void runtime_mark_present_stack_base();
// Call-return depth at which a frame presented in place still unwinds.
u32 present_in_place_call_depth_limit();
// Host stack (bytes below the marked base) at which it unwinds: the configured
// budget, clamped to the stack the marking thread has left below the base.
u64 present_in_place_stack_budget();
// Host stack in use below the marked base (0 without a base).
u64 present_in_place_stack_used();

// Also clears g_frame_present_quit and g_frame_present_unwind.
void runtime_set_frame_present_hook(std::function<bool()> hook);
void runtime_set_frame_start_hook(std::function<void()> hook);
void runtime_set_vblank_input_hook(std::function<void()> hook);
void runtime_set_host_service_hook(std::function<void()> hook);

// A bounded run ends at the start of VBlank of picture-processor frame
// `frame` (its frame counter). From there the yield check stops the guest in
// any mode; runtime_clear_frame_limit removes the limit.
void runtime_set_frame_limit(u64 frame);
void runtime_clear_frame_limit();
// True once the bound picture processor has reached the limit.
bool runtime_frame_limit_reached();

// The bound machine (not owned); null when none.
extern gba::GbaBus* g_active_bus;
extern gba::GbaPpu* g_active_ppu;

// ---------------------------------------------------------------------------
// Inline accessors of translated code
// ---------------------------------------------------------------------------

inline u32 cpsr_n() { return g_cpu.cpsr >> 31; }
inline u32 cpsr_z() { return (g_cpu.cpsr >> 30) & 1u; }
inline u32 cpsr_c() { return (g_cpu.cpsr >> 29) & 1u; }
inline u32 cpsr_v() { return (g_cpu.cpsr >> 28) & 1u; }
inline int runtime_trace_enabled() { return g_runtime_trace_enabled; }

// Tail forms of control transfer: the plain call followed by a return.
#define KORVANE_TAIL_DISPATCH(x) \
    do { runtime_dispatch(x); return; } while (0)
#define KORVANE_TAIL_DISPATCH_WITH_EXCHANGE(x) \
    do { runtime_dispatch_with_exchange(x); return; } while (0)
#define KORVANE_TAIL_CALL(fn) \
    do { fn(); return; } while (0)
#define KORVANE_TAIL_SWI(comment) \
    do { runtime_swi(comment); return; } while (0)

// ---------------------------------------------------------------------------
// Suspension and the multiplayer context
// ---------------------------------------------------------------------------

namespace korvane {

// Suspends dispatch at g_cpu.R[15] (returns true); throws RuntimeDispatchYield
// instead when the return-yield flag is clear.
bool runtime_suspend_dispatch();
// While suspended, also puts the suspended pc into g_cpu.R[15].
bool runtime_dispatch_suspended();
void runtime_set_return_yield(bool on);
void runtime_set_resumable_context(RuntimeArmContext* context);
bool runtime_has_resumable_context();

void runtime_capture_swi_context(std::vector<RuntimeSwiContinuation>& out);
// More than 64 entries throws std::invalid_argument.
void runtime_restore_swi_context(const std::vector<RuntimeSwiContinuation>& in);
void runtime_capture_arm_context(RuntimeArmContext& out);
// Checks first (std::invalid_argument, nothing changed), then restores.
void runtime_restore_arm_context(const RuntimeArmContext& in);

// ---- Binding the machine ----

// Host services may run from inside guest execution (no session execution,
// no shadow tick).
bool native_service_window_allowed();

// Binds the bus (wait table, RAM code view); null unbinds and resets the table.
void set_active_bus(gba::GbaBus* bus);
void set_active_ppu(gba::GbaPpu* ppu);
gba::GbaBus* active_bus();
gba::GbaPpu* active_ppu();
// Stores the access context (PC, BIOS-readable, Thumb) into the bound bus.
void sync_bios_access();
bool should_trace_unmapped_read(u32 address);
void trace_unmapped_read(u32 address, u32 value, u32 width);

// ---- Saved clock state ----

struct RuntimeTimingContext {
    u64 cycles;
    u64 vblank_starts;
    u64 yielded_vblank_start;
    u64 pending_cycles;
    i64 event_budget;
};

void runtime_capture_timing_context(RuntimeTimingContext& out);
// Only the five values.
void runtime_restore_timing_values(const RuntimeTimingContext& in);
// The five values, and forgets what was learned about the old timeline.
void runtime_restore_timing_context(const RuntimeTimingContext& in);

namespace runtime_arm {
extern void* g_bus_handle;
}  // namespace runtime_arm

}  // namespace korvane
