// Call-return stack: the return address every live native BL frame waits for.
//
// Entries below the host-less mark have no native frame (restored from a
// snapshot or by the interpreter bridge); only they may be evicted when the
// stack is full. Returns never pop below the floor, which IRQ entry raises
// while a handler runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/platform/log.h"

namespace {

using korvane::runtime_arm::kCallStackCapacity;

u32 g_call_return_stack[kCallStackCapacity];
// Depth and floor are read by the debug server's thread.
std::atomic<u32> g_call_return_depth;
std::atomic<u32> g_call_return_floor;
u32 g_call_return_hostless;

inline u32 depth() { return g_call_return_depth.load(std::memory_order_relaxed); }
inline u32 floor_index() { return g_call_return_floor.load(std::memory_order_relaxed); }
inline void set_depth(u32 d) { g_call_return_depth.store(d, std::memory_order_relaxed); }

// Pops down to `d`, lowering the host-less mark with it.
inline void pop_to(u32 d) {
    set_depth(d);
    if (g_call_return_hostless > d) g_call_return_hostless = d;
}

inline bool power_of_two(u64 v) { return v != 0 && (v & (v - 1)) == 0; }

void trace_call(u32 pc, u32 addr, u32 value, u32 aux) {
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_CALL, pc, addr, value, aux);
}

// Drops the oldest half of the host-less entries above the floor.
void evict_hostless(u32 rp) {
    const u32 floor = floor_index();
    const u32 d = depth();
    u32 n = (g_call_return_hostless - floor + 1) / 2;
    if (n == 0) n = 1;
    std::memmove(&g_call_return_stack[floor], &g_call_return_stack[floor + n],
                 (d - floor - n) * sizeof(u32));
    set_depth(d - n);
    g_call_return_hostless -= n;
    const u64 count = g_runtime_call_return_evictions.fetch_add(1, std::memory_order_relaxed) + 1;
    if (power_of_two(count))
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                    "evicted %u host-less call-return entries at return_pc=0x%08X "
                                    "(eviction #%llu)\n",
                                    n, rp, static_cast<unsigned long long>(count));
    trace_call(rp, n, depth(), 6);
}

}  // namespace

namespace korvane::runtime_arm {

void call_stack_reset() {
    set_depth(0);
    g_call_return_hostless = 0;
}

void call_stack_set_floor(u32 floor) { g_call_return_floor.store(floor, std::memory_order_relaxed); }

u32 call_stack_hostless() { return g_call_return_hostless; }

void call_stack_truncate(u32 d) {
    if (d < depth()) pop_to(d);
}

}  // namespace korvane::runtime_arm

extern "C" {

void runtime_call_push_return(u32 return_pc) {
    const u32 rp = return_pc & ~1u;
    if (depth() == kCallStackCapacity) {
        if (floor_index() >= g_call_return_hostless) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                        "generated call-return stack overflow at return_pc=0x%08X\n", rp);
            runtime_trace_dump_recent(96);
            std::abort();
        }
        evict_hostless(rp);
    }
    const u32 d = depth();
    g_call_return_stack[d] = rp;
    set_depth(d + 1);
    trace_call(rp, rp, d + 1, 1);
}

int runtime_call_should_return(u32 target) {
    const u32 t = target & ~1u;
    const u32 d = depth();
    const u32 floor = floor_index();
    for (u32 i = d; i > floor; --i) {
        if (g_call_return_stack[i - 1] != t) continue;
        trace_call(t, t, d, i == d ? 2 : 5);
        pop_to(i - 1);
        return 1;
    }
    trace_call(t, d == 0 ? 0xFFFFFFFFu : g_call_return_stack[d - 1], d, 3);
    return 0;
}

void runtime_call_cancel_return(u32 return_pc) {
    if (korvane::runtime_dispatch_suspended()) return;
    const u32 rp = return_pc & ~1u;
    const u32 d = depth();
    if (d > floor_index() && g_call_return_stack[d - 1] == rp) {
        trace_call(rp, rp, d, 4);
        pop_to(d - 1);
    }
}

u32 runtime_call_stack_depth() { return depth(); }

u32 runtime_call_stack_floor() { return floor_index(); }

const u32* runtime_call_stack_data() { return g_call_return_stack; }

void runtime_call_stack_restore(const u32* data, u32 count) {
    const u32 n = count < kCallStackCapacity ? count : kCallStackCapacity;
    if (n != 0) std::memcpy(g_call_return_stack, data, n * sizeof(u32));
    set_depth(n);
    g_call_return_hostless = n;
}

}  // extern "C"
