// Native programs and guest-PC dispatch.
//
// Resolve order for a guest address: suspension, the dispatch observer, the
// multiplayer intercept, an instruction the CPU fetched before a store
// rewrote it (run by the interpreter), the force-interpret hook, native RAM templates
// checked against the live code, the RAM dispatch hook, the code-view gate,
// the static tables, a run-time compiled overlay, and last the miss path.
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "machine/core/gba_bus.h"
#include "machine/core/gba_memory.h"
#include "src/armv4t/miss/dispatch_miss.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/platform/thread_stack.h"
#include "src/runtime/core/prefetched_pair.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_context.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/overlay_requests.h"
#include "src/platform/log.h"

// Straight runs of translated code are taken (runtime_arm.h), and dispatch
// enters a trusted native RAM match straight away (runtime_dispatch).
extern "C" {
int g_runtime_straight_runs = 1;
int g_runtime_dispatch_ram_fast = 1;
uintptr_t g_runtime_transfer_stack_low;
uintptr_t g_runtime_transfer_stack_span;
RuntimeGuestFn g_runtime_transfer_next;
}
RuntimeWorkRam g_runtime_work_ram;

namespace {

// ---- Native programs ----

NativeProgram g_builtin_program;             // null table: kDispatchTable
const NativeProgram* g_selected_program;     // null = built-in
const NativeRamTemplate* g_templates;        // the active native RAM set
u32 g_template_count;
const NativeRamEntry* g_entries;
u32 g_entry_count;

// ---- Caches ----

// The static tables' row for a pc (null: none) under the program epoch it
// was found in; the tables in force change only with the epoch.
struct LookupSlot {
    u32 key;  // pc | Thumb
    const DispatchEntry* row;
    u64 epoch;  // 0 when empty: the program epoch starts at 1
};
constexpr u32 kLookupSlots = 4096;
LookupSlot g_lookup_cache[kLookupSlots];

// A slot also holds the matched template and, when the copy lies in work RAM
// and the code view was the one the write counters describe, the counters of
// the pages under the copy with their sum then, and the copy's bytes (null
// when it wraps around its mirror).
struct NativeRamSlot {
    u32 pc;
    u32 base;
    const NativeRamEntry* row;
    const NativeRamTemplate* tmpl;
    int thumb;
    const u64* first;  // counter of the copy's first page; null: compare every time
    const u64* last;   // counter of its last page
    u64 stamp;         // *first + *last when the copy last matched
    const u8* live;
};
constexpr u32 kNativeRamSlots = 256;
NativeRamSlot g_native_ram_cache[kNativeRamSlots];

thread_local DispatchEntry t_native_ram_entry;

// The active bus's work RAM write counters and the code view they describe.
const u64* g_ram_writes;
const u8* (*g_ram_writes_view)(u32, u32);

// Static-entry answers of the interpreter paths, per (pc, Thumb). A slot holds
// while the program epoch and the state epoch are those it was filled under.
struct StaticEntrySlot {
    u32 key;     // pc | Thumb, 1 when empty (never a valid key: ARM pcs are even)
    u32 answer;
    u64 program_epoch;
    u64 state_epoch;
};
constexpr u32 kStaticEntrySlots = 1024;
StaticEntrySlot g_static_entry_cache[kStaticEntrySlots];
u64 g_program_epoch = 1;

// ---- Transfers made from the host entry ----

// A runtime_dispatch that found its caller too deep, with its target; a named
// call's is g_runtime_transfer_next.
bool g_deferred_dispatch;
u32 g_deferred_target;

// The calling thread's stack (low 0: not known).
korvane::platform::StackBounds thread_stack() {
    korvane::platform::StackBounds b{0, 0};
    if (!korvane::platform::current_thread_stack(&b)) b = {0, 0};
    return b;
}

// The zone below a host entry at `at` in which no transfer is made: past half
// the present-in-place budget, and never closer than the margin to the end of
// the thread's stack; at least 64 KiB below the entry are always left, so
// that the entry itself makes progress.
void open_transfer_zone(std::uintptr_t at) {
    constexpr std::uintptr_t kRoom = 64 * 1024;
    const std::uintptr_t half = static_cast<std::uintptr_t>(present_in_place_stack_budget() / 2);
    const korvane::platform::StackBounds stack = thread_stack();
    const bool known = stack.high != 0 && at > stack.low && at <= stack.high;
    std::uintptr_t floor = at > half ? at - half : 0;
    if (known && floor < stack.low + korvane::runtime_control::kPresentStackMargin)
        floor = stack.low + korvane::runtime_control::kPresentStackMargin;
    if (floor + kRoom > at) floor = at > kRoom ? at - kRoom : 0;
    const std::uintptr_t low = known && stack.low < floor ? stack.low : 0;
    g_runtime_transfer_stack_low = low;
    g_runtime_transfer_stack_span = floor - low;
}

// The zone of the host entry below, put back when an entry leaves, also by an
// exception.
struct TransferZone {
    std::uintptr_t low = g_runtime_transfer_stack_low;
    std::uintptr_t span = g_runtime_transfer_stack_span;
    ~TransferZone() {
        g_runtime_transfer_stack_low = low;
        g_runtime_transfer_stack_span = span;
    }
};

// ---- Suspension and the multiplayer context ----

bool g_dispatch_suspended;
u32 g_suspended_pc;
bool g_return_yield;
RuntimeArmContext* g_resumable_context;

void activate(const NativeProgram& program) {
    g_templates = program.templates;
    g_template_count = program.template_count;
    g_entries = program.entries;
    g_entry_count = program.entry_count;
    for (NativeRamSlot& slot : g_native_ram_cache) slot = {};
    ++g_program_epoch;
    korvane::g_program_entries = -1;
}

inline u32 read_le(const u8* p, u32 width) {
    u32 v = 0;
    for (u32 i = 0; i < width; ++i) v |= u32{p[i]} << (8 * i);
    return v;
}

inline bool in_work_ram(u32 pc) { return (pc >> 24) == 0x02 || (pc >> 24) == 0x03; }
inline bool in_gamepak(u32 pc) { return (pc >> 24) >= 0x08 && (pc >> 24) <= 0x0D; }

// ---- Static tables ----

const DispatchEntry* static_lookup(const DispatchEntry* table, u32 count, u32 pc, int thumb) {
    if (table == nullptr || count == 0) return nullptr;
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (table[mid].pc < pc) lo = mid + 1;
        else hi = mid;
    }
    for (u32 i = lo; i < count && table[i].pc == pc; ++i) {
        if (table[i].thumb == thumb) return &table[i];
    }
    return nullptr;
}

