// SWI, undefined-instruction and IRQ entry, exception return, and the multiplayer execution context.
//
// Both exceptions are taken as an ARM7TDMI takes them (mode switch with
// register banking, SPSR, LR, vector) and then run the BIOS vector through
// dispatch as a nested host call; the translated BIOS ends the handler with
// runtime_exception_return, and the host call chain unwinds back to here.
//
// A handler need not return: it may switch to System mode and branch back
// into the program, or stay in IRQ mode and run on from the cartridge. The
// nest then ends without the return when it can no longer go on nested (the
// CPU halts in it, a frame end it holds back is due, or nests pile up): the
// handler's machine state is kept aside, the host code that the interrupt
// came into goes back to its own state at the interrupt, unwinds at its next
// yield check (nothing of the guest runs meanwhile), and the host entry puts
// the handler's state back and dispatches from there. The guest sees
// nothing of this; only its host frames are gone. A handler that returns
// somewhere else than where it came in (it moved the saved return address,
// or switched threads) ends its nest the same way.
// Entry and return move the PC into or out of the BIOS without a fetch, so
// both refresh the bus's BIOS access flag from the new PC, as the
// interpreter's fetch of the next instruction does: a DMA that reads the
// BIOS before the next access sees the same readable or protected BIOS.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "machine/core/gba_bus.h"
#include "src/platform/env.h"
#include "src/runtime/core/prefetched_pair.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_context.h"
#include "src/runtime/core/runtime_arm_internal.h"
#include "src/runtime/core/runtime_timing.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/platform/log.h"

