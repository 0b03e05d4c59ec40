#include "src/runtime/overlay/overlay_callbacks_fill.h"

#include <atomic>
#include <cstddef>

#include "src/armv4t/miss/interp_bridge.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/prefetched_pair.h"
#include "src/runtime/core/mod_function_hooks.h"
#include "src/runtime/overlay/overlay_service.h"

// The break address is an atomic in the runtime and a plain u32 to overlays,
// which only ever read it.
static_assert(sizeof(std::atomic<u32>) == sizeof(u32) && std::atomic<u32>::is_always_lock_free);

// The header's copies of the attention masks, and its view of the work RAM
// record, are the runtime's own.
static_assert(GBA_OVERLAY_ATTENTION_TICK == kRuntimeAttentionTick);
static_assert(GBA_OVERLAY_ATTENTION_YIELD == (kRuntimeAttentionYield | kRuntimeAttentionRamCode));
static_assert(sizeof(GbaOverlayRamSpan) == sizeof(RuntimeRamCodeSpan) &&
              offsetof(GbaOverlayRamSpan, first) == offsetof(RuntimeRamCodeSpan, first) &&
              offsetof(GbaOverlayRamSpan, length) == offsetof(RuntimeRamCodeSpan, length));
static_assert(sizeof(GbaOverlayWorkRam) == sizeof(RuntimeWorkRam) &&
              offsetof(GbaOverlayWorkRam, ewram) == offsetof(RuntimeWorkRam, ewram) &&
              offsetof(GbaOverlayWorkRam, iwram) == offsetof(RuntimeWorkRam, iwram) &&
              offsetof(GbaOverlayWorkRam, ram_writes) == offsetof(RuntimeWorkRam, ram_writes) &&
              offsetof(GbaOverlayWorkRam, observer) == offsetof(RuntimeWorkRam, observer) &&
              offsetof(GbaOverlayWorkRam, access_pc) == offsetof(RuntimeWorkRam, access_pc) &&
              offsetof(GbaOverlayWorkRam, bios_readable) == offsetof(RuntimeWorkRam, bios_readable) &&
              offsetof(GbaOverlayWorkRam, access_thumb) == offsetof(RuntimeWorkRam, access_thumb) &&
              offsetof(GbaOverlayWorkRam, palette) == offsetof(RuntimeWorkRam, palette) &&
              offsetof(GbaOverlayWorkRam, vram) == offsetof(RuntimeWorkRam, vram) &&
              offsetof(GbaOverlayWorkRam, oam) == offsetof(RuntimeWorkRam, oam) &&
              offsetof(GbaOverlayWorkRam, io) == offsetof(RuntimeWorkRam, io) &&
              offsetof(GbaOverlayWorkRam, rom) == offsetof(RuntimeWorkRam, rom) &&
              offsetof(GbaOverlayWorkRam, rom_size) == offsetof(RuntimeWorkRam, rom_size) &&
              offsetof(GbaOverlayWorkRam, rom_paged) == offsetof(RuntimeWorkRam, rom_paged) &&
              offsetof(GbaOverlayWorkRam, eeprom) == offsetof(RuntimeWorkRam, eeprom) &&
              offsetof(GbaOverlayWorkRam, rom_read16) == offsetof(RuntimeWorkRam, rom_read16) &&
              offsetof(GbaOverlayWorkRam, rom_read32) == offsetof(RuntimeWorkRam, rom_read32));

// Overlay code asks these at every instruction: they take the common paths
// translated code takes in line. The yield check of a BIOS instruction asks
// the whole check, which latches the BIOS prefetch (overlays do not note
// their fetches as translated BIOS code does).
//
// While a RAM overlay runs, its code rewritten since it was entered stops it
// there as a yield does, and the next instruction runs from the bytes that
// are there now. A store that rewrote the two instructions fetched after it
// left them held (see ovl_store_of_ram_code): they run through the
// interpreter as the CPU fetched them; a store that left the bytes as they
// were holds nothing from here on.
namespace {

// Where the overlay service keeps the RAM overlay running now, fixed for the
// process.
korvane::RamRun* const* const kRunningRamCode = &korvane::overlay_service().ram_run;

[[gnu::noinline]] int ovl_whole_yield_check() { return runtime_should_yield() ? 1 : 0; }

// The running RAM code is no longer suspected of a rewrite (a word with
// every bit set stays so).
inline void ovl_ram_code_cleared() {
    if (g_runtime_attention != ~0u) g_runtime_attention &= ~kRuntimeAttentionRamCode;
}

// The counters of the running RAM code's pages moved.
[[gnu::noinline]] int ovl_ram_code_written(korvane::RamRun& run) {
    if (korvane::ram_run_rewritten(run)) return 1;
    ovl_ram_code_cleared();
    if (korvane::prefetched_pair_armed()) korvane::prefetched_pair_drop();
    if (g_cpu.R[15] <= 0x3FFF) return ovl_whole_yield_check();
    return runtime_yield_check() ? 1 : 0;
}

}  // namespace