// Off while the bound BIOS image is not the one the BIOS table was
// translated from.
bool g_bios_table_on = true;

const DispatchEntry* static_table_search(u32 pc, int thumb) {
    if (pc < 0x4000 && !in_work_ram(pc)) {
        return g_bios_table_on ? static_lookup(kBiosDispatchTable, kBiosDispatchTableLen, pc, thumb) : nullptr;
    }
    if (g_selected_program != nullptr)
        return static_lookup(g_selected_program->table, g_selected_program->table_count, pc, thumb);
    return static_lookup(kDispatchTable, kDispatchTableLen, pc, thumb);
}

inline LookupSlot& lookup_slot(u32 pc, int thumb) {
    return g_lookup_cache[((pc >> 1) ^ (pc >> 12) ^ static_cast<u32>(thumb)) & (kLookupSlots - 1)];
}

inline bool slot_holds(const LookupSlot& slot, u32 pc, int thumb) {
    return slot.key == (pc | static_cast<u32>(thumb)) && slot.epoch == g_program_epoch;
}

[[gnu::noinline]] const DispatchEntry* fill_lookup_slot(LookupSlot& slot, u32 pc, int thumb) {
    slot = {pc | static_cast<u32>(thumb), static_table_search(pc, thumb), g_program_epoch};
    return slot.row;
}

inline const DispatchEntry* static_table_row(u32 pc, int thumb) {
    LookupSlot& slot = lookup_slot(pc, thumb);
    if (!slot_holds(slot, pc, thumb)) [[unlikely]] return fill_lookup_slot(slot, pc, thumb);
    return slot.row;
}

// ---- Native RAM templates ----