namespace {

using korvane::runtime_arm::g_swi_ledger;
using korvane::runtime_arm::g_swi_ledger_depth;
using korvane::runtime_arm::kSwiLedgerCapacity;

constexpr u32 kUndefinedVector = 0x04;
constexpr u32 kSwiVector = 0x08;
constexpr u32 kIrqVector = 0x18;
// A handler that runs this many dispatches without its return is left.
constexpr u32 kIrqHandlerStepCap = 4000000;
// Nests beyond this are left at once (their handler runs from the host entry).
constexpr u32 kIrqNestCap = 32;

// The machine state of a handler that left its nest, until the host entry
// resumes it: its registers, whether it halted the CPU, and the BIOS fetch it
// made last (translated BIOS code notes the instructions it begins, and the
// interrupted code, back at its own state, may note its next one).
struct LeftHandler {
    ArmCpuState cpu;
    bool halted;
    u32 bios_latch;
    u32 last_bios_word;
    u32 bios_fetch[2];
};
LeftHandler g_left_handler;

void keep_left_handler() {
    g_left_handler = {g_cpu, false, 0, 0, {0, 0}};
    gba::GbaBus* const bus = korvane::active_bus();
    if (bus == nullptr) return;
    g_left_handler.halted = bus->io.halted;
    g_left_handler.bios_latch = bus->bios_latch;
    g_left_handler.last_bios_word = bus->last_bios_word;
    if (bus->bios_fetch != nullptr)
        std::memcpy(g_left_handler.bios_fetch, bus->bios_fetch, sizeof(g_left_handler.bios_fetch));
    // A Halt in the handler waits from the host entry: the interrupted code
    // sees the running CPU it was interrupted on.
    bus->io.halted = false;
}

inline u32 current_mode() { return g_cpu.cpsr & CPSR_MODE_MASK; }

// Leaves the current mode for the exception bank `bank` (2 IRQ, 3 SVC):
// R13/R14 go to the old bank, R8..R12 to the FIQ or User copy, the User
// R8..R12 come back when leaving FIQ, and R13 comes from the new bank. R14 is
// the caller's to set. Nothing moves when the mode already uses that bank.
void bank_into_exception(u32 bank) {
    const u32 old_mode = current_mode();
    const u32 old_bank = arm_bank_index(old_mode);
    if (old_bank == bank) return;
    g_cpu.bank_r13[old_bank] = g_cpu.R[13];
    g_cpu.bank_r14[old_bank] = g_cpu.R[14];
    if (old_mode == ARM_MODE_FIQ) {
        std::memcpy(g_cpu.fiq_r8_12, &g_cpu.R[8], sizeof(g_cpu.fiq_r8_12));
        std::memcpy(&g_cpu.R[8], g_cpu.usr_r8_12, sizeof(g_cpu.usr_r8_12));
    } else {
        std::memcpy(g_cpu.usr_r8_12, &g_cpu.R[8], sizeof(g_cpu.usr_r8_12));
    }
    g_cpu.R[13] = g_cpu.bank_r13[bank];
}

// CPSR from the current mode's SPSR with the registers re-banked. Returns the
// mode left; false (nothing changed) in User and System mode.
bool restore_cpsr_from_spsr(u32* old_mode_out) {
    const u32 old_mode = current_mode();
    if (old_mode == ARM_MODE_USR || old_mode == ARM_MODE_SYS) return false;
    const u32 old_bank = arm_bank_index(old_mode);
    g_cpu.bank_r13[old_bank] = g_cpu.R[13];
    g_cpu.bank_r14[old_bank] = g_cpu.R[14];
    std::memcpy(old_mode == ARM_MODE_FIQ ? g_cpu.fiq_r8_12 : g_cpu.usr_r8_12, &g_cpu.R[8],
                sizeof(g_cpu.usr_r8_12));
    g_cpu.cpsr = g_cpu.spsr[old_bank];
    const u32 new_mode = current_mode();
    const u32 new_bank = arm_bank_index(new_mode);
    g_cpu.R[13] = g_cpu.bank_r13[new_bank];
    g_cpu.R[14] = g_cpu.bank_r14[new_bank];
    std::memcpy(&g_cpu.R[8], new_mode == ARM_MODE_FIQ ? g_cpu.fiq_r8_12 : g_cpu.usr_r8_12,
                sizeof(g_cpu.usr_r8_12));
    *old_mode_out = old_mode;
    runtime_attention_note_cpsr();
    return true;
}

void ledger_push(u32 continuation, u32 swi_pc) {
    if (g_swi_ledger_depth == kSwiLedgerCapacity) {
        std::memmove(&g_swi_ledger[0], &g_swi_ledger[1], (kSwiLedgerCapacity - 1) * sizeof(g_swi_ledger[0]));
        --g_swi_ledger_depth;
    }
    g_swi_ledger[g_swi_ledger_depth++] = {continuation, swi_pc};
}

// A Supervisor return checked against the newest pending SWI: the recorded
// continuation wins when the two disagree in more than the Thumb bit.
void supervisor_return(u32 pc) {
    if (g_swi_ledger_depth == 0) return;
    const RuntimeSwiContinuation top = g_swi_ledger[--g_swi_ledger_depth];
    if (((pc ^ top.continuation) & ~1u) == 0) return;
    korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeArm, korvane::platform::LogLevel::kInfo,
                                "SWI-return ledger override: SVC return wants pc=0x%08X but the SWI at 0x%08X "
                                "recorded continuation 0x%08X — keeping the recorded continuation (issue #30 R1)\n",
                                pc, top.swi_pc, top.continuation);
    g_cpu.R[15] = top.continuation & ~1u;
}

// KORVANE_ABORT_ON_IRQ_DEPTH, read once; 0 = off.
int irq_depth_gate() {
    static const int gate = [] {
        const char* text = korvane::platform::env_raw("KORVANE_ABORT_ON_IRQ_DEPTH");
        return text != nullptr ? std::atoi(text) : 0;
    }();
    return gate;
}

[[noreturn]] void fatal_with_trace(u32 depth) {
    runtime_trace_dump_recent(depth);
    std::abort();
}

// Leaves this nest without the handler's return: the handler's state goes
// aside (kept from the innermost nest left) and the interrupted code gets its
// state at the interrupt back, so that whatever it does before its next yield
// check sees the machine it expects.
void leave_nest(const ArmCpuState& interrupted, u32 saved_iret, u32 saved_floor, u32 saved_calls) {
    if (!korvane::g_irq_nest_left) {
        keep_left_handler();
        korvane::g_irq_nest_left = true;
    }
    --g_irq_nest_depth;
    korvane::runtime_arm::call_stack_truncate(saved_calls);
    korvane::runtime_arm::call_stack_set_floor(saved_floor);
    g_irq_iret_depth = saved_iret;
    g_cpu = interrupted;
    korvane::sync_bios_access();
    runtime_attention_refresh();
}

