#include "src/runtime/core/runtime_work_samples.h"

#include "machine/core/gba_bus.h"
#include "machine/core/gba_bus_peek.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_control.h"

namespace korvane {

WorkSamples g_work_samples;

namespace {

// Whether the instruction at pc is `b .`, always or under a condition.
bool on_branch_to_itself(const gba::GbaBus& bus, u32 pc, bool thumb) {
    if (thumb) {
        const u16 half = gba::peek_guest_u16(bus, pc);
        return half == 0xE7FEu || (half & 0xF0FFu) == 0xD0FEu;
    }
    return (gba::peek_guest_u32(bus, pc) & 0x0FFFFFFFu) == 0x0AFFFFFEu;
}

}  // namespace

void take_work_sample() {
    g_work_samples.next_cycle = g_runtime_cycles + kWorkSampleCycles;
    const gba::GbaBus* bus = g_active_bus;
    const u32 pc = g_cpu.R[15];
    const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    if (bus == nullptr || bus->io.halted || pc <= 0x3FFFu || on_branch_to_itself(*bus, pc, thumb)) return;
    if (const auto site = g_idle_sites.find(pc); site != g_idle_sites.end() && site->second.confirmations > 0) return;
    g_work_samples.pcs[g_work_samples.taken % kWorkSamples] = pc | (thumb ? 1u : 0u);
    ++g_work_samples.taken;
}

}  // namespace korvane
