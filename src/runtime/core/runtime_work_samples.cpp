#include "src/runtime/core/runtime_work_samples.h"

#include "machine/core/gba_bus.h"
#include "machine/core/gba_bus_peek.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_control.h"

namespace korvane {

WorkSamples g_work_samples;

namespace {

// Whether the instruction at pc is `b .`, always or under a condition.
bool on_branch_to_itself(const gba::GbaBus& bus, u32 pc, bool thumb) {
    const armv4t::Instr in = thumb ? armv4t::ThumbDecoder::decode(gba::peek_guest_u16(bus, pc), pc)
                                   : armv4t::ArmDecoder::decode(gba::peek_guest_u32(bus, pc), pc);
    return in.op == armv4t::IrOp::b && !in.link && in.target == pc;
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