// Translated code ticks an exception return's cycles before the return
// restores the CPSR, where the interpreter ticks them after it: a request
// the restored CPSR accepts is taken here, before anything of the code
// returned to runs, as the interpreter's tick takes it. (Session execution
// takes interrupts where its instructions begin.)
void take_interrupt_after_return() {
    if (g_session_execution || g_runtime_shadow_tick != 0 || (g_cpu.cpsr & CPSR_I_BIT) != 0) return;
    gba::GbaBus* const bus = korvane::active_bus();
    gba::GbaPpu* const ppu = g_active_ppu;
    if (bus == nullptr || ppu == nullptr || !bus->io.irq_pending()) return;
    korvane::runtime_timing::settle_tick(bus, ppu);
}

// Whether the machine after a handler's return differs from the one it
// interrupted in what the host code it came into keeps for itself: the pc,
// the instruction set and mode, and the registers the BIOS handler does not
// restore from its stack (R0-R3 and R12 come back from the entry below).
bool returned_elsewhere(const ArmCpuState& interrupted) {
    constexpr u32 kKeptPsr = CPSR_T_BIT | CPSR_MODE_MASK;
    return g_cpu.R[15] != interrupted.R[15] || ((g_cpu.cpsr ^ interrupted.cpsr) & kKeptPsr) != 0 ||
           std::memcmp(&g_cpu.R[4], &interrupted.R[4], 8 * sizeof(u32)) != 0 ||
           g_cpu.R[13] != interrupted.R[13] || g_cpu.R[14] != interrupted.R[14];
}

inline bool run_interpreted_step() {
    if (g_force_interp) return true;
    return g_runtime_force_interp_hook != nullptr &&
           g_runtime_force_interp_hook(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0) != 0;
}

}  // namespace

extern "C" {

void runtime_swi(u32 comment) {
    // Every exception entry refills the pipeline.
    korvane::prefetched_pair_drop();
    const u32 pc = g_cpu.R[15];
    const u32 cpsr = g_cpu.cpsr;
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_SWI, pc, comment, cpsr, 0);
    const u32 iwflags = bus_read_u32(0x03007FF8);
    runtime_swi_log_record(comment, pc, g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[14], iwflags);

    const bool thumb = (cpsr & CPSR_T_BIT) != 0;
    const u32 swi_pc = pc - (thumb ? 2u : 4u);
    const u32 number = thumb ? (comment & 0xFF) : ((comment >> 16) & 0xFF);
    u32 wait = 0;
    if (swi_pc <= 0x0FFFFFFF) wait = gba::waits_code(g_runtime_waits, swi_pc, thumb, true);

    if (g_bios_hle_hook != nullptr && g_bios_hle_hook(number)) {
        // The call may have halted the CPU or changed the interrupt registers.
        runtime_attention_refresh();
        runtime_tick(1 + wait);
        return;
    }

    bank_into_exception(arm_bank_index(ARM_MODE_SVC));
    g_cpu.cpsr = (cpsr & 0xFFFFFF00u) | (cpsr & CPSR_F_BIT) | 0x93u;
    g_cpu.spsr[arm_bank_index(ARM_MODE_SVC)] = cpsr;
    g_cpu.R[14] = pc;
    g_cpu.R[15] = kSwiVector;
    korvane::sync_bios_access();
    runtime_tick(3 + wait);
    ledger_push(pc, swi_pc);
    runtime_dispatch(kSwiVector);
}

void runtime_swi_tail() { runtime_swi(g_runtime_tail_arg); }