// The template a row names, when the row can start at pc in this state.
const NativeRamTemplate* candidate(const NativeRamEntry& row, u32 pc, int thumb) {
    if (row.offset > pc) return nullptr;
    const u32 base = pc - row.offset;
    if ((base >> 24) != (pc >> 24) || row.template_index >= g_template_count) return nullptr;
    const NativeRamTemplate& t = g_templates[row.template_index];
    if (t.thumb != thumb || row.offset >= t.size) return nullptr;
    const RuntimeGuestFn fn = in_gamepak(pc) ? t.rom_fn : t.ram_fn;
    return fn != nullptr ? &t : nullptr;
}

// The live code at base compared with the template: its bytes on a match,
// else null. A mismatch is recorded as a code_mismatch trace event.
const u8* live_code_matches(const NativeRamTemplate& t, u32 pc, u32 base) {
    const u8* live = g_runtime_ram_code_view(base, t.size);
    if (live == nullptr) return nullptr;
    for (u32 i = 0; i < t.size; ++i) {
        const u8 diff = live[i] ^ t.bytes[i];
        if ((t.mask != nullptr ? (diff & t.mask[i]) : diff) == 0) continue;
        if (g_runtime_trace_enabled)
            runtime_trace_event(RUNTIME_TRACE_CODE_MISMATCH, pc, base + i, live[i], t.bytes[i]);
        return nullptr;
    }
    return live;
}

// Fills the slot after the copy at base matched the template, its bytes at
// `live`. A copy in work RAM of at most one page is trusted while the write
// counters of its pages stand still: their sum cannot come back, as counters
// only grow.
void remember_match(NativeRamSlot& slot, u32 pc, int thumb, u32 base, const NativeRamEntry& row,
                    const NativeRamTemplate& t, const u8* live) {
    slot = {pc, base, &row, &t, thumb, nullptr, nullptr, 0, nullptr};
    if (g_ram_writes == nullptr || g_runtime_ram_code_view != g_ram_writes_view || !in_work_ram(base) ||
        t.size > gba::kRamWritePageSize)
        return;
    slot.first = &g_ram_writes[gba::ram_write_page(base)];
    slot.last = &g_ram_writes[gba::ram_write_page(base + t.size - 1)];
    slot.stamp = *slot.first + *slot.last;
    // The view's own bytes when the copy lies in one piece; a wrapped copy
    // comes back in a buffer that the next view call reuses.
    const u32 region_size = (base >> 24) == 0x03 ? 0x8000u : 0x40000u;
    if ((base & (region_size - 1)) + t.size <= region_size) slot.live = live;
}

struct NativeRamMatch {
    const NativeRamEntry* row = nullptr;
    const NativeRamTemplate* tmpl = nullptr;
    u32 base = 0;
    const u8* live = nullptr;  // the copy's bytes in work RAM, or null
};

NativeRamSlot& native_ram_slot(u32 pc) { return g_native_ram_cache[static_cast<u8>((pc >> 1) ^ (pc >> 11))]; }

// Slots are emptied whenever the template set or the bus changes, so a
// slot's row stays a candidate at its pc in its state.
inline bool same_slot(const NativeRamSlot& slot, u32 pc, int thumb) {
    return slot.pc == pc && slot.row != nullptr && slot.thumb == thumb;
}

[[gnu::noinline]] NativeRamMatch native_ram_search(u32 pc, int thumb) {
    if (!in_work_ram(pc) && !in_gamepak(pc)) return {};
    if (!thumb && (pc & 3) != 0) return {};
    if (g_runtime_ram_code_view == nullptr || g_entries == nullptr || g_entry_count == 0) return {};

    NativeRamSlot& slot = native_ram_slot(pc);
    if (same_slot(slot, pc, thumb)) {
        if (const u8* live = live_code_matches(*slot.tmpl, pc, slot.base)) {
            remember_match(slot, pc, thumb, slot.base, *slot.row, *slot.tmpl, live);
            return {slot.row, slot.tmpl, slot.base, slot.live};
        }
    }

    const u32 width = thumb ? 2 : 4;
    const u8* live = g_runtime_ram_code_view(pc, width);
    if (live == nullptr) return {};
    const u32 insn = read_le(live, width);
    u64 keys[2] = {u64{insn} * 2 + static_cast<u64>(thumb), 0};
    const int key_count = (!thumb && (insn & 0xFFF) != 0) ? 2 : 1;
    if (key_count == 2) keys[1] = u64{insn & 0xFFFFF000u} * 2;

    for (int k = 0; k < key_count; ++k) {
        u32 lo = 0, hi = g_entry_count;
        while (lo < hi) {
            const u32 mid = lo + (hi - lo) / 2;
            if (g_entries[mid].key < keys[k]) lo = mid + 1;
            else hi = mid;
        }
        for (u32 i = lo; i < g_entry_count && g_entries[i].key == keys[k]; ++i) {
            const NativeRamEntry& row = g_entries[i];
            const NativeRamTemplate* t = candidate(row, pc, thumb);
            if (t == nullptr) continue;
            const u32 base = pc - row.offset;
            const u8* live = live_code_matches(*t, pc, base);
            if (live == nullptr) continue;
            remember_match(slot, pc, thumb, base, row, *t, live);
            return {&row, t, base, slot.live};
        }
    }
    return {};
}

