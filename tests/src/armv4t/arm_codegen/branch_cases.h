// Whole function bodies around the branch lowering, shared by the fast and
// the slow tests: loops, jumps out, calls and returns, the link register,
// refills per memory region and the dispatch switch for calls.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

namespace kvtest {

namespace enc {

inline u32 arm_b(u32 pc, u32 target, u32 cond = 14) {
    return (cond << 28) | 0x0A000000u | (((target - pc - 8) >> 2) & 0xFFFFFFu);
}
inline u32 arm_bl(u32 pc, u32 target) { return arm_b(pc, target) | (1u << 24); }
inline u32 arm_mov(u32 rd, u32 imm) { return 0xE3A00000u | (rd << 12) | imm; }
inline u32 arm_add(u32 rd, u32 rn, u32 imm) { return 0xE2800000u | (rn << 16) | (rd << 12) | imm; }
inline u32 arm_cmp(u32 rn, u32 imm) { return 0xE3500000u | (rn << 16) | imm; }
inline u32 arm_bx(u32 rm) { return 0xE12FFF10u | rm; }

inline u32 thumb_b(u32 pc, u32 target) { return 0xE000u | (((target - pc - 4) >> 1) & 0x7FFu); }
inline u32 thumb_bcond(u32 pc, u32 target, u32 cond) { return 0xD000u | (cond << 8) | (((target - pc - 4) >> 1) & 0xFFu); }
inline u32 thumb_bl_hi(u32 pc, u32 target) { return 0xF000u | (((target - pc - 4) >> 12) & 0x7FFu); }
inline u32 thumb_bl_lo(u32 pc, u32 target) { return 0xF800u | (((target - pc - 4) >> 1) & 0x7FFu); }
inline u32 thumb_mov(u32 rd, u32 imm) { return 0x2000u | (rd << 8) | imm; }
inline u32 thumb_add(u32 rd, u32 imm) { return 0x3000u | (rd << 8) | imm; }
inline u32 thumb_cmp(u32 rd, u32 imm) { return 0x2800u | (rd << 8) | imm; }
inline u32 thumb_bx(u32 rm) { return 0x4700u | (rm << 3); }

}  // namespace enc

// The sets and maps the cases' contexts point at; they outlive every run.
struct BranchCaseSets {
    std::unordered_set<u32> idle, self_idle, resume, none;
    std::unordered_map<u32, u32> links, thumb_links;
};

inline const BranchCaseSets& branch_case_sets() {
    static const BranchCaseSets sets = [] {
        BranchCaseSets s;
        s.idle = {0x0800000Cu};
        s.self_idle = {0x08000000u, 0x08000004u, 0x08001002u};
        s.resume = {0x08000008u};
        s.links = {{0x08000000u, 0x08000100u}};
        s.thumb_links = {{0x08001002u, 0x08001100u}};
        return s;
    }();
    return sets;
}

inline std::string hex_op(const char* what, u32 pc) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s 0x%08X", what, pc);
    return buf;
}

