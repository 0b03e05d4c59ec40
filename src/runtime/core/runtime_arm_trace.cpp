// Trace ring of control-flow and memory events, its dump, and the abort
// triggers that stop the program at a chosen event.
//
// The debug server copies the ring from its own thread without a lock: the
// indices are relaxed atomics, and an entry being written at that moment can
// be copied half-written.
#include <cstdio>
#include <cstdlib>

#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/symbol_lookup.h"
#include "src/platform/log.h"

namespace {

constexpr u32 kTraceCapacity = 4096;

RuntimeTraceEntry g_trace_ring[kTraceCapacity];
std::atomic<u32> g_trace_write;
std::atomic<u32> g_trace_count;
u32 g_trace_seq;

const char* kind_text(u32 kind) {
    static const char* const kNames[] = {"unknown", "dispatch", "exchange", "swi",  "mem_w",
                                         "branch",  "irq",      "call",     "mem_r", "code_mismatch"};
    return kind < sizeof(kNames) / sizeof(kNames[0]) ? kNames[kind] : kNames[0];
}

// " <name+0xOFF>" for a symbol, cut at 96 bytes, or "".
struct SymbolText {
    char text[96] = "";
};

SymbolText code_symbol(u32 addr) {
    SymbolText s;
    u32 off = 0;
    if (const char* name = gba_symbol_lookup(addr, &off))
        std::snprintf(s.text, sizeof(s.text), " <%s+0x%X>", name, off);
    return s;
}

SymbolText data_symbol(u32 addr) {
    SymbolText s;
    u32 off = 0;
    if (const char* name = gba_data_symbol_lookup(addr, &off))
        std::snprintf(s.text, sizeof(s.text), " <%s+0x%X>", name, off);
    return s;
}

// ---- Abort triggers: each variable is read once, at its first use. ----

struct U32Setting {
    bool set = false;
    u32 value = 0;
};

U32Setting read_u32(const char* name) {
    const char* v = korvane::platform::env_raw(name);
    if (v == nullptr) return {};
    return {true, static_cast<u32>(std::strtoul(v, nullptr, 0))};
}

struct AbortTriggers {
    bool bios_write = korvane::platform::env_raw("KORVANE_ABORT_ON_BIOS_WRITE") != nullptr;
    U32Setting mem_write_addr = read_u32("KORVANE_ABORT_ON_MEM_WRITE_ADDR");
    u64 mem_write_min_frame = 0;
    bool mem_write_value_set = false;
    u32 mem_write_value = 0;
    u32 dump_depth = 160;
    bool mem_read_high = korvane::platform::env_raw("KORVANE_ABORT_ON_MEM_READ_HIGH") != nullptr;
    bool branch_countdown_set = false;
    long long branch_countdown = 0;
    U32Setting branch_pc = read_u32("KORVANE_ABORT_ON_BRANCH_PC");

    AbortTriggers() {
        if (const char* v = korvane::platform::env_raw("KORVANE_ABORT_ON_MEM_WRITE_MIN_FRAME"))
            mem_write_min_frame = std::strtoull(v, nullptr, 0);
        if (const char* v = korvane::platform::env_raw("KORVANE_ABORT_ON_MEM_WRITE_VALUE")) {
            mem_write_value_set = true;
            mem_write_value = static_cast<u32>(std::strtoull(v, nullptr, 0));
        }
        const U32Setting depth = read_u32("KORVANE_TRACE_DUMP_DEPTH");
        if (depth.set && depth.value != 0) dump_depth = depth.value;
        if (const char* v = korvane::platform::env_raw("KORVANE_ABORT_AFTER_BRANCHES")) {
            branch_countdown_set = true;
            branch_countdown = std::atoi(v);
        }
    }
};

AbortTriggers& triggers() {
    static AbortTriggers t;
    return t;
}

[[noreturn]] void dump_and_abort(u32 depth) {
    runtime_trace_dump_recent(depth);
    std::abort();
}

void check_abort_triggers(u32 kind, u32 pc, u32 addr, u32 value, u32 aux) {
    if (kind == RUNTIME_TRACE_MEM_WRITE) {
        AbortTriggers& t = triggers();
        if (t.bios_write && addr <= 0x3FFF) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeTrace,
                                        korvane::platform::LogLevel::kInfo,
                                        "generated BIOS-region write pc=0x%08X addr=0x%08X "
                                        "value=0x%08X width=%u\n",
                                        pc, addr, value, aux);
            dump_and_abort(96);
        }
        if (t.mem_write_addr.set && addr == t.mem_write_addr.value &&
            g_runtime_vblank_starts >= t.mem_write_min_frame &&
            (!t.mem_write_value_set || value == t.mem_write_value)) {
            const SymbolText code = code_symbol(pc);
            const SymbolText data = data_symbol(addr);
            korvane::platform::log_line(
                korvane::platform::LogCategory::kRuntimeTrace, korvane::platform::LogLevel::kInfo,
                "mem-write-addr abort pc=0x%08X%s addr=0x%08X%s value=0x%08X "
                "width=%u (vblanks=%llu)\n",
                pc, code.text, addr, data.text, value, aux, static_cast<unsigned long long>(g_runtime_vblank_starts));
            dump_and_abort(t.dump_depth);
        }
    } else if (kind == RUNTIME_TRACE_MEM_READ) {
        if (triggers().mem_read_high && addr > 0x0DFFFFFF) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeTrace,
                                        korvane::platform::LogLevel::kInfo,
                                        "high mem-read abort pc=0x%08X addr=0x%08X value=0x%08X "
                                        "width=%u\n",
                                        pc, addr, value, aux);
            dump_and_abort(160);
        }
    } else if (kind == RUNTIME_TRACE_BRANCH) {
        AbortTriggers& t = triggers();
        if (t.branch_countdown_set && t.branch_countdown >= 0) {
            if (t.branch_countdown == 0) {
                korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeTrace,
                                            korvane::platform::LogLevel::kInfo,
                                            "branch abort at pc=0x%08X target=0x%08X\n", pc, addr);
                dump_and_abort(96);
            }
            --t.branch_countdown;
        }
        if (t.branch_pc.set && pc == t.branch_pc.value) {
            korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeTrace,
                                        korvane::platform::LogLevel::kInfo,
                                        "branch-pc abort at pc=0x%08X target=0x%08X\n", pc, addr);
            dump_and_abort(160);
        }
    }
}

