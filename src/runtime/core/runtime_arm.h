// The flat runtime interface of translated guest code.
//
// Translated game functions, the translated BIOS, native RAM templates and
// run-time compiled overlays include this header and nothing else of the
// runtime. The names generated code is written in live in
// runtime_arm_vocab.h, which compiles as C too; this header adds the rest of
// the runtime's flat interface (C linkage, plain names) and its C++-only
// parts. The record layouts are an ABI and are checked below.
//
// Threads: all of this belongs to the thread that runs guest code. The debug
// server and the PC sampler read `g_cpu` and the rings without locks, so they
// can see a register file or a ring entry half-written; the counters they
// read are relaxed atomics.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/core/gba_memory.h"
#include "machine/core/gba_waitstates.h"
#include "machine/core/guest_clock.h"
#include "src/runtime/core/runtime_arm_vocab.h"
#include "src/platform/types.h"

namespace gba {
class BusWriteObserver;
class GbaBus;
class GbaPpu;
}  // namespace gba

// ---------------------------------------------------------------------------
// Layout of the records generated code shares with the runtime
// ---------------------------------------------------------------------------

static_assert(sizeof(ArmCpuState) == 180);
static_assert(offsetof(ArmCpuState, cpsr) == 64 && offsetof(ArmCpuState, bank_r13) == 68 &&
              offsetof(ArmCpuState, bank_r14) == 92 && offsetof(ArmCpuState, spsr) == 116 &&
              offsetof(ArmCpuState, usr_r8_12) == 140 && offsetof(ArmCpuState, fiq_r8_12) == 160);
static_assert(offsetof(DispatchEntry, thumb) == 4 && offsetof(DispatchEntry, resumable) == 5 &&
              offsetof(DispatchEntry, fn) == 8 && sizeof(DispatchEntry) == 16);
static_assert(sizeof(NativeRamEntry) == 16);

// ---------------------------------------------------------------------------
// Trace ring and logs
// ---------------------------------------------------------------------------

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

// The record a native region runs on (declared in runtime_arm_vocab.h).
struct RuntimeNativeRegion;