inline std::vector<BodyCase> branch_cases() {
    using namespace enc;
    const BranchCaseSets& sets = branch_case_sets();
    constexpr u32 A = 0x08000000u;  // ARM functions
    constexpr u32 T = 0x08001000u;  // Thumb functions
    const ArmCpuState arm = codegen_start_state(ARM_MODE_SYS, 0);
    ArmCpuState thumb = arm;
    thumb.cpsr |= CPSR_T_BIT;

    std::vector<BodyCase> cases;
    const auto add = [&](BodyCase c) {
        if (c.cpu.cpsr == 0) c.cpu = c.thumb ? thumb : arm;
        cases.push_back(std::move(c));
    };
    const auto d = [](u32 pc) { return hex_op("dispatch", pc); };

    // Loops and jumps inside one function.
    {
        BodyCase c{"backward branch loops locally and reports its idle back-edge"};
        c.functions = {{A, {arm_mov(0, 0), arm_add(0, 0, 1), arm_cmp(0, 3), arm_b(A + 12, A + 4, 1), arm_mov(1, 9)}}};
        c.ctx.idle_backedge_pcs = &sets.idle;
        c.steps = 11;
        c.ops = {hex_op("idle", A + 4), hex_op("idle", A + 4), d(A + 20)};
        add(c);
    }
    {
        BodyCase c{"Thumb backward conditional branch loops locally"};
        c.thumb = true;
        c.functions = {{T, {thumb_mov(0, 0), thumb_add(0, 1), thumb_cmp(0, 3), thumb_bcond(T + 6, T + 2, 1)}}};
        c.steps = 10;
        c.ops = {d(T + 8)};
        add(c);
    }
    {
        BodyCase c{"forward branch leaves through dispatch"};
        c.functions = {{A, {arm_b(A, A + 8), arm_mov(0, 1), arm_mov(1, 2)}}};
        c.steps = 1;
        c.ops = {d(A + 8)};
        add(c);
    }
    {
        BodyCase c{"forward branch to a resume label stays local"};
        c.functions = {{A, {arm_b(A, A + 8), arm_mov(0, 1), arm_mov(1, 2)}}};
        c.ctx.resume_label_pcs = &sets.resume;
        c.steps = 2;
        c.ops = {d(A + 12)};
        add(c);
    }
    // A branch to itself loops in place: every round ticks, reports its idle
    // back-edge and passes its own yield check, which stops it here.
    {
        BodyCase c{"branch to itself at the range start loops in place"};
        c.functions = {{A, {arm_b(A, A)}}};
        c.ctx.idle_backedge_pcs = &sets.self_idle;
        c.yield_after_idles = 3;
        c.steps = 3;
        c.ops = {hex_op("idle", A), hex_op("idle", A), hex_op("idle", A)};
        add(c);
    }
    {
        BodyCase c{"Thumb branch to itself after the range start loops in place"};
        c.thumb = true;
        c.functions = {{T, {thumb_mov(0, 1), thumb_b(T + 2, T + 2), thumb_mov(1, 2)}}};
        c.ctx.idle_backedge_pcs = &sets.self_idle;
        c.yield_after_idles = 2;
        c.steps = 3;
        c.ops = {hex_op("idle", T + 2), hex_op("idle", T + 2)};
        add(c);
    }
    {
        BodyCase c{"conditional branch to itself loops while taken"};
        c.functions = {{A, {arm_cmp(0, 0), arm_b(A + 4, A + 4, 0), arm_mov(1, 9)}}};
        c.cpu = arm;
        c.cpu.R[0] = 0;
        c.ctx.idle_backedge_pcs = &sets.self_idle;
        c.yield_after_idles = 2;
        c.steps = 3;
        c.ops = {hex_op("idle", A + 4), hex_op("idle", A + 4)};
        add(c);
    }
    {
        BodyCase c{"conditional branch to itself not taken goes on"};
        c.functions = {{A, {arm_cmp(0, 0), arm_b(A + 4, A + 4, 0), arm_mov(1, 9)}}};
        c.ctx.idle_backedge_pcs = &sets.self_idle;
        c.steps = 3;
        c.ops = {d(A + 12)};
        add(c);
    }
    // Jumps and calls to other functions.
    {
        BodyCase c{"B to a named function is a tail call"};
        c.functions = {{A, {arm_b(A, A + 0x100)}}, {A + 0x100, {arm_mov(1, 7)}, true}};
        c.steps = 2;
        c.ops = {d(A + 0x104)};
        add(c);
    }
    {
        BodyCase c{"B to an unnamed address dispatches"};
        c.functions = {{A, {arm_b(A, A + 0x100)}}, {A + 0x100, {arm_mov(1, 7)}}};
        c.steps = 1;
        c.ops = {d(A + 0x100)};
        add(c);
    }
    {
        BodyCase c{"BL calls a named function and continues after its return"};
        c.functions = {{A, {arm_bl(A, A + 0x100), arm_mov(2, 3)}}, {A + 0x100, {arm_mov(1, 7), arm_bx(14)}, true}};
        c.should_return = true;
        c.steps = 4;
        c.ops = {hex_op("push", A + 4), hex_op("should_return", A + 4), d(A + 8)};
        add(c);
    }
    {
        BodyCase c{"BL whose callee ends elsewhere drops its return entry"};
        c.functions = {{A, {arm_bl(A, A + 0x100), arm_mov(2, 3)}},
                       {A + 0x100, {arm_b(A + 0x100, A + 0x200)}, true}};
        c.steps = 2;
        c.ops = {hex_op("push", A + 4), d(A + 0x200), hex_op("cancel", A + 4)};
        add(c);
    }
    {
        BodyCase c{"BL to an unnamed address goes through dispatch"};
        c.functions = {{A, {arm_bl(A, A + 0x100), arm_mov(2, 3)}}, {A + 0x100, {arm_mov(1, 7)}}};
        c.steps = 1;
        c.ops = {hex_op("push", A + 4), d(A + 0x100), hex_op("cancel", A + 4)};
        add(c);
    }
    {
        BodyCase c{"BL to the next instruction only sets the link register"};
        c.functions = {{A, {arm_bl(A, A + 4), arm_mov(2, 3)}}};
        c.steps = 2;
        c.ops = {d(A + 8)};
        add(c);
    }
    {
        BodyCase c{"linked BL is a plain jump to a named function"};
        c.functions = {{A, {arm_bl(A, A + 0x100), arm_mov(2, 3)}}, {A + 0x100, {arm_mov(1, 7)}, true}};
        c.ctx.link_targets = &sets.links;
        c.steps = 2;
        c.ops = {d(A + 0x104)};
        add(c);
    }
    // Calls through the dispatcher.
    {
        BodyCase c{"calls through dispatch: BL to a named function dispatches"};
        c.functions = {{A, {arm_bl(A, A + 0x100), arm_mov(2, 3)}}, {A + 0x100, {arm_mov(1, 7), arm_bx(14)}, true}};
        c.ctx.calls_through_dispatch = true;
        c.steps = 1;
        c.ops = {hex_op("push", A + 4), d(A + 0x100), hex_op("cancel", A + 4)};
        add(c);
    }
    {
        BodyCase c{"calls through dispatch: linked BL dispatches"};
        c.functions = {{A, {arm_bl(A, A + 0x100), arm_mov(2, 3)}}, {A + 0x100, {arm_mov(1, 7)}, true}};
        c.ctx.link_targets = &sets.links;
        c.ctx.calls_through_dispatch = true;
        c.steps = 1;
        c.ops = {d(A + 0x100)};
        add(c);
    }
    {
        BodyCase c{"calls through dispatch: B to a named function stays a tail call"};
        c.functions = {{A, {arm_b(A, A + 0x100)}}, {A + 0x100, {arm_mov(1, 7)}, true}};
        c.ctx.calls_through_dispatch = true;
        c.steps = 2;
        c.ops = {d(A + 0x104)};
        add(c);
    }
    for (const bool through : {true, false}) {
        // The runtime's own dispatcher runs the observer for a watched
        // callee; a direct call passes it by.
        BodyCase c{through ? "calls through dispatch: the observer sees the callee"
                           : "direct calls: the observer never sees the callee"};
        c.functions = {{A, {arm_bl(A, A + 0x100), arm_mov(2, 3)}}, {A + 0x100, {arm_mov(1, 7), arm_bx(14)}, true}};
        c.ctx.calls_through_dispatch = through;
        c.real_runtime = true;
        c.observed = {A + 0x100};
        c.steps = 4;
        c.ops = through ? std::vector<std::string>{hex_op("observe", A + 0x100), d(A + 8)}
                        : std::vector<std::string>{d(A + 8)};
        add(c);
    }
    // Returns: BX R14 always asks the call-return stack, another register
    // only when it may return.
    struct Return {
        const char* name;
        u8 rm;
        u32 value;
        bool may_return, returns;
    };
    const Return returns[] = {
        {"BX R14 returns when the call-return stack says so", 14, 0x08000200u, false, true},
        {"BX R14 dispatches otherwise", 14, 0x08000200u, false, false},
        {"BX R0 dispatches without asking", 0, 0x08000300u, false, false},
        {"BX R0 that may return asks", 0, 0x08000300u, true, false},
    };
    for (const Return& r : returns) {
        BodyCase c{r.name};
        c.functions = {{A, {arm_bx(r.rm)}}};
        c.cpu = arm;
        c.cpu.R[r.rm] = r.value;
        c.ctx.bx_may_return = r.may_return;
        c.should_return = r.returns;
        c.steps = 1;
        if (r.rm == 14 || r.may_return) c.ops.push_back(hex_op("should_return", r.value));
        if (!r.returns) c.ops.push_back(hex_op("dispatch_x", r.value));
        add(c);
    }
    {
        BodyCase c{"BX R14 into Thumb code returns in Thumb state"};
        c.functions = {{A, {arm_bx(14)}}};
        c.cpu = arm;
        c.cpu.R[14] = 0x08000201u;
        c.should_return = true;
        c.steps = 1;
        c.ops = {hex_op("should_return", 0x08000200u)};
        add(c);
    }
    {
        BodyCase c{"Thumb BX R14 returns"};
        c.thumb = true;
        c.functions = {{T, {thumb_bx(14)}}};
        c.cpu = thumb;
        c.cpu.R[14] = 0x08000201u;
        c.should_return = true;
        c.steps = 1;
        c.ops = {hex_op("should_return", 0x08000200u)};
        add(c);
    }
    // Thumb BL pairs.
    {
        BodyCase c{"Thumb BL pair calls through dispatch"};
        c.thumb = true;
        c.functions = {{T, {thumb_bl_hi(T, T + 0x100), thumb_bl_lo(T, T + 0x100), thumb_mov(2, 3)}}};
        c.steps = 2;
        c.ops = {hex_op("push", T + 4), d(T + 0x100), hex_op("cancel", T + 4)};
        add(c);
    }
    {
        BodyCase c{"linked Thumb BL pair is a plain jump"};
        c.thumb = true;
        c.functions = {{T, {thumb_bl_hi(T, T + 0x100), thumb_bl_lo(T, T + 0x100), thumb_mov(2, 3)}},
                       {T + 0x100, {thumb_mov(1, 7)}, true}};
        c.ctx.link_targets = &sets.thumb_links;
        c.steps = 3;
        c.ops = {d(T + 0x102)};
        add(c);
    }
    // Refills by target region, for code in several memories.
    struct Refill {
        bool thumb;
        u32 at, target;
    };
    const Refill refills[] = {
        {false, 0x08000000u, 0x09000000u},  // cartridge waits of the target's region
        {false, 0x03000000u, 0x02000000u},  // work RAM waits
        {false, 0x03000000u, 0x04000000u},  // I/O: none
        {false, 0x03000000u, 0x03000100u},  // IWRAM: none
        {false, 0x03000000u, 0x05000000u},  // palette: two 16-bit halves
        {false, 0x06000000u, 0x06000100u},  // VRAM: two 16-bit halves
        {false, 0x02000000u, 0x00000100u},  // BIOS: none
        {true, 0x06000000u, 0x06000100u},   // Thumb into VRAM: none
        {true, 0x05000000u, 0x05000040u},   // Thumb into palette: none
        {true, 0x02000000u, 0x02000100u},
        {true, 0x08000000u, 0x08000100u},
    };
    for (const Refill& r : refills) {
        BodyCase c{hex_op(r.thumb ? "Thumb B refill to" : "B refill to", r.target)};
        c.thumb = r.thumb;
        c.functions = {{r.at, {r.thumb ? thumb_b(r.at, r.target) : arm_b(r.at, r.target)}}};
        c.steps = 1;
        c.ops = {d(r.target)};
        add(c);
    }
    // Code at a run-time base: everything out of the range dispatches.
    {
        BodyCase c{"run-time base: B to a named function dispatches"};
        c.functions = {{0x03000000u, {arm_b(0x03000000u, 0x03000100u)}}, {0x03000100u, {arm_mov(1, 7)}, true}};
        c.ctx.pc_base = "_base";
        c.declarations = "    const uint32_t _base = 0x03000000u;\n";
        c.steps = 1;
        c.ops = {d(0x03000100u)};
        add(c);
    }
    {
        BodyCase c{"run-time base: BL to a named function dispatches"};
        c.functions = {{0x03000000u, {arm_bl(0x03000000u, 0x03000100u), arm_mov(2, 3)}},
                       {0x03000100u, {arm_mov(1, 7)}, true}};
        c.ctx.pc_base = "_base";
        c.declarations = "    const uint32_t _base = 0x03000000u;\n";
        c.steps = 1;
        c.ops = {hex_op("push", 0x03000004u), d(0x03000100u), hex_op("cancel", 0x03000004u)};
        add(c);
    }
    return cases;
}

}  // namespace kvtest