// The native RAM lookup. A copy that matched stays matched while its pages
// see no write: such a slot answers without a compare.
inline NativeRamMatch native_ram_lookup(u32 pc, int thumb) {
    const NativeRamSlot& slot = native_ram_slot(pc);
    if (same_slot(slot, pc, thumb) && slot.first != nullptr && g_runtime_ram_code_view == g_ram_writes_view &&
        *slot.first + *slot.last == slot.stamp)
        return {slot.row, slot.tmpl, slot.base, slot.live};
    return native_ram_search(pc, thumb);
}

// Restores the return-yield flag when the RAM dispatch hook returns or throws.
struct ReturnYieldCleared {
    bool saved = g_return_yield;
    ReturnYieldCleared() { g_return_yield = false; }
    ~ReturnYieldCleared() { g_return_yield = saved; }
};

// Whether dispatch to pc is told to the observer: pc is one of the first four
// observed addresses.
inline bool observed_here(u32 pc) {
    const u32 observed = g_runtime_observed_pc_count < 4 ? g_runtime_observed_pc_count : 4;
    for (u32 i = 0; i < observed; ++i) {
        if (g_runtime_observed_pcs[i] == pc) return true;
    }
    return false;
}

const DispatchEntry* resolve(u32 target) {
    if (g_dispatch_suspended) {
        g_cpu.R[15] = g_suspended_pc;
        return nullptr;
    }
    const u32 pc = target & ~1u;
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);
    const int thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;

    if (observed_here(pc) && g_runtime_dispatch_observer != nullptr) g_runtime_dispatch_observer(pc, thumb);

    RuntimeArmContext* const context = g_resumable_context;
    if (context != nullptr && context->dispatch_intercept != nullptr && context->dispatch_intercept(pc, thumb))
        return nullptr;

    // The instruction the CPU fetched here before a store rewrote it runs
    // as it was fetched, which only the interpreter's fetch knows; then
    // dispatch goes on where it left r15. (A yield due first leaves it held
    // for the next dispatch.)
    if (korvane::prefetched_pair_holds(pc, thumb != 0)) [[unlikely]] {
        runtime_force_interp_step();
        if (!korvane::prefetched_pair_holds(pc, thumb != 0)) runtime_dispatch(g_cpu.R[15]);
        return nullptr;
    }

    if (g_runtime_force_interp_hook != nullptr && g_runtime_force_interp_hook(pc, thumb)) {
        if (context != nullptr) throw std::logic_error("multiplayer requires native dispatch coverage");
        runtime_bridge_interpret(pc, static_cast<u32>(thumb), 0, 0);
        return nullptr;
    }

    // (Without native RAM entries there is nothing to look up.)
    if (const NativeRamMatch m = g_entry_count != 0 ? native_ram_lookup(pc, thumb) : NativeRamMatch{};
        m.row != nullptr) {
        const NativeRamTemplate& t = *m.tmpl;
        const u32 offset = m.row->offset;
        const bool low = pc < 0x08000000;
        t_native_ram_entry = {pc, static_cast<u8>(thumb), static_cast<u8>(offset != 0), 0,
                              low ? t.ram_fn : t.rom_fn};
        g_runtime_native_ram_base = m.base;
        g_runtime_native_ram_copy = {m.base, t.size, m.live};
        g_runtime_resume_pc = offset != 0 ? (low ? 0x03000000u : 0x08000000u) + offset : 0;
        return &t_native_ram_entry;
    }

    bool skip_static = false;
    if (in_work_ram(pc) && g_runtime_ram_dispatch_hook != nullptr) {
        bool run_hook = true;
        if (context != nullptr) {
            if (context->ram_dispatch_gate != nullptr && !context->ram_dispatch_gate(pc, thumb)) run_hook = false;
            else if (context->ram_dispatch_notify != nullptr) context->ram_dispatch_notify(pc);
        }
        if (run_hook) {
            ReturnYieldCleared cleared;
            if (g_runtime_ram_dispatch_hook(pc, thumb)) return nullptr;
        }
    }

    // Live RAM code is never run from a static row while templates exist.
    if (g_template_count != 0 && g_runtime_ram_code_view != nullptr &&
        g_runtime_ram_code_view(pc, thumb ? 2 : 4) != nullptr)
        skip_static = true;

    if (!skip_static) {
        if (const DispatchEntry* row = static_table_row(pc, thumb)) {
            g_runtime_resume_pc = row->resumable ? pc : 0;
            return row;
        }
    }

    if (overlay_try_dispatch(pc, thumb)) return nullptr;

    if (context != nullptr) {
        char message[96];
        std::snprintf(message, sizeof(message), "multiplayer native dispatch entry is missing: %08x (%s)", pc,
                      thumb ? "Thumb" : "ARM");
        throw std::logic_error(message);
    }
    runtime_dispatch_miss(target);
    return nullptr;
}

