// Session execution: a host that must advance the guest in exactly bounded
// steps (one instruction, or a slice of cycles that ends only at a point a
// linked peer can tolerate) and steps the devices itself. Also the
// settlement of native and private-memory regions, in which a stretch of
// guest code runs on a private copy of the registers and wait table and is
// committed in one step.
//
// No session host is installed in this program and no region is ever opened,
// so session mode stays off; these are the runtime's side of the contract.
// While session mode is on, runtime_should_yield hands its decision to
// session_yield_check below.
#include <cstdio>
#include <cstdlib>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/runtime_timing.h"
#include "src/platform/log.h"

extern "C" {

bool g_session_slice;
bool g_session_instruction_started;
bool g_session_slice_stopped;
u64 g_session_slice_deadline;
void* g_session_private_memory_owner;
u64 g_session_private_memory_deadline;
bool (*g_session_private_memory_owner_check)(void* owner, const gba::GbaBus& bus);
int g_runtime_native_region_context = 1;

}  // extern "C"

namespace {

constexpr u32 kPrivateMemoryMaxInstructions = 65536;

// Takes a pending, enabled interrupt the CPU accepts. True when the handler
// left dispatch suspended.
bool take_pending_interrupt(gba::GbaBus* bus) {
    if (bus == nullptr || !bus->io.irq_pending() || (g_cpu.cpsr & CPSR_I_BIT) != 0) return false;
    runtime_irq(g_cpu.R[15]);
    return korvane::runtime_dispatch_suspended();
}

// The step's instruction begins: interrupts first, then the instruction.
// `last` marks it as the step's last one.
bool begin_instruction(gba::GbaBus* bus, bool last) {
    if (take_pending_interrupt(bus)) return true;
    g_session_instruction_started = true;
    if (last) g_session_slice_stopped = true;
    const u32 pc = g_cpu.R[15];
    if (pc <= 0x3FFF && bus != nullptr) bus->latch_bios_fetch(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0);
    return false;
}

// Both room in the private-memory grant from now on, and at least n of it.
bool private_memory_room(u64 n) {
    return g_runtime_cycles <= g_session_private_memory_deadline &&
           g_session_private_memory_deadline - g_runtime_cycles >= n;
}

bool runtime_switches_quiet() {
    return g_runtime_force_interp_hook == nullptr && g_runtime_fn_entry_hook == nullptr &&
           g_runtime_insn_trace == 0 && g_runtime_shadow_tick == 0 && g_runtime_trace_enabled == 0 &&
           g_runtime_break_pc.load(std::memory_order_relaxed) == 0 && g_force_interp == 0 &&
           g_runtime_force_interp_step_active == 0 && g_runtime_bus_read_override == nullptr &&
           g_runtime_thumb_alu_imm_override == nullptr && g_rom_read16_override == nullptr &&
           g_rom_read32_override == nullptr;
}

bool machine_quiet(const gba::GbaBus& bus) {
    return bus.observer == nullptr && !bus.matrix.active && !bus.io.halted && bus.io.dma_steal_cycles == 0 &&
           !g_sampling.load(std::memory_order_relaxed);
}

// The region's registers, wait table, disturbances and access context become
// the machine's, and the region is closed.
void commit_region(RuntimeNativeRegion& region, gba::GbaBus& bus) {
    for (int i = 0; i < 16; ++i) g_cpu.R[i] = region.cpu.R[i];
    g_cpu.cpsr = region.cpu.cpsr;
    g_runtime_waits = region.waits;
    g_idle_disturb_epoch += region.disturbances;
    if (region.access_context) {
        bus.bios_readable = false;
        bus.access_pc = region.access_pc;
        bus.access_thumb = (region.cpu.cpsr & CPSR_T_BIT) != 0;
    }
    region.owner = nullptr;
}

[[noreturn]] void invalid_settlement(const char* line) {
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kError, "%s",
                                line);
    std::abort();
}

}  // namespace

namespace korvane::runtime_control {

bool session_yield_check() {
    if (korvane::runtime_dispatch_suspended()) return true;
    gba::GbaBus* const bus = g_active_bus;
    if (!g_session_slice || bus == nullptr) {
        if (g_session_instruction_started) return korvane::runtime_suspend_dispatch();
        return begin_instruction(bus, true);
    }
    const bool safe = korvane::multiplayer_slice_safe(*bus, g_cpu);
    // An unsafe instruction only ever opens a slice, which then ends after it.
    if (g_session_instruction_started &&
        (!safe || g_session_slice_stopped || g_runtime_cycles >= g_session_slice_deadline))
        return korvane::runtime_suspend_dispatch();
    return begin_instruction(bus, !safe);
}

}  // namespace korvane::runtime_control