void runtime_enter_undefined() {
    korvane::prefetched_pair_drop();
    const u32 next = g_cpu.R[15];
    const u32 cpsr = g_cpu.cpsr;
    const bool thumb = (cpsr & CPSR_T_BIT) != 0;
    const u32 at = next - (thumb ? 2u : 4u);
    const u32 wait = gba::waits_code(g_runtime_waits, at, thumb, true);
    const u32 bank = arm_bank_index(ARM_MODE_UND);
    bank_into_exception(bank);
    g_cpu.cpsr = (cpsr & 0xFFFFFF00u) | (cpsr & CPSR_F_BIT) | 0x80u | ARM_MODE_UND;
    g_cpu.spsr[bank] = cpsr;
    g_cpu.R[14] = next;
    g_cpu.R[15] = kUndefinedVector;
    korvane::sync_bios_access();
    runtime_tick(3 + wait);
}

void runtime_irq(u32 ret) {
    korvane::prefetched_pair_drop();
    const u32 depth = ++g_irq_nest_depth;
    const u64 entries = g_runtime_irq_entries.fetch_add(1, std::memory_order_relaxed) + 1;
    if (g_runtime_irq_max_depth.load(std::memory_order_relaxed) < depth)
        g_runtime_irq_max_depth.store(depth, std::memory_order_relaxed);

    const int gate = irq_depth_gate();
    if (gate > 0 && depth >= static_cast<u32>(gate)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kRuntimeIrq, korvane::platform::LogLevel::kWarning,
                                    "nesting depth %u reached (entries=%llu) ret=0x%08X cpsr=0x%08X\n", depth,
                                    static_cast<unsigned long long>(entries), ret, g_cpu.cpsr);
        fatal_with_trace(160);
    }

    u32 saved[5] = {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3], g_cpu.R[12]};
    const ArmCpuState interrupted = g_cpu;
    // The requests being served, for the trace and the log: nothing of the
    // machine reads them here (the BIOS's dispatcher reads IF itself).
    gba::GbaBus* const bus = korvane::active_bus();
    const u32 src = bus != nullptr && korvane::runtime_timing::quiet_irq_entry()
                        ? u32{bus->io.ie()} & u32{bus->io.if_reg()}
                        : bus_read_u16(0x04000200) & bus_read_u16(0x04000202);
    const u32 cpsr = g_cpu.cpsr;
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_IRQ, ret, src, cpsr, depth);
    runtime_irq_log_record(src, ret, cpsr);

    bank_into_exception(arm_bank_index(ARM_MODE_IRQ));
    g_cpu.spsr[arm_bank_index(ARM_MODE_IRQ)] = cpsr;
    g_cpu.cpsr = (cpsr & 0xFFFFFF00u) | (cpsr & CPSR_F_BIT) | 0x92u;
    g_cpu.R[14] = ret + 4;
    g_cpu.R[15] = kIrqVector;
    korvane::sync_bios_access();
    // The entry refills the pipeline from the vector, as a branch there does:
    // 2S+1N in the BIOS. With interrupts now masked the tick settles only
    // what the cycles make due; the attention word's request bit, which the
    // mask clears, is refreshed by the dispatch below (until then it asks for
    // a settle it need not).
    korvane::runtime_timing::tick(3);

    const u32 saved_iret = g_irq_iret_depth;
    const u32 saved_floor = runtime_call_stack_floor();
    const u32 saved_calls = runtime_call_stack_depth();
    g_irq_iret_depth = 0;
    korvane::runtime_arm::call_stack_set_floor(runtime_call_stack_depth());

    if (RuntimeArmContext* context = korvane::runtime_arm::resumable_context()) {
        context->irq_continuations.push_back(
            {saved[0], saved[1], saved[2], saved[3], saved[4], saved_floor, runtime_call_stack_depth(), saved_iret});
        korvane::runtime_suspend_dispatch();
        return;
    }

    // The handler runs until its exception return marks this depth, or until
    // the nest must end without it.
    if (depth > kIrqNestCap || korvane::g_irq_nest_left) {
        leave_nest(interrupted, saved_iret, saved_floor, saved_calls);
        return;
    }
    u32 steps = 0;
    while (g_irq_iret_depth != depth) {
        if (korvane::g_irq_nest_left || steps == kIrqHandlerStepCap || korvane::runtime_arm::irq_nest_must_end()) {
            leave_nest(interrupted, saved_iret, saved_floor, saved_calls);
            return;
        }
        if (g_force_interp != 0 && !korvane::interp_bridge_seams_installed()) {
            // Forced steps back to back while each is calm: such a step
            // changes none of the tests above (it takes no exception return,
            // steps no device, runs no host code and writes no I/O), so they
            // are made after the run, which stops at the step cap.
            steps += static_cast<u32>(runtime_force_interp_run(kIrqHandlerStepCap - steps, nullptr));
            continue;
        }
        ++steps;
        if (run_interpreted_step()) runtime_force_interp_step();
        else runtime_dispatch_from_host(g_cpu.R[15]);
    }
    // A handler that returned somewhere else than where it came in (it moved
    // the return address the BIOS saved, or switched threads) ends its nest
    // as one left without its return: the host code it came into would go on
    // with its own next instruction and registers.
    if (returned_elsewhere(interrupted)) {
        leave_nest(interrupted, saved_iret, saved_floor, saved_calls);
        return;
    }

    --g_irq_nest_depth;
    g_cpu.R[0] = saved[0];
    g_cpu.R[1] = saved[1];
    g_cpu.R[2] = saved[2];
    g_cpu.R[3] = saved[3];
    g_cpu.R[12] = saved[4];
    g_irq_iret_depth = saved_iret;
    korvane::runtime_arm::call_stack_set_floor(saved_floor);
}