[[gnu::noinline]] void dispatch_resolved(u32 target) {
    if (const DispatchEntry* row = resolve(target)) row->fn();
}

// Whether nothing comes before the native RAM lookup in resolve's order for
// a dispatch to pc: no suspension, trace ring, observer told of pc,
// multiplayer context, held instruction or force-interpret hook.
inline bool plain_dispatch(u32 pc) {
    return !g_dispatch_suspended && g_runtime_trace_enabled == 0 && g_resumable_context == nullptr &&
           !korvane::prefetched_pair_armed() && g_runtime_force_interp_hook == nullptr &&
           (g_runtime_observed_pc_count == 0 || !observed_here(pc));
}

// The slot of a work RAM copy at pc that matched a template in the current
// state and whose pages saw no write since, or null: resolve would enter the
// same template at the same offset.
inline const NativeRamSlot* trusted_native_ram_slot(u32 pc) {
    const NativeRamSlot& slot = native_ram_slot(pc);
    const int thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
    if (!same_slot(slot, pc, thumb) || slot.first == nullptr || g_runtime_ram_code_view != g_ram_writes_view ||
        *slot.first + *slot.last != slot.stamp || !in_work_ram(pc))
        return nullptr;
    return &slot;
}

// Enters the slot's template as resolve and runtime_dispatch do.
inline void enter_trusted_template(const NativeRamSlot& slot) {
    const NativeRamTemplate& t = *slot.tmpl;
    const u32 offset = slot.row->offset;
    g_runtime_native_ram_base = slot.base;
    g_runtime_native_ram_copy = {slot.base, t.size, slot.live};
    g_runtime_resume_pc = offset != 0 ? 0x03000000u + offset : 0;
    t.ram_fn();
}

}  // namespace

