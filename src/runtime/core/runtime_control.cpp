// The yield check that translated code makes before every guest instruction,
// the frame end with present-in-place, and the break address.
//
// At each new VBlank outside interrupt handlers, once the guest runs in User
// or System mode (in any mode once the run must stop, or when two VBlanks
// have passed since the last frame end), the check either makes the
// translated call chain unwind to the session runner (classic yield) or calls
// the runner's frame-present hook, which does the frame's host work from
// inside the guest's VBlank wait so the guest can go on without unwinding.
// Two budgets bound how deep the translated chain may grow meanwhile: the
// call-return depth and the host stack used below the base the runner marked.
//
// The common path is a handful of flag tests and one comparison of the VBlank
// count; everything rarer lives in out-of-line functions.
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "machine/core/gba_bus.h"
#include "machine/ppu/gba_ppu.h"
#include "src/platform/env.h"
#include "src/platform/log.h"
#include "src/platform/thread_stack.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/runtime_timing.h"

extern "C" {
std::atomic<u32> g_runtime_break_pc{0};
// Everything set until the first refresh.
u32 g_runtime_attention = ~0u;
RuntimeRamCodeSpan g_runtime_ram_code_span;
u32 g_runtime_bios_fetch[2];
}

bool g_in_frame_present_hook;
void* g_present_stack_base;

namespace korvane::runtime_control {
int g_watchdog_state;
}  // namespace korvane::runtime_control

namespace {

namespace env = korvane::platform;
using korvane::runtime_control::g_watchdog_state;
namespace rc = korvane::runtime_control;

struct YieldSettings {
    bool yield_on_vblank;
    u32 call_depth_limit;
    u64 stack_budget;  // as configured, before the clamp to the real stack
};

const YieldSettings& settings() {
    static const YieldSettings s{
        rc::parse_yield_on_vblank(env::env_raw("KORVANE_YIELD_ON_VBLANK")),
        rc::parse_call_depth_limit(env::env_raw("KORVANE_PRESENT_IN_PLACE_CALL_DEPTH")),
        rc::parse_stack_budget(env::env_raw("KORVANE_PRESENT_IN_PLACE_STACK_KB")),
    };
    return s;
}

// The budget in force: the configured one until a base is marked, then the
// clamped one of the thread that marked it.
u64 g_effective_stack_budget;
bool g_effective_stack_budget_set;

u64 g_call_depth_unwinds;
u64 g_stack_unwinds;

// The frame whose VBlank ends a bounded run; none by default.
constexpr u64 kNoFrameLimit = ~u64{0};
u64 g_frame_limit = kNoFrameLimit;

// Unsigned number in decimal, 0x-hexadecimal or 0-octal, up to the first
// character that does not fit; text that is no number reads as 0.
unsigned long long parse_number(const char* text) { return std::strtoull(text, nullptr, 0); }

u64 stack_used_at(const void* here) {
    const auto base = reinterpret_cast<std::uintptr_t>(g_present_stack_base);
    const auto at = reinterpret_cast<std::uintptr_t>(here);
    return base != 0 && at < base ? base - at : 0;
}

struct InFramePresentHook {
    InFramePresentHook() { g_in_frame_present_hook = true; }
    ~InFramePresentHook() { g_in_frame_present_hook = false; }
    InFramePresentHook(const InFramePresentHook&) = delete;
    InFramePresentHook& operator=(const InFramePresentHook&) = delete;
};

// The frame-end branch; the caller checked the conditions.
[[gnu::noinline]] bool frame_end() {
    g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
    if (!g_frame_present_hook) return true;
    bool quit;
    {
        InFramePresentHook in_hook;
        quit = g_frame_present_hook();
    }
    if (quit || runtime_frame_limit_reached()) {
        g_frame_present_quit = true;
        return true;
    }
    if (g_frame_present_unwind) {
        g_frame_present_unwind = false;
        return true;
    }
    const u32 depth = runtime_call_stack_depth();
    const u32 limit = settings().call_depth_limit;
    if (depth >= limit) {
        const u64 count = ++g_call_depth_unwinds;
        if (std::has_single_bit(count))
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeNote,
                                        korvane::platform::LogLevel::kWarning,
                                        "present-in-place call-depth unwind depth=%u limit=%u count=%llu pc=0x%08X\n",
                                        depth, limit, static_cast<unsigned long long>(count), g_cpu.R[15]);
        return true;
    }
    const u64 used = stack_used_at(__builtin_frame_address(0));
    const u64 budget = present_in_place_stack_budget();
    if (used >= budget) {
        const u64 count = ++g_stack_unwinds;
        if (std::has_single_bit(count))
            korvane::platform::log_line(
                korvane::platform::LogCategory::kRuntimeNote, korvane::platform::LogLevel::kWarning,
                "present-in-place host-stack unwind used=%zu budget=%zu guest_depth=%u count=%llu "
                "pc=0x%08X\n",
                static_cast<size_t>(used), static_cast<size_t>(budget), depth, static_cast<unsigned long long>(count),
                g_cpu.R[15]);
        return true;
    }
    return false;
}

