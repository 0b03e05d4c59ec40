// A synthetic translated BIOS and game for the exception tests, linked ahead
// of the core in place of the generated tables (synthetic_bios.cpp).
//
// BIOS rows (ARM): the SWI vector 0x08 and its dispatcher 0x140 (registers
// saved on the Supervisor stack, routine from the BIOS image's jump table at
// 0x1C8, System mode, BX to it with R14 = 0x170), the SWI epilogue 0x170
// (back to Supervisor, exception return to R14), the IRQ vector 0x18 and its
// dispatcher 0x128 (R0-R3, R12, R14 on the IRQ stack, R14 = 0x138, the game's
// handler from 0x03FFFFFC), and the IRQ epilogue 0x138 (exception return to
// R14 - 4). SWI routines: 0x300 (ARM) and 0x310 (Thumb), each adds 1 to R0.
//
// Game rows (ARM, cartridge): the IRQ handler 0x08000100 (acknowledges every
// pending interrupt, BX LR) and a handler 0x08000180 that never returns.
#pragma once

#include <string>
#include <vector>

#include "src/runtime/core/runtime_arm.h"

namespace synthetic_bios {

inline constexpr u32 kSwiRoutineArm = 0x300;
inline constexpr u32 kSwiRoutineThumb = 0x311;  // bit 0: Thumb
inline constexpr u32 kIrqHandler = 0x08000100;
inline constexpr u32 kIrqHandlerSpinning = 0x08000180;

// What ran, in order ("swi vector", "routine 300 r0=5", "handler", ...).
std::vector<std::string>& log();
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Register file on entry to the SWI and IRQ vectors.
extern ArmCpuState swi_entry;
extern ArmCpuState irq_entry;
// The clock when the IRQ vector's first instruction began.
extern u64 irq_entry_cycles;
// g_runtime_irq_from_halt, call-return floor and depth seen by the handler.
extern u32 handler_from_halt;
extern u32 handler_floor;
extern u32 handler_depth;

// False: the SWI vector records its entry and returns at once, leaving the
// exception (and its ledger entry) open.
extern bool swi_vector_runs;

// Clears the log and the switches.
void reset();

}  // namespace synthetic_bios