extern "C" {

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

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
extern thread_local KV_VOCAB_CONSTINIT u32 g_runtime_native_ram_base;
extern thread_local KV_VOCAB_CONSTINIT u32 g_runtime_tail_arg;

// Guest time (cycle accounting and device stepping).
// g_runtime_cycles, the master clock in CPU cycles: machine/core/guest_clock.h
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
// The step in progress: a slice (else one instruction), whether its first
// instruction has begun, whether it must end at its next safe point, and the
// clock value at which a slice ends.
extern bool g_session_slice;
extern bool g_session_instruction_started;
extern bool g_session_slice_stopped;
extern u64 g_session_slice_deadline;
// The host's private-memory grant: its owner, the clock value it runs to and
// the test of whether the owner holds a bus.
extern void* g_session_private_memory_owner;
extern u64 g_session_private_memory_deadline;
extern bool (*g_session_private_memory_owner_check)(void* owner, const gba::GbaBus& bus);
// 1 while native regions may be tried (outside session mode); emitted region
// code reads it before it tries to enter one.
extern int g_runtime_native_region_context;

// Guest address at which the yield check stops the guest; 0 = none. Written
// by the debug server's thread; overlays are given its address.
extern std::atomic<u32> g_runtime_break_pc;

// Memory access bookkeeping.
extern u64 g_idle_disturb_epoch;     // grows with every event an idle loop could see
// Grows with those of them a polling loop may see and still be idle: reads
// of DISPSTAT and VCOUNT, which change only at the picture's events, and
// device steps that reached no device's next event.
extern u64 g_idle_poll_disturbs;
// Grows with every halfword read of a timer counter (TMxCNT_L) with no read
// override, which notes the clock at the read and the register read.
extern u64 g_idle_timer_polls;
extern u64 g_idle_timer_read_cycles;
extern u32 g_idle_timer_read_addr;
extern u32 g_last_mmio_read_addr;
extern u32 g_last_mmio_read_width;
extern u32 g_last_mmio_read_pc;

// The built-in tables (generated).
extern const DispatchEntry kDispatchTable[];
extern const u32 kDispatchTableLen;
extern const DispatchEntry kBiosDispatchTable[];
extern const u32 kBiosDispatchTableLen;
// SHA-1 (40 lower-case hex digits) of the BIOS image kBiosDispatchTable was
// translated from; empty when no BIOS is translated.
extern const char kBiosDispatchTableSha1[];
// Lower-case hex SHA-1 of the cartridge image kDispatchTable was translated
// from; empty when the build carries no translated game.
extern const char kTranslatedRomSha1[];

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

void runtime_init(void* bus_handle);
void runtime_shutdown();
// runtime_current_pc: machine/core/guest_clock.h

// ---------------------------------------------------------------------------
// Native programs and dispatch
// ---------------------------------------------------------------------------

void runtime_dispatch_tail();
void runtime_dispatch_with_exchange_tail();
// Enters guest code from the host, as runtime_dispatch(target) does, and
// returns when the guest code returns to the host (a yield, a suspension, an
// exception return to this entry's caller, the interpreter bridge handing
// back). Every loop of the host that runs guest code enters it here: a
// transfer between translated functions made from too deep below this frame
// (half the present-in-place stack budget) is noted and made from here, the
// guest's state and cycles exactly as the transfer made in place leaves them.
void runtime_dispatch_from_host(u32 target);

// ---------------------------------------------------------------------------
// Call-return stack
// ---------------------------------------------------------------------------

u32 runtime_call_stack_depth();
u32 runtime_call_stack_floor();
const u32* runtime_call_stack_data();
void runtime_call_stack_restore(const u32* data, u32 count);

// ---------------------------------------------------------------------------
// Trace ring, fingerprints, IRQ and SWI logs
// ---------------------------------------------------------------------------

void runtime_trace_reset();
void runtime_trace_dump_recent(u32 n);
u32 runtime_trace_copy_recent(RuntimeTraceEntry* out, u32 n);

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

void runtime_swi_tail();  // comment from g_runtime_tail_arg
// Takes the undefined-instruction exception for the instruction before
// R15 (which holds the next one): Undefined mode, R14_und = R15, SPSR_und =
// the old CPSR, I set, T clear, R15 = 0x04, and its cycles. The caller runs
// on from the vector.
void runtime_enter_undefined();
// Takes an IRQ that returns to `ret` and runs the handler to its return.
void runtime_irq(u32 ret);
void runtime_restore_cpsr_from_spsr();
// The interpreter executed a return from mode 0x12 (IRQ) or 0x13 (SVC).
void runtime_note_interpreted_exception_return(u32 mode);

// ---------------------------------------------------------------------------
// Cycle accounting
// ---------------------------------------------------------------------------

// Gives the devices every pending cycle now.
void runtime_mmio_catch_up();
// Charges stolen DMA cycles and recomputes the event budget.
void runtime_resync_horizon();

// ---------------------------------------------------------------------------
// The attention word
// ---------------------------------------------------------------------------

// Every condition that takes the yield check or the tick off its common path,
// one bit each (kRuntimeAttention... below). The runtime refreshes it
// wherever one of them can change while guest code runs (the device step, an
// I/O write, the slow paths of the yield check and the tick, a SWI) and at
// every dispatch, so a condition set from outside between two runs (by the
// debug server's thread, a test or the runner) is seen by the next run at the
// latest; a break address set while the guest runs is seen at the next
// device step. Code that sets one directly and then calls a translated
// function without a dispatch refreshes the word itself.
extern u32 g_runtime_attention;
// Recomputes g_runtime_attention from the conditions themselves.
void runtime_attention_refresh();
// Recomputes the interrupt bit alone, after a write of CPSR (MSR, an
// exception return): a request held back by CPSR.I is not the tick's
// concern until CPSR.I clears.
void runtime_attention_note_cpsr();
// The bytes of the work-RAM code whose run-time compiled function runs, from
// the first address of its code to the end of the last (length 0: none runs).
// Set by the overlay service through runtime_set_ram_code_span, which also
// keeps kRuntimeAttentionRamCode in step; the straight runs of overlay code
// make no store into it in line.
struct RuntimeRamCodeSpan {
    u32 first;
    u32 length;
};
extern RuntimeRamCodeSpan g_runtime_ram_code_span;
void runtime_set_ram_code_span(u32 first, u32 length);

// The BIOS instructions translated code began, not latched yet: the last one
// and the last ARM one, each 0 for none, else kRuntimeBiosFetchPending | pc |
// 1 for Thumb. The bound bus latches them where the latch can be seen (a
// BIOS read, a save state).
extern u32 g_runtime_bios_fetch[2];

// The tick's slow path once the common path has counted the cycles and found
// the event budget spent.
void runtime_tick_settle(u32 cycles);

// ---------------------------------------------------------------------------
// Native regions
// ---------------------------------------------------------------------------

// Opens a region over the next `count` instructions at `pc`. This runtime
// never opens one: the answer is always 0, and region code takes its
// ordinary path.
int runtime_native_region_begin(RuntimeNativeRegion* region, u32 count, u32 pc, u32 thumb);
// Instructions of the open region so far: always 0.
u32 runtime_native_region_instruction_count();
// Settles a region opened against the bound bus at the current clock: its
// registers, wait table, disturbances and access context become the
// machine's, and its instructions are accounted. A region that does not match
// what was opened, or is settled twice, aborts the process.
void runtime_native_region_end(RuntimeNativeRegion* region);

}  // extern "C"