namespace korvane {

void runtime_session_execution(bool on) {
    g_session_slice = false;
    g_session_instruction_started = false;
    g_session_slice_stopped = false;
    g_session_slice_deadline = 0;
    g_session_private_memory_owner = nullptr;
    g_session_private_memory_deadline = 0;
    g_session_private_memory_owner_check = nullptr;
    g_session_execution = on;
    g_runtime_native_region_context = on ? 0 : 1;
    runtime_attention_refresh();
}

void runtime_session_begin_instruction() {
    g_session_instruction_started = false;
    g_session_slice = false;
}

void runtime_session_begin_slice(u64 deadline) {
    g_session_instruction_started = false;
    g_session_slice = true;
    g_session_slice_stopped = false;
    g_session_slice_deadline = deadline;
}

void runtime_session_ram_dispatch_boundary(u32 pc) {
    if (!g_session_execution) return;
    if (!g_session_instruction_started) {
        g_session_slice = false;
        return;
    }
    g_cpu.R[15] = pc;
    throw RuntimeDispatchYield{};
}

void runtime_session_private_memory_owner(void* owner, u64 deadline,
                                          bool (*owner_check)(void* owner, const gba::GbaBus& bus)) {
    g_session_private_memory_owner = owner;
    g_session_private_memory_deadline = deadline;
    g_session_private_memory_owner_check = owner_check;
}

bool runtime_session_private_memory_begin(RuntimeNativeRegion& region, u32 n) {
    if (!g_session_execution || g_session_private_memory_owner_check == nullptr || g_session_instruction_started)
        return false;
    gba::GbaBus* const bus = g_active_bus;
    gba::GbaPpu* const ppu = g_active_ppu;
    if (bus == nullptr || ppu == nullptr || !g_session_private_memory_owner_check(g_session_private_memory_owner, *bus))
        return false;
    if (n < 1 || n > kPrivateMemoryMaxInstructions || (g_cpu.cpsr & CPSR_I_BIT) == 0 || !private_memory_room(n))
        return false;
    if (!runtime_switches_quiet() || !machine_quiet(*bus)) return false;
    if (n >= ppu->cycles_until_next_event() || n >= bus->io.cycles_until_next_timer_event()) return false;
    region.owner = bus;
    region.start_cycles = g_runtime_cycles;
    region.limit = n;
    return true;
}

void runtime_session_private_memory_end(RuntimeNativeRegion& region) {
    gba::GbaBus* const bus = g_active_bus;
    if (!g_session_execution || bus == nullptr || region.owner != bus || region.start_cycles != g_runtime_cycles ||
        region.executed != region.limit || !private_memory_room(region.executed) ||
        (g_cpu.cpsr & CPSR_I_BIT) == 0 || (region.cpu.cpsr & CPSR_I_BIT) == 0)
        invalid_settlement("runtime: invalid private-memory settlement\n");
    commit_region(region, *bus);
    // One cycle per instruction; the host steps the devices.
    g_runtime_cycles += region.executed;
    g_session_instruction_started = true;
    g_session_slice_stopped = true;
}

void runtime_session_tick_devices(u32 cycles) {
    if (g_active_bus == nullptr || g_active_ppu == nullptr) return;
    runtime_timing::tick_devices(g_active_bus, g_active_ppu, cycles);
}

bool runtime_session_tick_owned_devices(gba::GbaBus& bus, gba::GbaPpu& ppu, RuntimeTimingContext& context, u32 pc,
                                        u32 cycles) {
    if (!g_session_execution || cycles == 0 || cycles >= ppu.cycles_until_next_event() || bus.observer != nullptr ||
        g_rom_read16_override != nullptr || g_rom_read32_override != nullptr || g_runtime_shadow_tick != 0)
        return false;
    set_active_bus(&bus);
    set_active_ppu(&ppu);
    runtime_restore_timing_context(context);
    const u32 saved_pc = g_cpu.R[15];
    g_cpu.R[15] = pc;
    runtime_timing::tick_devices(&bus, &ppu, cycles);
    runtime_capture_timing_context(context);
    g_cpu.R[15] = saved_pc;
    return true;
}

}  // namespace korvane

extern "C" {

int runtime_native_region_begin(RuntimeNativeRegion* region, u32 count, u32 pc, u32 thumb) {
    (void)region, (void)count, (void)pc, (void)thumb;
    return 0;
}

u32 runtime_native_region_instruction_count() { return 0; }

void runtime_native_region_end(RuntimeNativeRegion* region) {
    gba::GbaBus* const bus = g_active_bus;
    if (region == nullptr || bus == nullptr || region->owner != bus || region->start_cycles != g_runtime_cycles ||
        region->executed > region->limit || static_cast<i64>(region->executed) >= g_event_budget)
        invalid_settlement("runtime: invalid native-region settlement\n");
    commit_region(*region, *bus);
    const u32 executed = region->executed;
    if (g_session_execution) g_runtime_cycles += executed;
    else if (g_runtime_shadow_tick != 0) g_runtime_shadow_cycles += executed;
    else runtime_tick(executed);
    if (g_host_service_hook && region->service_count > 1)
        korvane::runtime_timing::account_host_service_instructions(region->service_count - 1);
}

}  // extern "C"
