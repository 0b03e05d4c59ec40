// The saved guest execution context of the multiplayer execution mode.
//
// Dispatch consults the callbacks of the resumable context; IRQ entry and
// exception return keep its IRQ continuations. Capture and restore live with
// the exception code.
#pragma once

#include <vector>

#include "src/runtime/core/runtime_arm.h"

// One IRQ entered while a context was resumable and not yet returned.
struct RuntimeIrqContinuation {
    u32 r0, r1, r2, r3;
    u32 r12;
    u32 floor;       // call-return floor before the IRQ
    u32 depth;       // call-return depth at the IRQ
    u32 iret_depth;  // g_irq_iret_depth before the IRQ
};

struct RuntimeArmContext {
    ArmCpuState cpu{};
    std::vector<u32> call_stack;
    std::vector<RuntimeIrqContinuation> irq_continuations;
    std::vector<RuntimeSwiContinuation> swi_continuations;
    u32 call_return_floor = 0;
    u32 irq_nest_depth = 0;
    u32 irq_iret_depth = 0;
    u32 resume_pc = 0;
    u32 irq_from_halt = 0;
    u64 irq_entries = 0;
    void* thumb_alu_imm_override = nullptr;
    void* bus_read_override = nullptr;
    int (*ram_dispatch_hook)(u32 pc, int thumb) = nullptr;
    int (*ram_dispatch_gate)(u32 pc, int thumb) = nullptr;
    void (*ram_dispatch_notify)(u32 pc) = nullptr;
    int (*force_interp_hook)(u32 pc, int thumb) = nullptr;
    void (*function_entry_hook)(u32 entry_pc) = nullptr;
    bool (*bios_hle_hook)(u32 swi_number) = nullptr;
    int (*dispatch_intercept)(u32 pc, int thumb) = nullptr;
};