// ---------------------------------------------------------------------------
// The frame of every translated instruction, in line
// ---------------------------------------------------------------------------

inline constexpr u32 kRuntimeAttentionSession = 1u << 0;     // g_session_execution
inline constexpr u32 kRuntimeAttentionShadow = 1u << 1;      // g_runtime_shadow_tick
inline constexpr u32 kRuntimeAttentionUnbound = 1u << 2;     // no bus or no picture processor
inline constexpr u32 kRuntimeAttentionProbe = 1u << 3;       // cycle probe on or not read yet
inline constexpr u32 kRuntimeAttentionService = 1u << 4;     // host-service hook set
inline constexpr u32 kRuntimeAttentionIrq = 1u << 5;         // a request that wakes or enters (irq_wants_tick)
inline constexpr u32 kRuntimeAttentionDmaSteal = 1u << 6;    // stolen DMA cycles to charge
inline constexpr u32 kRuntimeAttentionForceHook = 1u << 8;   // force-interpretation hook set
inline constexpr u32 kRuntimeAttentionQuit = 1u << 9;        // g_frame_present_quit
inline constexpr u32 kRuntimeAttentionVBlank = 1u << 10;     // a VBlank since the last frame end
inline constexpr u32 kRuntimeAttentionWatchdog = 1u << 11;   // hang watchdog on or not read yet
inline constexpr u32 kRuntimeAttentionBreak = 1u << 12;      // a break address
inline constexpr u32 kRuntimeAttentionHalted = 1u << 13;     // the CPU is halted
// Only overlay code consults it: the pages of the work-RAM code whose
// run-time compiled function runs (g_runtime_ram_code_span) were written
// since its yield check last looked, which then asks at the next
// instruction whether the code was rewritten.
inline constexpr u32 kRuntimeAttentionRamCode = 1u << 14;

inline constexpr u32 kRuntimeAttentionTick = kRuntimeAttentionSession | kRuntimeAttentionShadow |
                                             kRuntimeAttentionUnbound | kRuntimeAttentionProbe |
                                             kRuntimeAttentionService | kRuntimeAttentionIrq |
                                             kRuntimeAttentionDmaSteal;
inline constexpr u32 kRuntimeAttentionYield = kRuntimeAttentionSession | kRuntimeAttentionForceHook |
                                              kRuntimeAttentionQuit | kRuntimeAttentionVBlank |
                                              kRuntimeAttentionWatchdog | kRuntimeAttentionBreak |
                                              kRuntimeAttentionHalted;

inline constexpr u32 kRuntimeBiosFetchPending = 0x80000000u;

// runtime_should_yield, in line: with no condition of the yield check in the
// attention word the answer is false, and nothing else happens.
inline bool runtime_yield_check() {
    return (g_runtime_attention & kRuntimeAttentionYield) != 0 && runtime_should_yield();
}

// The same for an instruction of the BIOS, which also notes the instruction
// begun for the BIOS latch (`fetch` as in g_runtime_bios_fetch).
inline bool runtime_yield_check_bios(u32 fetch) {
    g_runtime_bios_fetch[0] = fetch;
    if ((fetch & 1u) == 0) g_runtime_bios_fetch[1] = fetch;
    return runtime_yield_check();
}

// runtime_tick, in line: with no condition of the tick in the attention word,
// the cycles go on the clock, the pending count and the event budget, and
// only a spent budget leaves the line.
inline void runtime_tick_fast(u32 cycles) {
    if ((g_runtime_attention & kRuntimeAttentionTick) != 0) [[unlikely]] {
        runtime_tick(cycles);
        return;
    }
    g_runtime_cycles += cycles;
    g_pending_cycles += cycles;
    g_event_budget -= cycles;
    if (g_event_budget <= 0) [[unlikely]] runtime_tick_settle(cycles);
}