// Only tail calls leave the common path, which then keeps no frame.
extern "C" int ovl_should_yield(void) {
    if (korvane::RamRun* run = *kRunningRamCode) [[unlikely]] {
        if (korvane::ram_run_pages_moved(*run)) [[unlikely]] return ovl_ram_code_written(*run);
        ovl_ram_code_cleared();
    }
    if (g_cpu.R[15] <= 0x3FFF) [[unlikely]] return ovl_whole_yield_check();
    if ((g_runtime_attention & kRuntimeAttentionYield) != 0) [[unlikely]] return ovl_whole_yield_check();
    return 0;
}

// What may write the running RAM code while its function runs: its own
// framed stores, and the calls that step devices (DMA) or run other code
// (interrupt handlers, callees, the BIOS). After each, moved page counters
// make the word ask the yield check above at the next instruction; the
// straight runs make no store into the running code's span in line
// (g_runtime_ram_code_span), and one that settles goes on in the framed text
// when the word asks.
namespace {
inline void ovl_watch_ram_code() {
    if (korvane::RamRun* run = *kRunningRamCode) [[unlikely]] {
        if (korvane::ram_run_pages_moved(*run)) g_runtime_attention |= kRuntimeAttentionRamCode;
    }
}
}  // namespace

// A runtime call made from overlay code, the watch after it.
template <auto Call, typename... Args>
void ovl_watched(Args... args) {
    Call(args...);
    ovl_watch_ram_code();
}

// Overlay stores. One made by RAM code (R15 holds the address of the storing
// instruction) that writes into the two instructions the CPU fetched after
// it holds them first, as the interpreter's stores do.
static inline void ovl_store_of_ram_code(u32 address, u32 width) {
    const u32 pc = g_cpu.R[15];
    if ((pc >> 24) != 0x02 && (pc >> 24) != 0x03) [[likely]] return;
    const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    if (korvane::prefetched_pair_touched(pc, thumb, address, width)) [[unlikely]] {
        korvane::prefetched_pair_store(pc, thumb, address, width);
    }
}
// A framed store of overlay code, the watch after it.
template <typename T, void (*Write)(u32, T)>
void ovl_store(u32 address, T value) {
    ovl_store_of_ram_code(address, sizeof(T));
    Write(address, value);
    ovl_watch_ram_code();
}

void ovl_run_context_fill(const GbaOverlayRuntime* record, GbaOverlayRunContext* c) {
    const GbaOverlayLinks& links = record->links;
    const GbaOverlayWorkRam& ram = *links.work_ram;
    const bool plain_reads = *links.bus_read_override == nullptr;
    const bool traced = *record->table.trace_enabled != 0;
    // The record's view of work RAM is the runtime's (asserted above).
    const RuntimeRunRom rom = runtime_run_rom(reinterpret_cast<const RuntimeWorkRam&>(ram), plain_reads);
    c->store_regions = *ram.observer == nullptr && !traced ? 2 : 0;
    c->load_regions = plain_reads ? 2 : 0;
    c->prefetch = record->table.waits->prefetch_enabled != 0;
    c->trace = traced;
    c->code_first = links.ram_code_span->first;
    c->code_length = links.ram_code_span->length;
    c->rom_regions = rom.regions;
    c->rom_length = rom.length;
    c->rom = *ram.rom;
}

