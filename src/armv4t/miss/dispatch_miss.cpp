// Stand-in until the interpreter bridge lands: a miss is fatal.
#include "src/armv4t/miss/dispatch_miss.h"

#include <cstdio>
#include <cstdlib>

extern "C" int runtime_dispatch_miss(u32 pc) {
    std::fprintf(stderr, "runtime_dispatch_miss: no translated code at pc=0x%08X\n", pc);
    std::fflush(stderr);
    std::abort();
}