// Straight runs: a run of translated instructions that only work on registers
// and flags and on work RAM and the video memories (no branch, no call out)
// is also written as one block that skips the per-instruction frame. It may
// be entered only when every frame of the run would do nothing but count
// cycles: no condition of the yield check or the tick in the attention word
// and fingerprints off. Nothing in the run can change either (its loads and
// stores touch plain memory alone, in line, never a device) except a tick
// that spends the event budget: the block settles it as the tick would have
// and asks again.
extern "C" int g_runtime_straight_runs;  // test seam: 0 always takes the framed text
// Test seam: 0 sends every dispatch through the full resolve, also one that
// enters a native RAM template whose copy is trusted.
extern "C" int g_runtime_dispatch_ram_fast;

inline bool runtime_straight_run_open() {
    return (g_runtime_attention & (kRuntimeAttentionTick | kRuntimeAttentionYield)) == 0 &&
           g_runtime_insn_trace == 0 && g_runtime_straight_runs != 0;
}

// A group of a straight run's instructions with a known bound of their cycles
// runs without a budget test per instruction while more than the bound is
// left: the bound the group tests against, or one no budget exceeds while
// the test seam is 0.
inline int g_runtime_straight_run_groups = 1;  // test seam: 0 tests every instruction
inline i64 runtime_straight_run_group_bound(u32 bound) {
    return g_runtime_straight_run_groups != 0 ? static_cast<i64>(bound) : INT64_MAX;
}

// The cycles of a straight run so far, as its ticks would have counted them.
inline void runtime_straight_run_tick(u32 cycles) {
    g_runtime_cycles += cycles;
    g_pending_cycles += cycles;
    g_event_budget -= cycles;
}

// The tick of the straight run's instruction that spent the event budget,
// `cycles` of the run's `run` (the instruction's own included): as the
// instruction's own tick would have done it once the earlier ones had.
inline void runtime_straight_run_settle(u32 run, u32 cycles) {
    runtime_straight_run_tick(run);
    runtime_tick_settle(cycles);
}

// The bound bus's work RAM, video memories and access context, for the loads
// and stores of straight runs; every pointer null while no bus is bound (and
// then no straight run is taken: the attention word says unbound).
struct RuntimeWorkRam {
    u8* ewram;
    u8* iwram;
    u64* ram_writes;        // write counters by gba::ram_write_page
    gba::BusWriteObserver* const* observer;  // the bus's write observer
    u32* access_pc;         // the bus's access context
    bool* bios_readable;
    bool* access_thumb;
    u8* palette;            // palette RAM, VRAM and OAM
    u8* vram;
    u8* oam;
    const u8* io;           // the I/O registers, DISPCNT first
    // What a cartridge load depends on besides its address (runtime_run_context
    // reads them): the image and its size, a paging mapper, the EEPROM in
    // region 0xD, and the cartridge read overrides.
    const u8* const* rom;
    const u64* rom_size;
    const bool* rom_paged;
    const bool* eeprom;
    const void* const* rom_read16;
    const void* const* rom_read32;
};
extern RuntimeWorkRam g_runtime_work_ram;

// What a straight run reads once when it begins and again after each settle
// (the only point inside a run where any of it can change): wait states go
// through WAITCNT and the memory-control register, which the run's in-line
// transfers never reach, and the observer, trace switch and read override
// change only outside guest instructions. The work RAM pointers are read from
// g_runtime_work_ram where they are used: the bus binding never changes
// inside a run, and a copy in the run's locals only costs a reload per settle.
struct RuntimeRunContext {
    // runtime_run_in_ram's limits: 2 while a store (a load) in work RAM can
    // be made in line, 0 while it cannot (a write observer or the trace
    // ring; a read override); the same switch for palette RAM, VRAM and OAM
    // (runtime_run_in_video).
    u32 store_regions;
    u32 load_regions;
    bool prefetch;  // GamePak prefetch on
    bool trace;     // the trace ring records
    // A load from the cartridge is made in line from the image (rom) while
    // its region lies below 0x08 + rom_regions (6, or 5 while the EEPROM
    // answers in region 0xD; 0 with a paging mapper, a read override or no
    // image) and its offset from kRuntimeRunRomFirst below rom_length.
    u32 rom_regions;
    u32 rom_length;
    const u8* rom;
};

