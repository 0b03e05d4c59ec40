// Stand-in until cycle accounting lands: the guest clock and VBlank count, a
// tick that only advances the clock, a yield check that never yields, bus
// functions that forward to the bound bus with the access context, and SWIs
// served only by the BIOS call emulation hook.
#include "machine/core/gba_bus.h"
#include "src/runtime/core/runtime_arm.h"

namespace {
gba::GbaBus* g_active_bus = nullptr;

void store_access_context(gba::GbaBus& bus) {
    bus.access_pc = g_cpu.R[15];
    bus.bios_readable = g_cpu.R[15] <= 0x3FFF;
    bus.access_thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
}
}  // namespace

namespace korvane {
void set_active_bus(gba::GbaBus* bus) { g_active_bus = bus; }
gba::GbaBus* active_bus() { return g_active_bus; }
}  // namespace korvane

extern "C" {

u64 g_runtime_cycles;
u64 g_runtime_vblank_starts;
const char* g_tick_ctx = "gen";

void runtime_tick(u32 cycles) { g_runtime_cycles += cycles; }

bool runtime_should_yield() { return false; }

u32 bus_read_u8(u32 addr) {
    if (g_active_bus == nullptr) return 0;
    store_access_context(*g_active_bus);
    return g_active_bus->read8(addr);
}
u32 bus_read_u16(u32 addr) {
    if (g_active_bus == nullptr) return 0;
    store_access_context(*g_active_bus);
    return g_active_bus->read16(addr);
}
u32 bus_read_u32(u32 addr) {
    if (g_active_bus == nullptr) return 0;
    store_access_context(*g_active_bus);
    return g_active_bus->read32(addr);
}
void bus_write_u8(u32 addr, u8 value) {
    if (g_active_bus != nullptr) g_active_bus->write8(addr, value);
}
void bus_write_u16(u32 addr, u16 value) {
    if (g_active_bus != nullptr) g_active_bus->write16(addr, value);
}
void bus_write_u32(u32 addr, u32 value) {
    if (g_active_bus != nullptr) g_active_bus->write32(addr, value);
}

void runtime_swi(u32 comment) {
    const u32 number = (g_cpu.cpsr & CPSR_T_BIT) ? (comment & 0xFF) : ((comment >> 16) & 0xFF);
    if (g_bios_hle_hook != nullptr && g_bios_hle_hook(number)) runtime_tick(1);
}

void runtime_note_interpreted_exception_return(u32 mode) {
    if (mode == ARM_MODE_IRQ) g_irq_iret_depth = g_irq_nest_depth;
}

}  // extern "C"
