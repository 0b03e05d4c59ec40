// A recording stand-in for the mod function hooks (mod_function_hooks_fake.cpp
// installs it in the fake tests): every call with what the hook sees.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace misstest {

struct HookCall {
    u32 pc;
    u32 thumb;
    u64 clock;          // g_runtime_cycles
    u32 r0;
    int step_active;    // g_runtime_force_interp_step_active
    std::string label;  // g_tick_ctx
    bool operator==(const HookCall&) const = default;
};

extern std::vector<HookCall> g_hook_calls;
extern u32 g_hook_takes_pc;  // the hook handles the call at this address (0: none)

}  // namespace misstest
