// The hook table. Records are appended and published by a release store of
// the count, so a reader that loads the count with acquire sees every record
// below it whole; records are never removed or changed afterwards, except
// their enabled flags. Beside the flags a mask holds one bit per enabled
// record, so the entry check looks only at those, in registration order; a
// bit is set only after its record was published, and the record's own flag
// stays what decides.
#include "src/runtime/core/mod_function_hooks.h"

#include <bit>
#include <cstring>

#include "src/runtime/core/runtime_arm.h"

extern "C" {
int g_mod_function_hooks_registered = 0;
}

namespace {

constexpr int kMaxHooks = 32;

struct HookRecord {
    const char* name;
    u32 address;
    u32 thumb;
    std::atomic<i32> enabled;
    GbaModFunctionEntryCallback callback;
};

HookRecord g_hooks[kMaxHooks];
std::atomic<i32> g_count{0};
std::atomic<u64> g_hits{0};
std::atomic<u32> g_enabled_mask{0};
static_assert(kMaxHooks <= 32, "one bit of g_enabled_mask per record");

std::atomic_ref<int> active_hooks() { return std::atomic_ref<int>(g_mod_function_hooks_registered); }

bool same_name(const HookRecord& hook, const char* name) { return std::strcmp(hook.name, name) == 0; }

}  // namespace

extern "C" int gba_mod_register_function_entry_plugin(const char* name, u32 address, u32 thumb,
                                                      GbaModFunctionEntryCallback callback) {
    if (name == nullptr || name[0] == '\0' || callback == nullptr || thumb > 1) return 0;
    if ((address & (thumb != 0 ? 1u : 3u)) != 0) return 0;
    const i32 count = g_count.load(std::memory_order_relaxed);
    for (i32 i = 0; i < count; ++i) {
        const HookRecord& hook = g_hooks[i];
        if (hook.address == address && hook.thumb == thumb && hook.callback == callback && same_name(hook, name)) {
            return 1;
        }
    }
    if (count == kMaxHooks) return 0;
    HookRecord& hook = g_hooks[count];
    hook.name = name;
    hook.address = address;
    hook.thumb = thumb;
    hook.callback = callback;
    hook.enabled.store(0, std::memory_order_relaxed);
    g_count.store(count + 1, std::memory_order_release);
    return 1;
}

extern "C" int gba_mod_set_function_hook_enabled(const char* name, int enabled) {
    if (name == nullptr) return 0;
    const i32 want = enabled != 0 ? 1 : 0;
    const i32 count = g_count.load(std::memory_order_acquire);
    bool found = false;
    for (i32 i = 0; i < count; ++i) {
        HookRecord& hook = g_hooks[i];
        if (!same_name(hook, name)) continue;
        found = true;
        if (hook.enabled.exchange(want, std::memory_order_acq_rel) == want) continue;
        const u32 bit = 1u << i;
        if (want != 0) {
            g_enabled_mask.fetch_or(bit, std::memory_order_acq_rel);
        } else {
            g_enabled_mask.fetch_and(~bit, std::memory_order_acq_rel);
        }
        active_hooks().fetch_add(want != 0 ? 1 : -1, std::memory_order_acq_rel);
    }
    return found ? 1 : 0;
}

extern "C" void gba_mod_disable_all_function_hooks() {
    const i32 count = g_count.load(std::memory_order_acquire);
    for (i32 i = 0; i < count; ++i) g_hooks[i].enabled.exchange(0, std::memory_order_acq_rel);
    g_enabled_mask.store(0, std::memory_order_release);
    active_hooks().store(0, std::memory_order_release);
}

extern "C" int gba_mod_function_hook_enabled(const char* name) {
    if (name == nullptr) return 0;
    const i32 count = g_count.load(std::memory_order_acquire);
    for (i32 i = 0; i < count; ++i) {
        const HookRecord& hook = g_hooks[i];
        if (hook.enabled.load(std::memory_order_acquire) != 0 && same_name(hook, name)) return 1;
    }
    return 0;
}

extern "C" u64 gba_mod_function_hook_hits() { return g_hits.load(std::memory_order_relaxed); }

namespace {
int (*g_mod_function_entry_seam)(u32, u32, ArmCpuState*) = nullptr;
}  // namespace

void set_mod_function_entry(int (*entry)(u32 pc, u32 thumb, ArmCpuState* cpu)) { g_mod_function_entry_seam = entry; }

extern "C" int gba_mod_function_entry(u32 pc, u32 thumb, ArmCpuState* cpu) {
    if (g_mod_function_entry_seam != nullptr) return g_mod_function_entry_seam(pc, thumb, cpu);
    if (cpu == nullptr || !mod_function_hooks_enabled()) return 0;
    const u32 address = pc & ~1u;
    const u32 mode = thumb != 0 ? 1 : 0;
    for (u32 mask = g_enabled_mask.load(std::memory_order_acquire); mask != 0; mask &= mask - 1) {
        const HookRecord& hook = g_hooks[std::countr_zero(mask)];
        if (hook.address != address || hook.thumb != mode || hook.enabled.load(std::memory_order_relaxed) == 0) {
            continue;
        }
        ArmCpuState saved;
        std::memcpy(&saved, cpu, sizeof saved);
        if (hook.callback(address, static_cast<int>(mode), cpu) != 0) {
            g_hits.fetch_add(1, std::memory_order_relaxed);
            return 1;
        }
        std::memcpy(cpu, &saved, sizeof saved);
    }
    return 0;
}
