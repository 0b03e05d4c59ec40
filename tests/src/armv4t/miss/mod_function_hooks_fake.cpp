#include "tests/src/armv4t/miss/mod_function_hooks_fake.h"

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/mod_function_hooks.h"

namespace misstest {
std::vector<HookCall> g_hook_calls;
u32 g_hook_takes_pc = 0;
}  // namespace misstest

namespace {

int recording_function_entry(u32 pc, u32 thumb, ArmCpuState* cpu) {
    misstest::g_hook_calls.push_back(
        {pc, thumb, g_runtime_cycles, cpu->R[0], g_runtime_force_interp_step_active, g_tick_ctx});
    return pc == misstest::g_hook_takes_pc ? 1 : 0;
}

const bool recording_function_entry_installed = (set_mod_function_entry(recording_function_entry), true);

}  // namespace