// The first cartridge offset a load in line reads: below it lie the GPIO
// port's registers (0xC4-0xC9), and a read anywhere in 0xC0-0xCB disturbs
// idle loops, as the bus call has it.
inline constexpr u32 kRuntimeRunRomFirst = 0xCCu;

// The cartridge fields of a run's context (rom_regions, rom_length) for the
// image `ram` names, `plain_reads` while no read override is installed; the
// overlays' context is filled by the same rule.
struct RuntimeRunRom {
    u32 regions;
    u32 length;
};
inline RuntimeRunRom runtime_run_rom(const RuntimeWorkRam& ram, bool plain_reads) {
    const bool rom = plain_reads && *ram.rom != nullptr && !*ram.rom_paged && *ram.rom_read16 == nullptr &&
                     *ram.rom_read32 == nullptr;
    // Whole words of the image only, at most the 32 MiB the cartridge
    // regions hold: an aligned access that starts below the end then ends
    // inside it.
    const u32 end = static_cast<u32>(std::min<u64>(*ram.rom_size, 0x2000000u)) & ~3u;
    return {rom ? (*ram.eeprom ? 5u : 6u) : 0u, end > kRuntimeRunRomFirst ? end - kRuntimeRunRomFirst : 0u};
}

inline RuntimeRunContext runtime_run_context() {
    const RuntimeWorkRam& ram = g_runtime_work_ram;
    const bool stores = *ram.observer == nullptr && g_runtime_trace_enabled == 0;
    const bool loads = g_runtime_bus_read_override == nullptr;
    const RuntimeRunRom rom = runtime_run_rom(ram, loads);
    return {stores ? 2u : 0u,
            loads ? 2u : 0u,
            g_runtime_waits.prefetch_enabled != 0,
            g_runtime_trace_enabled != 0,
            rom.regions,
            rom.length,
            *ram.rom};
}

// Whether a straight run's access at `address` stays in work RAM, or in
// palette RAM, VRAM or OAM, and can be made in line with every effect of the
// bus call it stands for (`regions`: the context's limit for a store or a
// load). Otherwise the run leaves for the framed text of the instruction,
// which calls the bus. A run tests work RAM first and the video memories only
// when that fails, so work RAM's accesses cost what they did.
inline bool runtime_run_in_ram(u32 address, u32 regions) { return ((address >> 24) - 0x02u) < regions; }
// The same for a load, which overlay code makes in line from running RAM
// code's own bytes too (only a store there leaves the run).
inline bool runtime_run_load_in_ram(u32 address, u32 regions) { return runtime_run_in_ram(address, regions); }
inline bool runtime_run_in_video(u32 address, u32 regions) { return regions != 0 && (address >> 24) - 0x05u < 3u; }

// Whether a straight run's load at `address` reads the cartridge image and
// can be made in line (the context's rom_regions and rom_length): the bus
// call reads the image and does nothing else there (no catch-up, no idle-loop
// disturbance, no trace), and the image never changes.
inline bool runtime_run_in_rom(u32 address, u32 regions, u32 length) {
    return (address >> 24) - 0x08u < regions && (address & 0x1FFFFFFu) - kRuntimeRunRomFirst < length;
}

// Whether all the words of a block transfer, `bytes` from its lowest
// address, lie in one work RAM region (runtime_run_in_ram's limits), where
// the run moves them in line one by one; a store's as runtime_run_in_ram.
inline bool runtime_run_block_load_in_ram(u32 address, u32 bytes, u32 regions) {
    return ((address >> 24) - 0x02u) < regions && ((address + bytes - 4u) >> 24) == (address >> 24);
}
inline bool runtime_run_block_in_ram(u32 address, u32 bytes, u32 regions) {
    return runtime_run_block_load_in_ram(address, bytes, regions);
}

// The byte behind a work RAM address of the run's context, mirrors folded.
inline u8* runtime_run_ram_byte_of(const RuntimeWorkRam& ram, u32 address) {
    return (address >> 24) == 0x02 ? ram.ewram + (address & 0x3FFFFu) : ram.iwram + (address & 0x7FFFu);
}

