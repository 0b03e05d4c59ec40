// The synthetic translated BIOS and game of the exception tests. Each row is
// a hand-written translated function: R15 store, yield check, the work, the
// next R15 and the instruction's tick, with stack traffic through the guest
// memory functions as the real BIOS routines do it.
#include "tests/src/runtime/core/synthetic_bios.h"

#include <cstdarg>
#include <cstdio>

namespace synthetic_bios {

std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}

void note(const char* fmt, ...) {
    char line[128];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    log().emplace_back(line);
}

ArmCpuState swi_entry;
ArmCpuState irq_entry;
u64 irq_entry_cycles;
u32 handler_from_halt;
u32 handler_floor;
u32 handler_depth;
bool swi_vector_runs = true;

void reset() {
    log().clear();
    swi_entry = {};
    irq_entry = {};
    irq_entry_cycles = 0;
    handler_from_halt = handler_floor = handler_depth = 0;
    swi_vector_runs = true;
}

}  // namespace synthetic_bios

namespace {

using synthetic_bios::note;

// Starts the instruction at addr; returns from the function on a yield.
#define INSN(addr)                    \
    g_cpu.R[15] = (addr);             \
    if (runtime_should_yield()) return

// Ends an instruction of `size` bytes costing `cycles`.
#define NEXT(addr, size, cycles)      \
    g_cpu.R[15] = (addr) + (size);    \
    runtime_tick(cycles)

void push(u32 value) {
    g_cpu.R[13] -= 4;
    bus_write_u32(g_cpu.R[13], value);
}

u32 pop() {
    const u32 value = bus_read_u32(g_cpu.R[13]);
    g_cpu.R[13] += 4;
    return value;
}

// BX to target: back to a waiting native frame, or dispatch.
void branch_exchange(u32 target) {
    g_cpu.R[15] = target & ~1u;
    if (runtime_call_should_return(target)) return;
    runtime_dispatch_with_exchange(target);
}

// Exception return to target (MOVS pc, lr / SUBS pc, lr, #4).
void exception_return(u32 target) {
    runtime_tick(runtime_exception_return_refill(target) + 3);
    runtime_exception_return(target);
}

// 0x170: LDMFD SP!, {R2, LR}; MSR CPSR_fc, #0xD3; LDMFD SP!, {R11}; MSR SPSR_fc, R11;
// LDMFD SP!, {R11, R12, LR}; MOVS PC, LR
void swi_complete() {
    INSN(0x170);
    g_cpu.R[2] = pop();
    g_cpu.R[14] = pop();
    NEXT(0x170, 4, 4);
    INSN(0x174);
    runtime_msr_cpsr(0xD3, 9);
    NEXT(0x174, 4, 1);
    INSN(0x178);
    g_cpu.R[11] = pop();
    runtime_msr_spsr(g_cpu.R[11], 9);
    NEXT(0x178, 4, 4);
    INSN(0x17C);
    g_cpu.R[11] = pop();
    g_cpu.R[12] = pop();
    g_cpu.R[14] = pop();
    NEXT(0x17C, 4, 5);
    INSN(0x180);
    note("swi complete");
    exception_return(g_cpu.R[14]);
}

// 0x140: the SWI dispatcher.
void swi_vector() {
    INSN(0x140);
    push(g_cpu.R[14]);
    push(g_cpu.R[12]);
    push(g_cpu.R[11]);
    NEXT(0x140, 4, 5);
    INSN(0x144);
    g_cpu.R[12] = bus_read_u8(g_cpu.R[14] - 2);
    NEXT(0x144, 4, 3);
    INSN(0x148);
    g_cpu.R[12] = bus_read_u32(0x1C8 + 4 * g_cpu.R[12]);
    NEXT(0x148, 4, 3);
    INSN(0x14C);
    g_cpu.R[11] = runtime_mrs_spsr();
    push(g_cpu.R[11]);
    NEXT(0x14C, 4, 3);
    INSN(0x150);
    runtime_msr_cpsr((g_cpu.R[11] & CPSR_I_BIT) | ARM_MODE_SYS, 9);
    push(g_cpu.R[14]);
    push(g_cpu.R[2]);
    g_cpu.R[14] = 0x170;
    NEXT(0x150, 4, 4);
    INSN(0x154);
    note("swi vector routine=%X", g_cpu.R[12]);
    branch_exchange(g_cpu.R[12]);
}

void bios_swi_vector() {
    INSN(0x08);
    synthetic_bios::swi_entry = g_cpu;
    if (!synthetic_bios::swi_vector_runs) {
        note("swi entry");
        return;
    }
    NEXT(0x08, 4, 3);
    g_cpu.R[15] = 0x140;
    swi_vector();
}

// 0x138: LDMFD SP!, {R0-R3, R12, LR}; SUBS PC, LR, #4
void after_interrupt() {
    INSN(0x138);
    g_cpu.R[14] = pop();
    g_cpu.R[12] = pop();
    for (int r = 3; r >= 0; --r) g_cpu.R[r] = pop();
    NEXT(0x138, 4, 8);
    INSN(0x13C);
    note("after interrupt");
    exception_return(g_cpu.R[14] - 4);
}

// 0x128: STMFD SP!, {R0-R3, R12, LR}; MOV R0, #0x04000000; ADD LR, PC, #0; LDR PC, [R0, #-4]
void irq_vector() {
    INSN(0x128);
    for (int r = 0; r < 4; ++r) push(g_cpu.R[r]);
    push(g_cpu.R[12]);
    push(g_cpu.R[14]);
    NEXT(0x128, 4, 7);
    INSN(0x12C);
    g_cpu.R[0] = 0x04000000;
    NEXT(0x12C, 4, 1);
    INSN(0x130);
    g_cpu.R[14] = 0x138;
    NEXT(0x130, 4, 1);
    INSN(0x134);
    const u32 handler = bus_read_u32(g_cpu.R[0] - 4);
    NEXT(0x134, 4, 5);
    note("irq vector handler=%X", handler);
    g_cpu.R[15] = handler & ~1u;
    runtime_dispatch(handler & ~1u);
}

void bios_irq_vector() {
    INSN(0x18);
    synthetic_bios::irq_entry = g_cpu;
    synthetic_bios::irq_entry_cycles = g_runtime_cycles;
    NEXT(0x18, 4, 3);
    g_cpu.R[15] = 0x128;
    irq_vector();
}

void swi_routine_arm() {
    INSN(0x300);
    note("routine 300 r0=%u", g_cpu.R[0]);
    g_cpu.R[0] += 1;
    NEXT(0x300, 4, 1);
    INSN(0x304);
    branch_exchange(g_cpu.R[14]);
}

void swi_routine_thumb() {
    INSN(0x310);
    note("routine 310 r0=%u thumb=%u", g_cpu.R[0], (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u);
    g_cpu.R[0] += 1;
    NEXT(0x310, 2, 1);
    INSN(0x312);
    branch_exchange(g_cpu.R[14]);
}

// The game's IRQ handler: acknowledge IE AND IF, BX LR.
void game_irq_handler() {
    INSN(0x08000100);
    synthetic_bios::handler_from_halt = g_runtime_irq_from_halt;
    synthetic_bios::handler_floor = runtime_call_stack_floor();
    synthetic_bios::handler_depth = runtime_call_stack_depth();
    const u32 pending = bus_read_u16(g_cpu.R[0] + 0x200) & bus_read_u16(g_cpu.R[0] + 0x202);
    NEXT(0x08000100, 4, 3);
    INSN(0x08000104);
    bus_write_u16(g_cpu.R[0] + 0x202, static_cast<u16>(pending));
    note("handler pending=%X mode=%X", pending, g_cpu.cpsr & CPSR_MODE_MASK);
    NEXT(0x08000104, 4, 3);
    INSN(0x08000108);
    branch_exchange(g_cpu.R[14]);
}

// A handler that branches to itself.
void game_irq_handler_spinning() {
    INSN(0x08000180);
    NEXT(0x08000180, 4, 3);
    g_cpu.R[15] = 0x08000180;
}

}  // namespace

extern "C" {

const DispatchEntry kBiosDispatchTable[] = {
    {0x008, 0, 0, 0, bios_swi_vector},   {0x018, 0, 0, 0, bios_irq_vector}, {0x128, 0, 0, 0, irq_vector},
    {0x138, 0, 0, 0, after_interrupt},   {0x140, 0, 0, 0, swi_vector},      {0x170, 0, 0, 0, swi_complete},
    {0x300, 0, 0, 0, swi_routine_arm},   {0x310, 1, 0, 0, swi_routine_thumb},
};
const u32 kBiosDispatchTableLen = sizeof(kBiosDispatchTable) / sizeof(kBiosDispatchTable[0]);
const char kBiosDispatchTableSha1[] = "";

const DispatchEntry kDispatchTable[] = {
    {0x08000100, 0, 0, 0, game_irq_handler},
    {0x08000180, 0, 0, 0, game_irq_handler_spinning},
};
const u32 kDispatchTableLen = sizeof(kDispatchTable) / sizeof(kDispatchTable[0]);
const char kTranslatedRomSha1[1] = "";

}  // extern "C"