namespace korvane {

void fill_overlay_callbacks(GbaOverlayRuntime* record) {
    GbaOverlayCallbacks* const t = &record->table;
    t->abi = GBA_OVERLAY_ABI_VERSION;
    t->cpu = &g_cpu;
    t->insn_trace = &g_runtime_insn_trace;
    t->cycles = &g_runtime_cycles;
    t->break_pc = reinterpret_cast<u32*>(&g_runtime_break_pc);
    t->bus_read_u32 = bus_read_u32;
    t->bus_read_u16 = bus_read_u16;
    t->bus_read_u8 = bus_read_u8;
    t->bus_write_u32 = ovl_store<u32, bus_write_u32>;
    t->bus_write_u16 = ovl_store<u16, bus_write_u16>;
    t->bus_write_u8 = ovl_store<u8, bus_write_u8>;
    t->arm_cond_passes = arm_cond_passes;
    t->arm_shift_lsl = arm_shift_lsl;
    t->arm_shift_lsr = arm_shift_lsr;
    t->arm_shift_asr = arm_shift_asr;
    t->arm_shift_ror = arm_shift_ror;
    t->arm_set_nz = arm_set_nz;
    t->arm_set_nzc_logic = arm_set_nzc_logic;
    t->arm_set_nzcv_add = arm_set_nzcv_add;
    t->arm_set_nzcv_adc = arm_set_nzcv_adc;
    t->arm_set_nzcv_sub = arm_set_nzcv_sub;
    t->arm_set_nzcv_sbc = arm_set_nzcv_sbc;
    t->runtime_dispatch = ovl_watched<runtime_dispatch, u32>;
    t->runtime_dispatch_with_exchange = ovl_watched<runtime_dispatch_with_exchange, u32>;
    t->runtime_call_push_return = runtime_call_push_return;
    t->runtime_call_should_return = runtime_call_should_return;
    t->runtime_call_cancel_return = runtime_call_cancel_return;
    t->runtime_tick = ovl_watched<runtime_tick_fast, u32>;
    t->should_yield = ovl_should_yield;
    t->runtime_mem_cycles = runtime_mem_cycles;
    t->runtime_mul_cycles = runtime_mul_cycles;
    t->runtime_swi = ovl_watched<runtime_swi, u32>;
    t->runtime_irq = ovl_watched<runtime_irq, u32>;
    t->runtime_mrs_cpsr = runtime_mrs_cpsr;
    t->runtime_mrs_spsr = runtime_mrs_spsr;
    t->runtime_msr_cpsr = ovl_watched<runtime_msr_cpsr, u32, u32>;
    t->runtime_msr_spsr = runtime_msr_spsr;
    t->runtime_read_user_reg = runtime_read_user_reg;
    t->runtime_write_user_reg = runtime_write_user_reg;
    t->runtime_exception_return = runtime_exception_return;
    t->runtime_restore_cpsr_from_spsr = runtime_restore_cpsr_from_spsr;
    t->runtime_insn_fp = runtime_insn_fp;
    t->runtime_trace_event = runtime_trace_event;
    t->runtime_unimplemented_op = runtime_unimplemented_op;
    t->fn_entry_hook = &g_runtime_fn_entry_hook;
    t->runtime_idle_backedge = runtime_idle_backedge;
    t->gba_mod_function_entry = gba_mod_function_entry;
    t->trace_enabled = &g_runtime_trace_enabled;
    t->waits = &g_runtime_waits;
    t->runtime_exception_return_refill = runtime_exception_return_refill;
    t->runtime_prefetch_stall_delta = runtime_prefetch_stall_delta;
    t->resume_pc = &g_runtime_resume_pc;
    t->native_ram_base = &g_runtime_native_ram_base;

    GbaOverlayLinks* const l = &record->links;
    l->attention = &g_runtime_attention;
    l->pending_cycles = &g_pending_cycles;
    l->event_budget = &g_event_budget;
    l->straight_runs = &g_runtime_straight_runs;
    l->straight_run_groups = &g_runtime_straight_run_groups;
    l->bus_read_override = &g_runtime_bus_read_override;
    l->idle_disturb_epoch = &g_idle_disturb_epoch;
    l->work_ram = reinterpret_cast<GbaOverlayWorkRam*>(&g_runtime_work_ram);
    l->ram_code_span = reinterpret_cast<GbaOverlayRamSpan*>(&g_runtime_ram_code_span);
    l->runtime_tick_settle = ovl_watched<runtime_tick_settle, u32>;
    l->runtime_run_io_load = runtime_run_io_load;
    l->runtime_run_io_store = runtime_run_io_store;
    l->runtime_run_context_fill = ovl_run_context_fill;
}

}  // namespace korvane