// bus_read_u8/16/32 and bus_write_u8/16/32 over work RAM, for an address
// runtime_run_in_ram admitted, with the same effects: a store counts the page
// write and the disturbance idle loops look for. The access context a load
// stores in the bus (the pc of its instruction, outside the BIOS as every
// instruction of a run is, and its Thumb state) is kept by the run in a local
// as `pc | thumb` (0: no load since the run began or last settled) and stored
// by runtime_run_access at each way out of the run and before each settle,
// the only points where anything reads it.
template <typename T>
inline u32 runtime_run_load_at(const RuntimeWorkRam& ram, u32 address) {
    address &= ~static_cast<u32>(sizeof(T) - 1);
    T v;
    std::memcpy(&v, runtime_run_ram_byte_of(ram, address), sizeof(T));
    return v;
}
template <typename T>
inline void runtime_run_store_to(const RuntimeWorkRam& ram, u32 address, T value) {
    std::memcpy(runtime_run_ram_byte_of(ram, address & ~static_cast<u32>(sizeof(T) - 1)), &value, sizeof(T));
    const u32 page = (address >> 24) == 0x03 ? 0x400u + ((address & 0x7FFFu) >> 8) : (address & 0x3FFFFu) >> 8;
    ++ram.ram_writes[page];
    ++g_idle_disturb_epoch;
}
inline u32 runtime_run_load_u8(const RuntimeWorkRam& ram, u32 address) { return runtime_run_load_at<u8>(ram, address); }
inline u32 runtime_run_load_u16(const RuntimeWorkRam& ram, u32 address) {
    return runtime_run_load_at<u16>(ram, address);
}
inline u32 runtime_run_load_u32(const RuntimeWorkRam& ram, u32 address) {
    return runtime_run_load_at<u32>(ram, address);
}
inline void runtime_run_store_u8(const RuntimeWorkRam& ram, u32 address, u8 value) {
    runtime_run_store_to<u8>(ram, address, value);
}
inline void runtime_run_store_u16(const RuntimeWorkRam& ram, u32 address, u16 value) {
    runtime_run_store_to<u16>(ram, address, value);
}
inline void runtime_run_store_u32(const RuntimeWorkRam& ram, u32 address, u32 value) {
    runtime_run_store_to<u32>(ram, address, value);
}

// The words of a block transfer, all in the region of its lowest address
// (runtime_run_block_in_ram admitted them): the region's memory, the mask of
// its offsets and its page counters, picked once for all of them. A block
// store counts each word's page write; the run counts the block's
// disturbances of idle loops in one step.
inline u8* runtime_run_block_memory(const RuntimeWorkRam& ram, u32 lowest) {
    return (lowest >> 24) == 0x02 ? ram.ewram : ram.iwram;
}
inline u32 runtime_run_block_mask(u32 lowest) { return (lowest >> 24) == 0x02 ? 0x3FFFFu : 0x7FFFu; }
inline u64* runtime_run_block_pages(const RuntimeWorkRam& ram, u32 lowest) {
    return ram.ram_writes + ((lowest >> 24) == 0x02 ? 0u : 0x400u);
}
inline u32 runtime_run_block_load_u32(const u8* memory, u32 mask, u32 address) {
    u32 v;
    std::memcpy(&v, memory + (address & mask & ~3u), sizeof v);
    return v;
}
inline void runtime_run_block_store_u32(u8* memory, u32 mask, u64* pages, u32 address, u32 value) {
    std::memcpy(memory + (address & mask & ~3u), &value, sizeof value);
    ++pages[(address & mask) >> 8];
}

// The byte behind an aligned palette, VRAM or OAM address, mirrors folded;
// null in the bitmap modes' VRAM hole. The mode is DISPCNT's low byte.
inline u8* runtime_run_video_byte_of(const RuntimeWorkRam& ram, u32 address) {
    switch (address >> 24) {
        case 0x05: return ram.palette + (address & 0x3FFu);
        case 0x06:
            if (gba::in_bitmap_vram_hole(address, ram.io[0])) return nullptr;
            return ram.vram + gba::resolve_offset(address, gba::Region::VRAM);
        default: return ram.oam + (address & 0x3FFu);
    }
}