void runtime_exception_return(u32 pc) {
    u32 old_mode = 0;
    if (!restore_cpsr_from_spsr(&old_mode)) {
        g_cpu.R[15] = pc;
        korvane::sync_bios_access();
        return;
    }
    g_cpu.R[15] = pc;
    if (old_mode == ARM_MODE_SVC) {
        supervisor_return(pc);
        korvane::sync_bios_access();
        take_interrupt_after_return();
        return;
    }
    korvane::sync_bios_access();
    if (old_mode != ARM_MODE_IRQ) {
        take_interrupt_after_return();
        return;
    }
    g_irq_iret_depth = g_irq_nest_depth;

    RuntimeArmContext* context = korvane::runtime_arm::resumable_context();
    if (context == nullptr) {
        take_interrupt_after_return();
        return;
    }
    if (context->irq_continuations.empty()) throw std::logic_error("IRQ return without continuation");
    const RuntimeIrqContinuation record = context->irq_continuations.back();
    context->irq_continuations.pop_back();
    g_cpu.R[0] = record.r0;
    g_cpu.R[1] = record.r1;
    g_cpu.R[2] = record.r2;
    g_cpu.R[3] = record.r3;
    g_cpu.R[12] = record.r12;
    korvane::runtime_arm::call_stack_truncate(record.depth);
    --g_irq_nest_depth;
    korvane::runtime_arm::call_stack_set_floor(record.floor);
    g_irq_iret_depth = record.iret_depth;
    korvane::runtime_suspend_dispatch();
}

u32 runtime_exception_return_refill(u32 pc) {
    if (pc > 0x0FFFFFFF) return 0;
    const u32 bank = arm_bank_index(current_mode());
    const u32 psr = bank == 0 ? g_cpu.cpsr : g_cpu.spsr[bank];
    const bool thumb = (psr & CPSR_T_BIT) != 0;
    return gba::waits_code(g_runtime_waits, pc, thumb, false) +
           gba::waits_code(g_runtime_waits, pc + (thumb ? 2u : 4u), thumb, true);
}

void runtime_restore_cpsr_from_spsr() {
    u32 old_mode = 0;
    restore_cpsr_from_spsr(&old_mode);
}

void runtime_note_interpreted_exception_return(u32 mode) {
    runtime_attention_note_cpsr();
    if (mode == ARM_MODE_IRQ) g_irq_iret_depth = g_irq_nest_depth;
    else if (mode == ARM_MODE_SVC) supervisor_return(g_cpu.R[15]);
}

}  // extern "C"