// An ordinary frame end needs User or System mode. A run that must stop ends
// the frame in any mode, and so does a guest that has stayed out of those
// modes for two VBlanks: a guest spinning in a mode of its own choosing still
// returns to the runner. Never inside an interrupt handler the device step
// entered: that handler runs to its return before the step can finish, or
// its nest ends without the return (irq_nest_must_end).
[[gnu::noinline]] bool frame_end_due() {
    if (g_irq_nest_depth != 0) return false;
    if (runtime_frame_limit_reached()) return true;
    if (!settings().yield_on_vblank) return false;
    const u32 mode = g_cpu.cpsr & CPSR_MODE_MASK;
    return mode == ARM_MODE_USR || mode == ARM_MODE_SYS ||
           g_runtime_vblank_starts - g_runtime_yielded_vblank_start >= 2;
}

// Whether a handler that has not returned has held back frame ends long
// enough: two VBlanks, while frame ends come at VBlank or the run's last
// frame has been reached.
bool nest_holds_frame_end_too_long() {
    if (g_runtime_vblank_starts - g_runtime_yielded_vblank_start < 2) return false;
    return settings().yield_on_vblank || runtime_frame_limit_reached();
}

[[gnu::noinline]] void watchdog(bool halted) {
    if (g_watchdog_state == 0) {
        g_watchdog_state = rc::parse_watchdog_switch(env::env_raw("KORVANE_HANG_WATCHDOG")) ? 2 : 1;
        runtime_attention_refresh();
    }
    if (g_watchdog_state == 2) rc::watchdog_step(halted);
}

[[gnu::noinline]] bool break_hit(u32 pc) {
    const char* path = env::env_raw("KORVANE_BREAK_FP");
    if (path != nullptr && path[0] != '\0') {
        const u32 records = runtime_fp_save_file(path);
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeBreak, korvane::platform::LogLevel::kInfo,
                                    "pc=0x%08X \u2014 instruction ring dumped to %s (%u records)\n", pc, path, records);
    }
    return true;
}

[[gnu::noinline]] void latch_bios_prefetch(gba::GbaBus& bus, u32 pc) {
    bus.latch_bios_fetch(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0);
}

}  // namespace

namespace korvane::runtime_arm {

bool irq_nest_must_end() {
    const gba::GbaBus* const bus = g_active_bus;
    if (bus != nullptr && bus->io.halted) return true;
    return nest_holds_frame_end_too_long();
}

}  // namespace korvane::runtime_arm

namespace korvane::runtime_control {

bool parse_yield_on_vblank(const char* text) { return env::env_rule::on_unless_exactly_zero(text); }

u32 parse_call_depth_limit(const char* text) {
    if (text == nullptr || text[0] == '\0') return 512;
    const unsigned long long v = parse_number(text);
    return v >= 1 && v <= 1023 ? static_cast<u32>(v) : 512;
}

u64 parse_stack_budget(const char* text) {
    constexpr u64 kDefault = 1024 * 1024;
    if (text == nullptr || text[0] == '\0') return kDefault;
    const unsigned long long v = parse_number(text);
    return v >= 64 && v <= 65536 ? v * 1024 : kDefault;
}

}  // namespace korvane::runtime_control

