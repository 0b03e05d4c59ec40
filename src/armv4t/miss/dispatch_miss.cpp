#include "src/armv4t/miss/dispatch_miss.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/core/gba_bus.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/armv4t/miss/miss_table.h"
#include "src/armv4t/miss/self_heal.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/symbol_lookup.h"
#include "src/runtime/core/overlay_requests.h"
#include "src/platform/log.h"

namespace {

// Process lifetime: a reset of the miss table does not clear these.
bool g_miss_notice_logged = false;
bool miss_ewram_captured = false;
bool miss_iwram_captured = false;

constexpr u32 kDefaultTraceDepth = 512;

bool switch_on(const char* name) { return korvane::platform::env_switch(name); }

// The variable read as an unsigned number with automatic base (0x hex,
// leading 0 octal); false when it is unset, empty or not a number.
bool env_number(const char* name, unsigned long long* out) {
    const char* text = korvane::platform::env_raw(name, korvane::platform::EnvEmpty::kIsUnset);
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text || errno != 0) return false;
    *out = v;
    return true;
}

// Writes one RAM array raw to the file the slot's variable names; true when
// done. Read at every RAM miss until a capture is made, so from a slot.
bool dump_ram(korvane::platform::EnvSlot& variable, const u8* bytes, size_t size, const char* region, u32 pc) {
    const char* path = korvane::platform::env_raw(variable);
    if (path == nullptr || korvane::active_bus() == nullptr) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    std::fwrite(bytes, 1, size, f);
    std::fclose(f);
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                "captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", region, pc, path);
    return true;
}

void capture_ram_once(u32 pc) {
    thread_local korvane::platform::EnvSlot ewram_dump{"KORVANE_MISS_EWRAM_DUMP", korvane::platform::EnvEmpty::kIsUnset};
    thread_local korvane::platform::EnvSlot iwram_dump{"KORVANE_MISS_IWRAM_DUMP", korvane::platform::EnvEmpty::kIsUnset};
    gba::GbaBus* bus = korvane::active_bus();
    if (!miss_ewram_captured && pc >= 0x02000000 && pc <= 0x0203FFFF) {
        if (bus != nullptr &&
            dump_ram(ewram_dump, bus->ewram, gba::GbaBus::kEwramSize, "EWRAM", pc)) {
            miss_ewram_captured = true;
        }
    } else if (!miss_iwram_captured && pc >= 0x03000000 && pc <= 0x03007FFF) {
        if (bus != nullptr &&
            dump_ram(iwram_dump, bus->iwram, gba::GbaBus::kIwramSize, "IWRAM", pc)) {
            miss_iwram_captured = true;
        }
    }
}

// The trace switch is exactly "1", or an address equal to pc.
bool trace_asked_for(u32 pc) {
    const char* text = korvane::platform::env_raw("KORVANE_TRACE_ON_DISPATCH_MISS",
                                                  korvane::platform::EnvEmpty::kIsUnset);
    if (text == nullptr) return false;
    if (std::string(text) == "1") return true;
    unsigned long long address = 0;
    return env_number("KORVANE_TRACE_ON_DISPATCH_MISS", &address) && address == pc;
}

void first_miss_notices(u32 pc, u32 mode) {
    korvane::self_heal_persist("running");

    char near[96] = "";
    u32 offset = 0;
    if (const char* name = gba_symbol_lookup(pc, &offset)) {
        std::snprintf(near, sizeof(near), " <near %s+0x%X>", name, offset);
    }
    if (switch_on("KORVANE_SELFHEAL_VERBOSE")) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kError,
                                    "SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; "
                                    "bridging through the interpreter and recording for a TOML proposal (Stage-1 "
                                    "self-healing; NOT fully static). %s\n",
                                    pc, near, mode ? "thumb" : "arm",
                                    pc < 0x4000 ? "Re-run `korvane_translate --bios bios/gba_bios.bin --config "
                                                  "bios/gba_bios.toml` after merging the proposal."
                                                : "Merge the proposal into game.toml and regenerate.");
    } else if (!g_miss_notice_logged) {
        g_miss_notice_logged = true;
        korvane::platform::log_line(
            korvane::platform::LogCategory::kSelfHeal, korvane::platform::LogLevel::kInfo,
            "NOT_STATIC; missing static coverage detected; interpreter bridge active, "
            "recording a TOML proposal. Set KORVANE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
    }

    if (trace_asked_for(pc)) {
        unsigned long long depth = 0;
        if (!env_number("KORVANE_TRACE_DUMP_DEPTH", &depth) || depth == 0) depth = kDefaultTraceDepth;
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeTrace, korvane::platform::LogLevel::kInfo,
                                    "dispatch-miss trace for pc=0x%08X\n", pc);
        runtime_trace_dump_recent(static_cast<u32>(depth > 0xFFFFFFFFull ? 0xFFFFFFFFull : depth));
    }
}

int (*g_dispatch_miss_seam)(u32) = nullptr;

}  // namespace

void set_runtime_dispatch_miss(int (*miss)(u32 pc)) { g_dispatch_miss_seam = miss; }

extern "C" int runtime_dispatch_miss(u32 target) {
    if (g_dispatch_miss_seam != nullptr) return g_dispatch_miss_seam(target);
    const u32 mode = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
    const u32 pc = target & ~1u;

    capture_ram_once(pc);

    if (strict_static_enabled()) {
        fatal_abort(
            "runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) \u2014 interpreter and overlay fallback "
            "are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
            pc, mode ? "thumb" : "arm");
    }

    MissRec& rec = g_misses[pc];
    const u64 before = rec.count;
    rec.thumb = static_cast<u8>(mode);
    rec.count = before + 1;
    if (before == 0) first_miss_notices(pc, mode);

    if (korvane::overlay_request_compile(pc, mode != 0)) {
        if (const int r = overlay_try_dispatch(pc, static_cast<int>(mode))) return r;
    }
    return runtime_bridge_interpret(pc, mode, 0, 0);
}