namespace korvane {

bool g_irq_nest_left;

void runtime_irq_resume_left_handler() {
    if (!g_irq_nest_left || g_irq_nest_depth != 0) return;
    g_irq_nest_left = false;
    g_cpu = g_left_handler.cpu;
    if (gba::GbaBus* const bus = active_bus()) {
        bus->io.halted = g_left_handler.halted;
        bus->bios_latch = g_left_handler.bios_latch;
        bus->last_bios_word = g_left_handler.last_bios_word;
        if (bus->bios_fetch != nullptr)
            std::memcpy(bus->bios_fetch, g_left_handler.bios_fetch, sizeof(g_left_handler.bios_fetch));
    }
    sync_bios_access();
    runtime_attention_refresh();
}

void runtime_capture_swi_context(std::vector<RuntimeSwiContinuation>& out) {
    out.assign(g_swi_ledger, g_swi_ledger + g_swi_ledger_depth);
}

void runtime_restore_swi_context(const std::vector<RuntimeSwiContinuation>& in) {
    if (in.size() > kSwiLedgerCapacity) throw std::invalid_argument("invalid SWI continuation depth");
    std::copy(in.begin(), in.end(), g_swi_ledger);
    g_swi_ledger_depth = static_cast<u32>(in.size());
}

void runtime_capture_arm_context(RuntimeArmContext& out) {
    runtime_capture_swi_context(out.swi_continuations);
    out.cpu = g_cpu;
    out.call_stack.assign(runtime_call_stack_data(), runtime_call_stack_data() + runtime_call_stack_depth());
    out.call_return_floor = runtime_call_stack_floor();
    out.irq_nest_depth = g_irq_nest_depth;
    out.irq_iret_depth = g_irq_iret_depth;
    out.resume_pc = g_runtime_resume_pc;
    out.irq_from_halt = g_runtime_irq_from_halt;
    out.irq_entries = g_runtime_irq_entries.load(std::memory_order_relaxed);
    out.thumb_alu_imm_override = g_runtime_thumb_alu_imm_override;
    out.bus_read_override = g_runtime_bus_read_override;
    out.ram_dispatch_hook = g_runtime_ram_dispatch_hook;
    out.force_interp_hook = g_runtime_force_interp_hook;
    out.function_entry_hook = g_runtime_fn_entry_hook;
    out.bios_hle_hook = g_bios_hle_hook;
}

void runtime_restore_arm_context(const RuntimeArmContext& in) {
    if (in.swi_continuations.size() > kSwiLedgerCapacity)
        throw std::invalid_argument("invalid SWI continuation depth");
    if (in.call_stack.size() > runtime_arm::kCallStackCapacity || in.call_stack.size() < in.call_return_floor ||
        in.irq_nest_depth != in.irq_continuations.size())
        throw std::invalid_argument("invalid runtime execution context");
    for (const RuntimeIrqContinuation& c : in.irq_continuations)
        if (c.depth < c.floor || c.depth > in.call_stack.size())
            throw std::invalid_argument("invalid IRQ continuation");

    runtime_restore_swi_context(in.swi_continuations);
    g_cpu = in.cpu;
    prefetched_pair_drop();  // the context's CPU fetches afresh
    runtime_call_stack_restore(in.call_stack.data(), static_cast<u32>(in.call_stack.size()));
    g_runtime_force_interp_step_active = 0;
    runtime_arm::call_stack_set_floor(in.call_return_floor);
    g_irq_nest_depth = in.irq_nest_depth;
    g_irq_iret_depth = in.irq_iret_depth;
    g_runtime_resume_pc = in.resume_pc;
    g_runtime_irq_from_halt = in.irq_from_halt;
    g_runtime_irq_entries.store(in.irq_entries, std::memory_order_relaxed);
    g_runtime_thumb_alu_imm_override = in.thumb_alu_imm_override;
    g_runtime_bus_read_override = in.bus_read_override;
    g_runtime_ram_dispatch_hook = in.ram_dispatch_hook;
    g_runtime_force_interp_hook = in.force_interp_hook;
    g_runtime_fn_entry_hook = in.function_entry_hook;
    g_bios_hle_hook = in.bios_hle_hook;
    runtime_attention_refresh();
}

}  // namespace korvane
