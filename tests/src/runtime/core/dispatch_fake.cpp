// The dispatch tests' program: synthetic built-in tables with hand-written
// translated functions, and recording overlay, bridge and miss installed when
// it starts.
#include "tests/src/runtime/core/dispatch_fake.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "src/armv4t/miss/dispatch_miss.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/overlay/overlay_loader.h"

namespace dispatch_fake {

std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}

void note(const char* fmt, ...) {
    char line[128];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    log().emplace_back(line);
}

int overlay_answer = 0;

}  // namespace dispatch_fake

using dispatch_fake::note;

// One guest instruction of a hand-written translated function: the frame of
// the translated function protocol (R[15], yield check, work, next, tick).
#define GUEST_STEP(addr, size)                           \
    g_cpu.R[15] = (addr);                                \
    if (runtime_should_yield()) return;                  \
    note("fn %08X%s", (addr), (size) == 2 ? " T" : ""); \
    g_cpu.R[15] = (addr) + (size);                       \
    runtime_tick(1);
#define GUEST_INSN(label, addr, size) \
    label:                            \
    GUEST_STEP(addr, size)

// Fresh entry or resume: the switch over the function's labels.
#define GUEST_ENTRY(entry)                                                  \
    if (g_runtime_fn_entry_hook != nullptr) g_runtime_fn_entry_hook(entry);

namespace {

// BIOS routine at 0x1A0 (ARM, 0x1A0..0x1B4).
void gf_afunc_000001A0() {
    note("routine 000001A0");
    if (const u32 resume = g_runtime_resume_pc) {
        g_runtime_resume_pc = 0;
        switch (resume) {
            case 0x1A4: goto L1A4;
            case 0x1A8: goto L1A8;
            case 0x1AC: goto L1AC;
            case 0x1B0: goto L1B0;
            case 0x1B4: goto L1B4;
            default: break;
        }
    }
    GUEST_ENTRY(0x1A0)
    GUEST_STEP(0x1A0u, 4u)
    GUEST_INSN(L1A4, 0x1A4u, 4u)
    GUEST_INSN(L1A8, 0x1A8u, 4u)
    GUEST_INSN(L1AC, 0x1ACu, 4u)
    GUEST_INSN(L1B0, 0x1B0u, 4u)
    GUEST_INSN(L1B4, 0x1B4u, 4u)
}

// Overlapping BIOS routine at 0x1A8 (ARM, 0x1A8..0x1B4).
void gf_afunc_000001A8() {
    note("routine 000001A8");
    if (const u32 resume = g_runtime_resume_pc) {
        g_runtime_resume_pc = 0;
        switch (resume) {
            case 0x1AC: goto L1AC;
            case 0x1B0: goto L1B0;
            case 0x1B4: goto L1B4;
            default: break;
        }
    }
    GUEST_ENTRY(0x1A8)
    GUEST_STEP(0x1A8u, 4u)
    GUEST_INSN(L1AC, 0x1ACu, 4u)
    GUEST_INSN(L1B0, 0x1B0u, 4u)
    GUEST_INSN(L1B4, 0x1B4u, 4u)
}

// One-instruction routines at 0x300 in both states.
void gf_afunc_00000300() { GUEST_ENTRY(0x300) GUEST_STEP(0x300u, 4u) }
void gf_tfunc_00000300() { GUEST_ENTRY(0x300) GUEST_STEP(0x300u, 2u) }

// Game: an ARM function in IWRAM with two instructions.
void gf_afunc_03000100() {
    if (const u32 resume = g_runtime_resume_pc) {
        g_runtime_resume_pc = 0;
        if (resume == 0x03000104) goto L104;
    }
    GUEST_ENTRY(0x03000100)
    GUEST_STEP(0x03000100u, 4u)
    GUEST_INSN(L104, 0x03000104u, 4u)
}

// Game: a Thumb function in the cartridge with three instructions.
void gf_tfunc_08000200() {
    if (const u32 resume = g_runtime_resume_pc) {
        g_runtime_resume_pc = 0;
        switch (resume) {
            case 0x08000202: goto L202;
            case 0x08000204: goto L204;
            default: break;
        }
    }
    GUEST_ENTRY(0x08000200)
    GUEST_STEP(0x08000200u, 2u)
    GUEST_INSN(L202, 0x08000202u, 2u)
    GUEST_INSN(L204, 0x08000204u, 2u)
}

// Game: a one-instruction ARM function in the cartridge.
void gf_afunc_08000300() { GUEST_ENTRY(0x08000300) GUEST_STEP(0x08000300u, 4u) }

}  // namespace