// Index of the oldest of the newest `n` entries.
u32 oldest_of_newest(u32 n) {
    return (g_trace_write.load(std::memory_order_relaxed) + kTraceCapacity - n) % kTraceCapacity;
}

}  // namespace

extern "C" {

void runtime_trace_event(u32 kind, u32 pc, u32 addr, u32 value, u32 aux) {
    if (!g_runtime_trace_enabled) return;
    const u32 w = g_trace_write.load(std::memory_order_relaxed);
    RuntimeTraceEntry& e = g_trace_ring[w];
    e.seq = ++g_trace_seq;
    e.cycles = g_runtime_cycles;
    e.kind = kind;
    e.pc = pc;
    e.cpsr = g_cpu.cpsr;
    e.addr = addr;
    e.value = value;
    e.aux = aux;
    e.r0 = g_cpu.R[0];
    e.r1 = g_cpu.R[1];
    e.r2 = g_cpu.R[2];
    e.r3 = g_cpu.R[3];
    e.r4 = g_cpu.R[4];
    e.r5 = g_cpu.R[5];
    e.r12 = g_cpu.R[12];
    e.sp = g_cpu.R[13];
    e.lr = g_cpu.R[14];
    g_trace_write.store((w + 1) % kTraceCapacity, std::memory_order_relaxed);
    const u32 count = g_trace_count.load(std::memory_order_relaxed);
    if (count < kTraceCapacity) g_trace_count.store(count + 1, std::memory_order_relaxed);
    check_abort_triggers(kind, pc, addr, value, aux);
}

void runtime_trace_reset() {
    g_trace_write.store(0, std::memory_order_relaxed);
    g_trace_count.store(0, std::memory_order_relaxed);
    g_trace_seq = 0;
    g_runtime_cycles = 0;
    g_runtime_trace_enabled = korvane::runtime_arm::trace_switch_from_environment();
    g_runtime_insn_trace = korvane::platform::env_switch("KORVANE_INSN_TRACE") ? 1 : 0;
    runtime_fp_reset();
}

void runtime_trace_dump_recent(u32 n) {
    const u32 count = g_trace_count.load(std::memory_order_relaxed);
    if (n > count) n = count;
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeTrace, korvane::platform::LogLevel::kInfo,
                                "last %u event(s)\n", n);
    const u32 first = oldest_of_newest(n);
    for (u32 i = 0; i < n; ++i) {
        const RuntimeTraceEntry& e = g_trace_ring[(first + i) % kTraceCapacity];
        const SymbolText code = code_symbol(e.pc);
        const SymbolText data = data_symbol(e.addr);
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                    "  #%u %-8s pc=0x%08X%s cpsr=0x%08X addr=0x%08X%s value=0x%08X aux=0x%X "
                                    "r0=0x%08X r1=0x%08X r2=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r12=0x%08X "
                                    "sp=0x%08X lr=0x%08X\n",
                                    e.seq, kind_text(e.kind), e.pc, code.text, e.cpsr, e.addr, data.text, e.value,
                                    e.aux, e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    }
}

u32 runtime_trace_copy_recent(RuntimeTraceEntry* out, u32 n) {
    if (out == nullptr || n == 0 || !g_runtime_trace_enabled) return 0;
    const u32 count = g_trace_count.load(std::memory_order_relaxed);
    if (n > count) n = count;
    const u32 first = oldest_of_newest(n);
    for (u32 i = 0; i < n; ++i) out[i] = g_trace_ring[(first + i) % kTraceCapacity];
    return n;
}

}  // extern "C"