// The same over palette RAM, VRAM and OAM, for an address
// runtime_run_in_video admitted: every access disturbs idle loops, as the
// bus call does. A byte store into palette RAM or the background engine's
// VRAM lands in both bytes of its halfword, sprite VRAM and OAM ignore it,
// and the bitmap modes' VRAM hole reads 0 and drops stores, as the bus has it
// (gba_bus.cpp).
template <typename T>
inline u32 runtime_run_video_load_at(const RuntimeWorkRam& ram, u32 address) {
    ++g_idle_disturb_epoch;
    const u8* p = runtime_run_video_byte_of(ram, address & ~static_cast<u32>(sizeof(T) - 1));
    if (p == nullptr) return 0;
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <typename T>
inline void runtime_run_video_store_to(const RuntimeWorkRam& ram, u32 address, T value) {
    ++g_idle_disturb_epoch;
    if constexpr (sizeof(T) == 1) {
        const u32 region = address >> 24;
        if (region == 0x07) return;
        if (region == 0x06 && gba::resolve_offset(address, gba::Region::VRAM) >= gba::background_vram_end(ram.io[0]))
            return;
        const u16 both = static_cast<u16>(value * 0x0101u);
        if (u8* p = runtime_run_video_byte_of(ram, address & ~1u)) std::memcpy(p, &both, sizeof both);
    } else {
        if (u8* p = runtime_run_video_byte_of(ram, address & ~static_cast<u32>(sizeof(T) - 1))) {
            std::memcpy(p, &value, sizeof(T));
        }
    }
}
inline u32 runtime_run_video_load_u8(const RuntimeWorkRam& ram, u32 address) {
    return runtime_run_video_load_at<u8>(ram, address);
}
inline u32 runtime_run_video_load_u16(const RuntimeWorkRam& ram, u32 address) {
    return runtime_run_video_load_at<u16>(ram, address);
}
inline u32 runtime_run_video_load_u32(const RuntimeWorkRam& ram, u32 address) {
    return runtime_run_video_load_at<u32>(ram, address);
}
inline void runtime_run_video_store_u8(const RuntimeWorkRam& ram, u32 address, u8 value) {
    runtime_run_video_store_to<u8>(ram, address, value);
}
inline void runtime_run_video_store_u16(const RuntimeWorkRam& ram, u32 address, u16 value) {
    runtime_run_video_store_to<u16>(ram, address, value);
}
inline void runtime_run_video_store_u32(const RuntimeWorkRam& ram, u32 address, u32 value) {
    runtime_run_video_store_to<u32>(ram, address, value);
}
// A straight run's load or store of an I/O register, made in the run when
// the bus call's catch-up to its cycle (`run` cycles of the run past the
// clock) would change nothing it reads or writes: 1 when made (a load's
// value in *value), 0 when nothing was done and the run leaves for the
// framed text (runtime_bus_bridge.cpp has the registers and the rule).
// `pc_thumb` is the loading instruction's pc | thumb, its access context.
extern "C" int runtime_run_io_load(u32 address, u32 width, u32 pc_thumb, u32 run, u32* value);
extern "C" int runtime_run_io_store(u32 address, u32 width, u32 value, u32 run);
// The registers those may make, as the run tests them first in line: DISPCNT
// up to BLDY and IE up to IME for a load, BG0CNT up to BLDY and IF for a
// store.
inline bool runtime_run_io_may_load(u32 address) {
    return (address - 0x04000000u < 0x56u) | (address - 0x04000200u < 0x0Cu);
}
inline bool runtime_run_io_may_store(u32 address) {
    return (address - 0x04000008u < 0x4Eu) | ((address & ~1u) == 0x04000202u);
}
// bus_read_u8/16/32 of the cartridge, for an address runtime_run_in_rom
// admitted: the image's bytes at the address aligned to the width, the
// mirrors of regions 0x8-0xD folded. The access context is the run's, as
// for work RAM.
template <typename T>
inline u32 runtime_run_rom_load_at(const u8* rom, u32 address) {
    T v;
    std::memcpy(&v, rom + ((address & 0x1FFFFFFu) & ~static_cast<u32>(sizeof(T) - 1)), sizeof(T));
    return v;
}
inline u32 runtime_run_rom_load_u8(const u8* rom, u32 address) { return runtime_run_rom_load_at<u8>(rom, address); }
inline u32 runtime_run_rom_load_u16(const u8* rom, u32 address) { return runtime_run_rom_load_at<u16>(rom, address); }
inline u32 runtime_run_rom_load_u32(const u8* rom, u32 address) { return runtime_run_rom_load_at<u32>(rom, address); }
// The access context of the run's last load, `pc_thumb` = pc | thumb (not 0).
inline void runtime_run_access(const RuntimeWorkRam& ram, u32 pc_thumb) {
    *ram.access_pc = pc_thumb & ~1u;
    *ram.bios_readable = false;
    *ram.access_thumb = (pc_thumb & 1u) != 0;
}

// runtime_prefetch_adjust with the run's prefetch switch.
inline u32 runtime_run_prefetch_adjust(bool prefetch, u32 cycles, u32 addr, u32 pc, u32 thumb) {
    if (!prefetch || pc < 0x08000000u || pc > 0x0DFFFFFFu || addr >= 0x08000000u) return 0;
    return static_cast<u32>(runtime_prefetch_stall_delta(static_cast<i32>(cycles), pc, thumb));
}

// runtime_mul_wait without its loop: the operand's significant bytes (all
// zero or, for the signed rule, all one above them), at least one, at most
// four, counted from its leading zeros.
inline u32 runtime_run_mul_wait(u32 operand, u32 is_signed, u32 base) {
    const u32 x = is_signed != 0 ? operand ^ static_cast<u32>(static_cast<i32>(operand) >> 31) : operand;
    return base + ((39u - static_cast<u32>(std::countl_zero(x | 0xFFu))) >> 3);
}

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
// Binds a loaded BIOS image, by its SHA-1 hex digest, to the translated BIOS,
// which runs only over the image it was translated from. Over another image
// the BIOS table is switched off, one line on stderr says so, and BIOS code
// runs from the image through the miss path. True while the table is in use
// (a build without a translated BIOS has none to use). runtime_init switches
// the table back on until the next bind.
bool runtime_bind_bios_image(const std::string& sha1_hex);
bool runtime_bios_table_active();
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
// The machine as a saved state shows it: outside a device step, the devices
// are first brought to the clock, and the event budget is the one a budget
// that waits for every device event would have (the five values as captured
// otherwise), so that a state does not depend on where the settles fell.
void runtime_capture_state_timing(RuntimeTimingContext& out);
// Only the five values.
void runtime_restore_timing_values(const RuntimeTimingContext& in);
// The five values, and forgets what was learned about the old timeline.
void runtime_restore_timing_context(const RuntimeTimingContext& in);

// ---- Session execution ----
//
// A session host advances the guest in bounded steps and settles device time
// itself. Nothing in this program installs one; without it session mode
// stays off and none of this is called.

// Turns session mode on or off; clears the step and the private-memory grant.
void runtime_session_execution(bool on);
// The next step runs exactly one instruction.
void runtime_session_begin_instruction();
// The next step is a slice that ends at the first safe instruction at or
// after `deadline` (g_runtime_cycles), or right after an unsafe first one.
void runtime_session_begin_slice(u64 deadline);
// RAM code reached at pc: after the step's first instruction has begun,
// stores pc in R[15] and throws RuntimeDispatchYield; before, the step
// becomes a single instruction. Outside session mode nothing.
void runtime_session_ram_dispatch_boundary(u32 pc);
void runtime_session_private_memory_owner(void* owner, u64 deadline,
                                          bool (*owner_check)(void* owner, const gba::GbaBus& bus));
// Opens a private-memory region of n instructions (1..65536) when the grant,
// the machine and every runtime switch allow it; false records nothing.
bool runtime_session_private_memory_begin(RuntimeNativeRegion& region, u32 n);
// Settles a region opened by runtime_session_private_memory_begin that ran
// its whole budget; anything else aborts the process.
void runtime_session_private_memory_end(RuntimeNativeRegion& region);
// Steps the bound devices by n cycles (nothing when none is bound).
void runtime_session_tick_devices(u32 cycles);
// Steps the devices of a machine the host keeps apart, on its own clock
// `context`, with R[15] at pc meanwhile. Refused (false, nothing changed)
// outside session mode, for 0 cycles, for n at or past the picture
// processor's next event, with a write observer or ROM read override, or
// with shadow ticking on.
bool runtime_session_tick_owned_devices(gba::GbaBus& bus, gba::GbaPpu& ppu, RuntimeTimingContext& context, u32 pc,
                                        u32 cycles);

// Whether the instruction at cpu.R[15] may run inside a multiplayer slice:
// register, flag, branch, multiply and status operations, and memory
// accesses only to work RAM, palette, VRAM, OAM or (loads) the cartridge ROM
// past its first 256 bytes. Reads guest memory without side effects.
bool multiplayer_slice_safe(const gba::GbaBus& bus, const ArmCpuState& cpu);

namespace runtime_arm {
extern void* g_bus_handle;
}  // namespace runtime_arm

}  // namespace korvane