namespace korvane {

bool runtime_suspend_dispatch() {
    if (!g_return_yield) throw RuntimeDispatchYield{};
    g_dispatch_suspended = true;
    g_suspended_pc = g_cpu.R[15];
    return true;
}

bool runtime_dispatch_suspended() {
    if (g_dispatch_suspended) g_cpu.R[15] = g_suspended_pc;
    return g_dispatch_suspended;
}

void runtime_set_return_yield(bool on) {
    g_dispatch_suspended = false;
    g_return_yield = on;
}

void runtime_set_resumable_context(RuntimeArmContext* context) {
    g_dispatch_suspended = false;
    g_return_yield = false;
    g_resumable_context = context;
}

bool runtime_has_resumable_context() { return g_resumable_context != nullptr; }

namespace runtime_arm {
RuntimeArmContext* resumable_context() { return g_resumable_context; }
}  // namespace runtime_arm

void runtime_bump_program_epoch() { ++g_program_epoch; }

bool runtime_has_native_ram_entries() { return g_entry_count != 0; }

u64 runtime_program_epoch() { return g_program_epoch; }

void runtime_bind_ram_writes(const u64* counters) {
    g_ram_writes = counters;
    g_ram_writes_view = g_runtime_ram_code_view;
    for (NativeRamSlot& slot : g_native_ram_cache) slot = {};
    g_runtime_native_ram_copy = {};
}

void runtime_bind_work_ram(gba::GbaBus* bus) {
    static_assert(gba::ram_write_page(0x03000000u) == 0x400u && gba::kRamWritePageShift == 8,
                  "runtime_run_store counts pages as gba::ram_write_page does");
    static_assert(gba::GbaBus::kEwramSize == 0x40000u && gba::GbaBus::kIwramSize == 0x8000u);
    if (bus == nullptr) {
        g_runtime_work_ram = {};
        return;
    }
    static_assert(gba::GbaBus::kPaletteSize == 0x400u && gba::GbaBus::kOamSize == 0x400u &&
                  gba::io_reg::kDispcnt == 0, "runtime_run_video_byte_of folds the video memories as the bus does");
    g_runtime_work_ram = {bus->ewram,     bus->iwram,         bus->ram_writes,   &bus->observer,
                          &bus->access_pc, &bus->bios_readable, &bus->access_thumb, bus->palette,
                          bus->vram,      bus->oam,           bus->io.regs,
                          &bus->rom,      &bus->rom_size,     &bus->matrix.active, &bus->save.eeprom_enabled,
                          reinterpret_cast<const void* const*>(&g_rom_read16_override),
                          reinterpret_cast<const void* const*>(&g_rom_read32_override)};
}

void runtime_bios_table_reset() {
    if (!g_bios_table_on) ++g_program_epoch;
    g_bios_table_on = true;
}

bool runtime_bind_bios_image(const std::string& sha1_hex) {
    const bool on = kBiosDispatchTableLen != 0 && sha1_hex == kBiosDispatchTableSha1;
    if (on != g_bios_table_on) ++g_program_epoch;
    g_bios_table_on = on;
    if (!on && kBiosDispatchTableLen != 0) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntime, korvane::platform::LogLevel::kError,
                                    "BIOS image sha1=%s is not the translated BIOS (sha1=%s): "
                                    "BIOS code runs through the interpreter\n",
                                    sha1_hex.c_str(), kBiosDispatchTableSha1);
    }
    return on;
}

bool runtime_bios_table_active() { return g_bios_table_on && kBiosDispatchTableLen != 0; }

int g_program_entries = -1;

int runtime_has_static_entry_cached(u32 pc, int thumb) {
    if (g_program_entries < 0) {
        const u32 rows = g_selected_program != nullptr ? g_selected_program->table_count : kDispatchTableLen;
        g_program_entries = g_entry_count != 0 || kBiosDispatchTableLen != 0 || rows != 0 ? 1 : 0;
    }
    // No native RAM entry and empty static tables: nothing to look up.
    if (g_program_entries == 0) return 0;
    pc &= ~1u;
    thumb = thumb ? 1 : 0;
    // With native RAM entries, the answer in RAM and ROM follows the live
    // code, which no epoch tracks: those addresses are asked every time.
    if (g_entry_count != 0 && (in_work_ram(pc) || in_gamepak(pc))) return runtime_has_static_entry(pc, thumb);
    const u32 key = pc | static_cast<u32>(thumb);
    StaticEntrySlot& slot = g_static_entry_cache[((pc >> 1) ^ (pc >> 11)) & (kStaticEntrySlots - 1)];
    if (slot.key == key && slot.program_epoch == g_program_epoch && slot.state_epoch == g_runtime_state_epoch)
        return static_cast<int>(slot.answer);
    const int answer = runtime_has_static_entry(pc, thumb);
    slot = {key, static_cast<u32>(answer), g_program_epoch, g_runtime_state_epoch};
    return answer;
}

}  // namespace korvane

