// Stand-ins until the interpreter bridge lands: interpreting is fatal, the
// forced step does nothing and force-interpretation stays off.
#include "src/armv4t/miss/interp_bridge.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

int g_force_interp = 0;

int runtime_bridge_interpret(u32 pc, u32 thumb, u32, u64) {
    std::fprintf(stderr, "runtime_bridge_interpret: no interpreter bridge for pc=0x%08X (%s)\n", pc,
                 thumb ? "Thumb" : "ARM");
    std::fflush(stderr);
    std::abort();
}

void runtime_force_interp_step() {}

void runtime_unimplemented_op(const char* op, u32 pc) {
    std::fprintf(stderr, "runtime_arm: unimplemented op %s at pc=0x%08X\n", op != nullptr ? op : "(null)", pc);
    std::fflush(stderr);
    std::abort();
}

}  // extern "C"
