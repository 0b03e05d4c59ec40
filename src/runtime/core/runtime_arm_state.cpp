// Guest register file, runtime globals and the runtime lifecycle.
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"

extern "C" {

ArmCpuState g_cpu;
u32 g_runtime_resume_pc;
void (*g_runtime_fn_entry_hook)(u32);
int g_runtime_insn_trace;
int g_runtime_trace_enabled = korvane::runtime_arm::trace_switch_from_environment();
bool (*g_bios_hle_hook)(u32);
int (*g_runtime_force_interp_hook)(u32, int);
int g_runtime_force_interp_step_active;
u32 g_runtime_observed_pcs[4];
u32 g_runtime_observed_pc_count;
void (*g_runtime_dispatch_observer)(u32, int);
const u8* (*g_runtime_ram_code_view)(u32, u32);
int (*g_runtime_ram_dispatch_hook)(u32, int);
void* g_runtime_bus_read_override;
void* g_runtime_thumb_alu_imm_override;
u32 g_irq_nest_depth;
u32 g_irq_iret_depth;
std::atomic<u64> g_runtime_irq_max_depth;
std::atomic<u64> g_runtime_irq_entries;
u32 g_runtime_irq_from_halt;
std::atomic<u64> g_runtime_call_return_evictions;
constinit thread_local u32 g_runtime_native_ram_base;
constinit thread_local u32 g_runtime_tail_arg;

}  // extern "C"

constinit thread_local RuntimeNativeRamCopy g_runtime_native_ram_copy{};

namespace korvane::runtime_arm {

void* g_bus_handle;
RuntimeSwiContinuation g_swi_ledger[kSwiLedgerCapacity];
u32 g_swi_ledger_depth;

int trace_switch_from_environment() {
    using korvane::platform::env_switch;
    namespace rule = korvane::platform::env_rule;
    if (env_switch("KORVANE_RUNTIME_TRACE")) return 1;
    // Asking for any trace-driven stop turns tracing on, whatever the value.
    static const char* const kTraceUsers[] = {
        "KORVANE_TRACE_ON_DISPATCH_MISS", "KORVANE_ABORT_ON_BIOS_WRITE",
        "KORVANE_ABORT_ON_MEM_WRITE_ADDR", "KORVANE_ABORT_ON_MEM_READ_HIGH",
        "KORVANE_ABORT_AFTER_BRANCHES",   "KORVANE_ABORT_ON_BRANCH_PC",
    };
    for (const char* name : kTraceUsers)
        if (env_switch(name, rule::any_value)) return 1;
    return 0;
}

}  // namespace korvane::runtime_arm

namespace {

void reset_session_stacks(void* handle) {
    korvane::runtime_arm::g_swi_ledger_depth = 0;
    korvane::runtime_arm::call_stack_reset();
    korvane::runtime_arm::g_bus_handle = handle;
}

}  // namespace

extern "C" void runtime_init(void* bus_handle) {
    reset_session_stacks(bus_handle);
    korvane::runtime_bios_table_reset();
    runtime_attention_refresh();
}

extern "C" void runtime_shutdown() { reset_session_stacks(nullptr); }

extern "C" u32 runtime_current_pc() { return g_cpu.R[15]; }