extern "C" {

void runtime_register_native_ram_templates(const NativeRamTemplate* templates, u32 template_count,
                                           const NativeRamEntry* entries, u32 entry_count) {
    g_builtin_program = {nullptr, 0, templates, template_count, entries, entry_count};
    activate(g_selected_program != nullptr ? *g_selected_program : g_builtin_program);
}

void runtime_select_native_program(const NativeProgram* program) {
    g_selected_program = program;
    activate(program != nullptr ? *program : g_builtin_program);
}

void runtime_dispatch(u32 target) {
    // Called from too deep in the host stack: the host entry dispatches.
    if (runtime_transfer_stack_deep()) [[unlikely]] {
        g_deferred_dispatch = true;
        g_deferred_target = target;
        return;
    }
    const u32 pc = target & ~1u;
    // A trusted template is entered as a linked call of cartridge code
    // would be: the attention word stays as the last settle or setter left it.
    if (g_runtime_dispatch_ram_fast != 0 && in_work_ram(pc) && plain_dispatch(pc)) {
        if (const NativeRamSlot* slot = trusted_native_ram_slot(pc)) {
            enter_trusted_template(*slot);
            return;
        }
    }
    // Conditions set from outside since the last run take effect here.
    runtime_attention_refresh();
    dispatch_resolved(target);
}

[[gnu::noinline]] void runtime_dispatch_from_host(u32 target) {
    const TransferZone outer;
    open_transfer_zone(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    g_deferred_dispatch = false;
    g_runtime_transfer_next = nullptr;
    runtime_dispatch(target);
    // The chain that noted a transfer has returned: nothing ran since.
    for (;;) {
        if (const RuntimeGuestFn next = g_runtime_transfer_next) {
            g_runtime_transfer_next = nullptr;
            next();
        } else if (g_deferred_dispatch) {
            g_deferred_dispatch = false;
            runtime_dispatch(g_deferred_target);
        } else {
            break;
        }
    }
    korvane::runtime_irq_resume_left_handler();
}

void runtime_dispatch_with_exchange(u32 target) {
    // ARM state runs the word at the target with bits 1-0 cleared.
    if ((target & 1u) == 0) target &= ~3u;
    g_cpu.cpsr = (target & 1u) ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_EXCHANGE, target & ~1u, target, 0, 0);
    runtime_dispatch(target);
}

void runtime_dispatch_tail() { runtime_dispatch(g_runtime_tail_arg); }

void runtime_dispatch_with_exchange_tail() { runtime_dispatch_with_exchange(g_runtime_tail_arg); }

int runtime_has_static_entry(u32 pc, int thumb) {
    pc &= ~1u;
    thumb = thumb ? 1 : 0;
    if (native_ram_lookup(pc, thumb).row != nullptr) return 1;
    if (g_template_count != 0 && g_runtime_ram_code_view != nullptr &&
        g_runtime_ram_code_view(pc, thumb ? 2 : 4) != nullptr)
        return 0;
    return static_table_row(pc, thumb) != nullptr ? 1 : 0;
}

int runtime_native_ram_instruction_matches(u32 addr, u32 expected, u32 width) {
    return runtime_native_ram_instruction_matches_masked(addr, expected, width, 0xFFFFFFFFu);
}

int runtime_native_ram_instruction_matches_masked(u32 addr, u32 expected, u32 width, u32 mask) {
    if (g_runtime_ram_code_view == nullptr || (width != 2 && width != 4)) return 0;
    const u8* live = g_runtime_ram_code_view(addr, width);
    if (live == nullptr) return 0;
    return ((expected ^ read_le(live, width)) & mask) == 0 ? 1 : 0;
}

u32 runtime_native_arm_immediate(u32 addr) {
    const u8* live = g_runtime_ram_code_view != nullptr ? g_runtime_ram_code_view(addr, 4) : nullptr;
    if (live == nullptr) runtime_unimplemented_op("native immediate view", addr);
    const u32 insn = read_le(live, 4);
    const u32 imm8 = insn & 0xFF;
    const u32 rotate = ((insn >> 8) & 0xF) * 2;
    return rotate == 0 ? imm8 : (imm8 >> rotate) | (imm8 << (32 - rotate));
}

}  // extern "C"
