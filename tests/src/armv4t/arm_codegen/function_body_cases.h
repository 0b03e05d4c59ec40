// Guest functions that go through the finder and the function body emitter
// and then run beside the interpreter, shared by the fast and the slow
// tests: a loop over an array, a call into a callee that pops its return
// address into pc, a call through a register (`mov lr, pc; bx r3`), a Thumb
// callee returning through BX LR, a conditional
// exit, resuming at an entry and a mod hook that takes the call.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "src/armv4t/arm_codegen/function_body.h"
#include "src/armv4t/finder/function_finder.h"
#include "src/runtime/overlay/overlay_lean_body.h"
#include "src/runtime/overlay/overlay_source_unit.h"
#include "tests/src/armv4t/arm_codegen/branch_cases.h"
#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

namespace kvtest {

// The body of `f` as the overlay writer makes it: the finder runs from the
// function's start (plus `pinned` entries) and the emitter writes the body
// of the function that starts there (with straight runs unless native
// regions are asked for, made lean as for tcc), with `f`'s
// own key as mod entry key when `mod_entry` is set.
inline BodyEmitter finder_emitter(bool thumb, std::vector<u32> pinned = {}, bool mod_entry = false,
                                  bool native_regions = false) {
    return [=](const std::vector<u8>& rom, const BodyFunction& f, const std::unordered_map<u64, std::string>& names) {
        const korvane::CpuMode mode = thumb ? korvane::CpuMode::Thumb : korvane::CpuMode::Arm;
        korvane::FunctionFinder finder(rom.data(), rom.size(), 0x08000000u);
        finder.add_seed(korvane::FunctionSeed{f.start, mode, "", 0, false, false});
        for (const u32 at : pinned) finder.add_seed(korvane::FunctionSeed{at, mode, "", 0, false, true});
        finder.run(256);
        const std::unordered_set<u64> keys = {korvane::seed_key(f.start, mode)};
        for (const korvane::Function& fn : finder.functions) {
            if (fn.start != f.start || fn.mode != mode) continue;
            return korvane::lean_overlay_body(korvane::emit_function_body_str(
                fn, rom.data(), rom.size(), 0x08000000u, names, nullptr, mod_entry ? &keys : nullptr, false,
                native_regions, false, !native_regions));
        }
        ADD_FAILURE() << "the finder found no function at " << hex_op("", f.start);
        return std::string("    return;\n");
    };
}

// The body of `f` as the overlay service writes it for a miss at its start:
// the function's whole walk (past the start of any function it hands on,
// each later instruction an entry), with straight runs, made lean for tcc.
inline BodyEmitter overlay_unit_emitter(bool thumb) {
    return [=](const std::vector<u8>& rom, const BodyFunction& f, const std::unordered_map<u64, std::string>& names) {
        std::string body;
        const korvane::OverlayUnit unit = korvane::build_overlay_unit(
            f.start, thumb, rom.data(), rom.size(), 0x08000000u,
            [&](const korvane::Function& fn, const u8* image, u64 size, u32 base) {
                body = korvane::lean_overlay_body(
                    korvane::emit_function_body_str(fn, image, size, base, names, nullptr, nullptr, false, false,
                                                    false, true));
                return body;
            });
        if (!unit.found()) ADD_FAILURE() << "no overlay unit at " << hex_op("", f.start);
        return body.empty() ? std::string("    return;\n") : body;
    };
}

inline int mod_hook_takes_the_call(u32, u32, ArmCpuState*) { return 1; }

inline std::vector<BodyCase> function_body_cases() {
    using namespace enc;
    std::vector<BodyCase> cases;
    const ArmCpuState start = codegen_start_state(ARM_MODE_SYS, 0);

    {
        // r2 = the sum of r1 words from r0. The finder starts a function at
        // the loop head, so both functions are rows of the runtime; the loop
        // steps its counter, so it never reports to the idle-loop detector.
        BodyCase c("array sum loop");
        const u32 s = 0x08000000u;
        const std::vector<u32> loop = {0xE4903004u,  // ldr r3, [r0], #4
                                       0xE0822003u,  // add r2, r2, r3
                                       0xE2511001u,  // subs r1, r1, #1
                                       arm_b(s + 16, s + 4, 1),  // bne loop
                                       0xE1A00002u,  // mov r0, r2
                                       arm_bx(14)};
        std::vector<u32> whole = {arm_mov(2, 0)};
        whole.insert(whole.end(), loop.begin(), loop.end());
        whole.insert(whole.end(), {0x11111111u, 0x22222222u, 0x33333333u});
        c.functions = {BodyFunction(s, whole), BodyFunction(s + 4, loop)};
        c.cpu = start;
        c.cpu.R[0] = s + 28;
        c.cpu.R[1] = 3;
        c.cpu.R[14] = s + 40;  // the run end row: records and stops
        c.steps = 15;
        c.real_runtime = true;
        c.ops = {hex_op("dispatch", s + 40)};
        c.emitter = finder_emitter(false);
        cases.push_back(c);
    }
    // A caller that saves lr, calls a callee ending in POP {r4, pc}, and pops pc.
    const u32 caller = 0x08000100u, callee = 0x08000200u;
    const std::vector<u32> caller_code = {0xE52DE004u,  // str lr, [sp, #-4]!
                                          arm_bl(caller + 4, callee), arm_add(0, 0, 1),
                                          0xE49DF004u};  // ldr pc, [sp], #4
    const std::vector<u32> callee_code = {0xE92D4010u,  // push {r4, lr}
                                          arm_mov(4, 5),
                                          0xE0800004u,   // add r0, r0, r4
                                          0xE8BD8010u};  // pop {r4, pc}
    {
        BodyCase c("call pushes the return, is dispatched, and cancels when pc moved");
        c.functions = {BodyFunction(caller, caller_code), BodyFunction(callee, callee_code)};
        c.cpu = start;
        c.steps = 2;
        c.ops = {hex_op("push", caller + 8), hex_op("dispatch", callee), hex_op("cancel", caller + 8)};
        c.emitter = finder_emitter(false);
        cases.push_back(c);
    }
    {
        BodyCase c("callee pops pc and returns when the call-return stack agrees");
        c.functions = {BodyFunction(callee, callee_code)};
        c.cpu = start;
        c.cpu.R[14] = caller + 8;
        c.steps = 4;
        c.should_return = true;
        c.ops = {hex_op("should_return", caller + 8)};
        c.emitter = finder_emitter(false);
        cases.push_back(c);
    }
    {
        BodyCase c("call and return through the runtime's dispatch and call-return stack");
        c.functions = {BodyFunction(caller, caller_code), BodyFunction(callee, callee_code)};
        c.cpu = start;
        c.cpu.R[14] = caller + 16;  // the caller's run end, a row that records and stops
        c.steps = 8;
        c.real_runtime = true;
        c.ops = {hex_op("dispatch", caller + 16)};
        c.emitter = finder_emitter(false);
        cases.push_back(c);
    }
    // mov lr, pc; bx r3; add r0, r0, #1; bx r4: ARM's call through a
    // register, the callee adding 2 and returning through BX LR.
    const u32 hand = 0x08000600u, hand_callee = 0x08000700u;
    const std::vector<u32> hand_code = {0xE1A0E00Fu, arm_bx(3), arm_add(0, 0, 1), arm_bx(4)};
    const std::vector<u32> hand_callee_code = {arm_add(0, 0, 2), arm_bx(14)};
    for (const bool real : {false, true}) {
        BodyCase c(real ? "call through a register goes on after the callee's return"
                        : "call through a register pushes the return, dispatches with the exchange, cancels when "
                          "pc moved");
        c.functions = {BodyFunction(hand, hand_code), BodyFunction(hand_callee, hand_callee_code)};
        c.cpu = start;
        c.cpu.R[3] = hand_callee;
        c.cpu.R[4] = hand + 16;  // the caller's run end, a row that records and stops
        c.real_runtime = real;
        c.steps = real ? 6 : 2;
        c.ops = real ? std::vector<std::string>{hex_op("dispatch", hand + 16)}
                     : std::vector<std::string>{hex_op("push", hand + 8), hex_op("dispatch_x", hand_callee),
                                                hex_op("cancel", hand + 8)};
        c.emitter = real ? overlay_unit_emitter(false) : finder_emitter(false);
        cases.push_back(c);
    }
    {
        BodyCase c("Thumb callee returns through BX LR");
        c.thumb = true;
        const u32 s = 0x08000300u;
        c.functions = {BodyFunction(s, {thumb_add(0, 1), thumb_bx(14)})};
        c.cpu = codegen_start_state(ARM_MODE_SYS, 0x20);
        c.cpu.R[14] = 0x08000401u;
        c.steps = 2;
        c.should_return = true;
        c.ops = {hex_op("should_return", 0x08000400u)};
        c.emitter = finder_emitter(true);
        cases.push_back(c);
    }
    // cmp r0, #0; bxeq lr; add r0, r0, #1; bx lr
    const u32 exit_at = 0x08000500u;
    const std::vector<u32> exit_code = {arm_cmp(0, 0), 0x012FFF1Eu, arm_add(0, 0, 1), arm_bx(14)};
    {
        BodyCase c("conditional exit taken");
        c.functions = {BodyFunction(exit_at, exit_code)};
        c.cpu = start;
        c.cpu.R[0] = 0;
        c.cpu.R[14] = 0x08000600u;
        c.steps = 2;
        c.ops = {hex_op("should_return", 0x08000600u), hex_op("dispatch_x", 0x08000600u)};
        c.emitter = finder_emitter(false);
        cases.push_back(c);
    }
    {
        // The finder ends the function at the conditional return; the rest
        // is a function of its own that the run end dispatches to.
        BodyCase c("conditional exit not taken");
        c.functions = {BodyFunction(exit_at, exit_code),
                       BodyFunction(exit_at + 8, {exit_code.begin() + 2, exit_code.end()})};
        c.cpu = start;
        c.cpu.R[0] = 7;
        c.cpu.R[14] = exit_at + 16;
        c.steps = 4;
        c.real_runtime = true;
        c.ops = {hex_op("dispatch", exit_at + 16)};
        c.emitter = finder_emitter(false);
        cases.push_back(c);
    }
    // mov r0, #1; add r0, r0, #2; add r0, r0, #4 (a pinned entry); bx lr
    const u32 entry_fn = 0x08000700u;
    const std::vector<u32> entry_code = {arm_mov(0, 1), arm_add(0, 0, 2), arm_add(0, 0, 4), arm_bx(14)};
    {
        BodyCase c("a set resume address enters at that entry");
        c.functions = {BodyFunction(entry_fn, entry_code)};
        c.cpu = start;
        c.cpu.R[14] = 0x08000800u;
        c.resume_pc = entry_fn + 8;
        c.steps = 2;
        c.ops = {hex_op("should_return", 0x08000800u), hex_op("dispatch_x", 0x08000800u)};
        c.emitter = finder_emitter(false, {entry_fn + 8});
        cases.push_back(c);
    }
    {
        BodyCase c("a mod hook that takes the call ends the function before its first instruction");
        c.functions = {BodyFunction(entry_fn, entry_code)};
        c.cpu = start;
        c.steps = 0;
        c.emitter = finder_emitter(false, {}, true);
        c.table_hook = [](GbaOverlayCallbacks& table) { table.gba_mod_function_entry = mod_hook_takes_the_call; };
        cases.push_back(c);
    }
    {
        // A straight run of work RAM loads and stores (IWRAM and EWRAM, word,
        // halfword and byte) closing a loop, long enough for device events
        // to spend the event budget inside it, then a VRAM store that leaves
        // the run for its framed text.
        BodyCase c("straight run over work RAM settles inside the loop and leaves at a VRAM store");
        const u32 s = 0x08000900u;
        const std::vector<u32> loop = {0xE4903004u,  // ldr r3, [r0], #4
                                       0xE0822003u,  // add r2, r2, r3
                                       0xE0C420B2u,  // strh r2, [r4], #2
                                       0xE5C52001u,  // strb r2, [r5, #1]
                                       0xE5D56001u,  // ldrb r6, [r5, #1]
                                       0xE0222186u,  // eor r2, r2, r6, lsl #3
                                       0xE2511001u,  // subs r1, r1, #1
                                       arm_b(s + 32, s + 4, 1),  // bne loop
                                       0xE5872000u,  // str r2, [r7]
                                       0xE2822001u,  // add r2, r2, #1
                                       0xE0080392u,  // mul r8, r2, r3
                                       arm_bx(14)};
        std::vector<u32> whole = {arm_mov(2, 0)};
        whole.insert(whole.end(), loop.begin(), loop.end());
        // The finder starts a function at the loop head: both are rows.
        c.functions = {BodyFunction(s, whole), BodyFunction(s + 4, loop)};
        c.cpu = start;
        c.cpu.R[0] = 0x03000100u;
        c.cpu.R[1] = 96;
        c.cpu.R[4] = 0x02000040u;
        c.cpu.R[5] = 0x03000180u;
        c.cpu.R[7] = 0x06000010u;
        c.cpu.R[14] = s + 52;  // the run end row: records and stops
        c.steps = 1 + 8 * 96 + 4;
        c.real_runtime = true;
        c.ops = {hex_op("dispatch", s + 52)};
        c.emitter = finder_emitter(false);
        cases.push_back(c);
    }
    {
        BodyCase c("Thumb straight run over work RAM settles inside the loop and leaves at a VRAM store");
        c.thumb = true;
        const u32 s = 0x08000B00u;
        const std::vector<u32> loop = {0x6803u,  // ldr r3, [r0]
                                       0x3004u,  // adds r0, #4
                                       0x18D2u,  // adds r2, r2, r3
                                       0x8022u,  // strh r2, [r4]
                                       0x3402u,  // adds r4, #2
                                       0x706Au,  // strb r2, [r5, #1]
                                       0x786Eu,  // ldrb r6, [r5, #1]
                                       0x00F6u,  // lsls r6, r6, #3
                                       0x4072u,  // eors r2, r6
                                       0x3901u,  // subs r1, #1
                                       0xD1F4u,  // bne loop
                                       0x603Au,  // str r2, [r7]
                                       0x3201u,  // adds r2, #1
                                       0x435Au,  // muls r2, r3
                                       0x4770u};  // bx lr
        std::vector<u32> whole = {0x2200u};  // movs r2, #0
        whole.insert(whole.end(), loop.begin(), loop.end());
        c.functions = {BodyFunction(s, whole), BodyFunction(s + 2, loop)};
        c.cpu = start;
        c.cpu.cpsr |= CPSR_T_BIT;
        c.cpu.R[0] = 0x03000200u;
        c.cpu.R[1] = 80;
        c.cpu.R[4] = 0x02000100u;
        c.cpu.R[5] = 0x03000280u;
        c.cpu.R[7] = 0x06000020u;
        c.cpu.R[14] = (s + 32) | 1u;
        c.steps = 1 + 11 * 80 + 4;
        c.real_runtime = true;
        c.ops = {hex_op("dispatch", s + 32)};
        c.emitter = finder_emitter(true);
        cases.push_back(c);
    }
    return cases;
}

}  // namespace kvtest