extern "C" {

// Rows sorted by pc then thumb; overlapping keys list the entry row first,
// then mid-function rows in the order of their functions' entries.
const DispatchEntry kBiosDispatchTable[] = {
    {0x1A0, 0, 0, 0, gf_afunc_000001A0},
    {0x1A4, 0, 1, 0, gf_afunc_000001A0},
    {0x1A8, 0, 0, 0, gf_afunc_000001A8},
    {0x1A8, 0, 1, 0, gf_afunc_000001A0},
    {0x1AC, 0, 1, 0, gf_afunc_000001A0},
    {0x1AC, 0, 1, 0, gf_afunc_000001A8},
    {0x1B0, 0, 1, 0, gf_afunc_000001A0},
    {0x1B0, 0, 1, 0, gf_afunc_000001A8},
    {0x1B4, 0, 1, 0, gf_afunc_000001A0},
    {0x1B4, 0, 1, 0, gf_afunc_000001A8},
    {0x300, 0, 0, 0, gf_afunc_00000300},
    {0x300, 1, 0, 0, gf_tfunc_00000300},
};
const u32 kBiosDispatchTableLen = sizeof(kBiosDispatchTable) / sizeof(kBiosDispatchTable[0]);
const char kBiosDispatchTableSha1[] = "";

const DispatchEntry kDispatchTable[] = {
    {0x03000100, 0, 0, 0, gf_afunc_03000100},
    {0x03000104, 0, 1, 0, gf_afunc_03000100},
    {0x08000200, 1, 0, 0, gf_tfunc_08000200},
    {0x08000202, 1, 1, 0, gf_tfunc_08000200},
    {0x08000204, 1, 1, 0, gf_tfunc_08000200},
    {0x08000300, 0, 0, 0, gf_afunc_08000300},
};
const u32 kDispatchTableLen = sizeof(kDispatchTable) / sizeof(kDispatchTable[0]);
const char kTranslatedRomSha1[1] = "";

}  // extern "C"

namespace {

int recording_overlay_dispatch(u32 pc, int thumb) {
    note("overlay %08X %c", pc, thumb ? 'T' : 'A');
    return dispatch_fake::overlay_answer;
}

int recording_dispatch_miss(u32 pc) {
    note("miss %08X", pc);
    return 0;
}

int recording_bridge_interpret(u32 pc, u32 thumb, u32 stop_pc, u64 budget) {
    note("bridge %08X %c stop=%X limit=%llu", pc, thumb ? 'T' : 'A', stop_pc,
         static_cast<unsigned long long>(budget));
    return 1;
}

void skipped_force_interp_step() {}

void stopping_unimplemented_op(const char* op, u32 pc) {
    std::fprintf(stderr, "runtime_arm: unimplemented op %s at pc=0x%08X\n", op != nullptr ? op : "(null)", pc);
    std::fflush(stderr);
    std::abort();
}

const korvane::InterpBridgeSeams kRecordingBridge{recording_bridge_interpret, skipped_force_interp_step,
                                                  stopping_unimplemented_op};
const bool dispatch_recorders_installed = (set_overlay_try_dispatch(recording_overlay_dispatch),
                                           set_runtime_dispatch_miss(recording_dispatch_miss),
                                           korvane::set_interp_bridge_seams(&kRecordingBridge), true);

}  // namespace