namespace {
// Test seam: off, the attention word always asks for the calls.
bool g_inline_frame = true;
}  // namespace

extern "C" void runtime_attention_refresh() {
    if (!g_inline_frame) [[unlikely]] {
        g_runtime_attention = ~0u;
        return;
    }
    const gba::GbaBus* const bus = g_active_bus;
    u32 a = 0;
    if (g_session_execution) a |= kRuntimeAttentionSession;
    if (g_runtime_shadow_tick != 0) a |= kRuntimeAttentionShadow;
    if (bus == nullptr || g_active_ppu == nullptr) a |= kRuntimeAttentionUnbound;
    if (korvane::runtime_timing::g_probe_hi != 0) a |= kRuntimeAttentionProbe;
    if (g_host_service_hook) a |= kRuntimeAttentionService;
    if (bus != nullptr) {
        if (korvane::runtime_timing::irq_wants_tick(bus->io)) a |= kRuntimeAttentionIrq;
        if (bus->io.dma_steal_cycles != 0) a |= kRuntimeAttentionDmaSteal;
        if (bus->io.halted) a |= kRuntimeAttentionHalted;
    }
    if (g_runtime_force_interp_hook != nullptr) a |= kRuntimeAttentionForceHook;
    // The quit bit also stands for a handler that left its nest: the yield
    // check answers both at once.
    if (g_frame_present_quit || korvane::g_irq_nest_left) a |= kRuntimeAttentionQuit;
    if (g_runtime_vblank_starts != g_runtime_yielded_vblank_start) a |= kRuntimeAttentionVBlank;
    if (g_watchdog_state != 1) a |= kRuntimeAttentionWatchdog;
    if (g_runtime_break_pc.load(std::memory_order_relaxed) != 0) a |= kRuntimeAttentionBreak;
    // The RAM code bit is the overlay service's (runtime_set_ram_code_span
    // and the overlay yield check): kept as it is.
    if (g_runtime_attention != ~0u) {
        a |= g_runtime_attention & kRuntimeAttentionRamCode;
    } else if (g_runtime_ram_code_span.length != 0) {
        a |= kRuntimeAttentionRamCode;
    }
    g_runtime_attention = a;
}

extern "C" void runtime_attention_note_cpsr() {
    u32 a = g_runtime_attention;
    // A word with every bit set (the in-line frame off) stays so.
    if (a == ~0u) [[unlikely]] return;
    const gba::GbaBus* const bus = g_active_bus;
    a &= ~kRuntimeAttentionIrq;
    if (bus != nullptr && korvane::runtime_timing::irq_wants_tick(bus->io)) a |= kRuntimeAttentionIrq;
    g_runtime_attention = a;
}

extern "C" void runtime_set_ram_code_span(u32 first, u32 length) {
    g_runtime_ram_code_span = {first, length};
    const bool running = length != 0;
    // A word with every bit set (before the first refresh, or the in-line
    // frame off) stays so.
    if (g_runtime_attention == ~0u) return;
    // Code entered or returned to is asked about once: whether its pages
    // moved while other code ran.
    if (running) {
        g_runtime_attention |= kRuntimeAttentionRamCode;
    } else {
        g_runtime_attention &= ~kRuntimeAttentionRamCode;
    }
}

