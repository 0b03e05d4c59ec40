// Stand-in until the mod runtime lands: no hook is ever registered.
#include "src/runtime/mods/mod_function_hooks.h"

extern "C" {
int g_mod_function_hooks_registered = 0;
}

extern "C" int gba_mod_function_entry(u32, u32, ArmCpuState*) { return 0; }