extern "C" bool runtime_should_yield() {
    // Session execution has its own step and slice rules.
    if (g_session_execution) [[unlikely]] return rc::session_yield_check();

    // An interrupt handler left its nest: the code it came into unwinds
    // before anything of it runs.
    if (korvane::g_irq_nest_left) [[unlikely]] return true;

    gba::GbaBus* const bus = g_active_bus;
    const u32 pc = g_cpu.R[15];
    if (pc <= 0x3FFF && bus != nullptr) [[unlikely]] latch_bios_prefetch(*bus, pc);

    if (g_runtime_force_interp_hook != nullptr && g_runtime_force_interp_step_active == 0) [[unlikely]] {
        if (g_runtime_force_interp_hook(pc & ~1u, (g_cpu.cpsr & CPSR_T_BIT) != 0 ? 1 : 0) != 0) return true;
    }
    if (g_frame_present_quit) [[unlikely]] return true;

    const bool halted = bus != nullptr && bus->io.halted;

    if (g_runtime_vblank_starts != g_runtime_yielded_vblank_start) [[unlikely]] {
        // A nest that must end returns to its interrupt entry, which ends it.
        if (g_irq_nest_depth != 0 && korvane::runtime_arm::irq_nest_must_end()) return true;
        if (frame_end_due()) {
            const bool yield = frame_end();
            runtime_attention_refresh();
            return yield;
        }
    }
    if (g_watchdog_state != 1) [[unlikely]] watchdog(halted);

    const u32 break_pc = g_runtime_break_pc.load(std::memory_order_relaxed);
    if (break_pc != 0 && break_pc == g_cpu.R[15]) [[unlikely]] return break_hit(break_pc);

    // The attention word asked for this check and nothing here called for
    // it: what asked may have passed (a frame end that is still due keeps it).
    if (!halted && (g_runtime_attention & kRuntimeAttentionYield) != 0 &&
        g_runtime_vblank_starts == g_runtime_yielded_vblank_start) [[unlikely]] {
        runtime_attention_refresh();
    }
    return halted;
}

void runtime_set_frame_limit(u64 frame) { g_frame_limit = frame; }

void runtime_clear_frame_limit() { g_frame_limit = kNoFrameLimit; }

bool runtime_frame_limit_reached() {
    const gba::GbaPpu* ppu = g_active_ppu;
    if (g_frame_limit == kNoFrameLimit || ppu == nullptr) return false;
    return ppu->frame_counter > g_frame_limit ||
           (ppu->frame_counter == g_frame_limit && ppu->line >= gba::GbaPpu::kVBlankLine);
}

void runtime_request_present_unwind() {
    if (g_in_frame_present_hook) g_frame_present_unwind = true;
}

[[gnu::noinline]] void runtime_mark_present_stack_base() {
    void* const base = __builtin_frame_address(0);
    g_present_stack_base = base;
    u64 budget = settings().stack_budget;
    korvane::platform::StackBounds stack{};
    const auto at = reinterpret_cast<std::uintptr_t>(base);
    if (korvane::platform::current_thread_stack(&stack) && at > stack.low && at <= stack.high)
        budget = rc::clamp_stack_budget(budget, at, stack.low);
    g_effective_stack_budget = budget;
    g_effective_stack_budget_set = true;
}

u32 present_in_place_call_depth_limit() { return settings().call_depth_limit; }

u64 present_in_place_stack_budget() {
    return g_effective_stack_budget_set ? g_effective_stack_budget : settings().stack_budget;
}

[[gnu::noinline]] u64 present_in_place_stack_used() { return stack_used_at(__builtin_frame_address(0)); }

namespace korvane {

bool native_service_window_allowed() { return !g_session_execution && g_runtime_shadow_tick == 0; }

}  // namespace korvane

namespace korvane::runtime_timing {

void sampler_start_if_requested() { korvane::start_sampler(); }

void set_inline_frame(bool on) {
    g_inline_frame = on;
    runtime_attention_refresh();
}

void bind_bios_fetch(gba::GbaBus* previous, gba::GbaBus* bus) {
    if (previous != nullptr) {
        previous->settle_bios_fetch();
        previous->bios_fetch = nullptr;
    }
    g_runtime_bios_fetch[0] = g_runtime_bios_fetch[1] = 0;
    if (bus != nullptr) bus->bios_fetch = g_runtime_bios_fetch;
}

}  // namespace korvane::runtime_timing
