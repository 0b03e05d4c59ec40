// Compile-and-run checks of the code generator: each case's instruction is
// lowered (by one lowering inside a plain frame, or whole by the emitter
// entry), or whole function bodies are emitted, built into an overlay unit
// with the back end's own command line, loaded over a machine bound to the
// runtime and run; the interpreter steps the same instructions from the same
// state on the same machine. Registers with their banks and SPSRs, memory and
// the cycle count must agree.
//
// The interpreter has neither a dispatcher nor a call-return stack: the
// table's dispatch and call-return slots record what the emitted code asks
// for instead, and every case lists the operations it expects. A dispatch
// target must equal the interpreter's new r15.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/overlay/overlay_callbacks.h"
#include "src/runtime/overlay/overlay_backend.h"

namespace kvtest {

struct CodegenCase {
    std::string name;
    u32 word = 0;        // the instruction; a Thumb halfword in the low half
    bool thumb = false;
    u32 at = 0;          // cartridge address of the instruction; 0 = the next free word
    ArmCpuState cpu{};   // state before the instruction (R[15] is set to its address)
    // Recorded operations in order: "dispatch 0x%08X", "dispatch_x 0x%08X",
    // "push 0x%08X", "should_return 0x%08X", "cancel 0x%08X".
    std::vector<std::string> ops;
    bool should_return = false;  // what runtime_call_should_return answers
    armv4t::CodegenCtx ctx;       // the context the lowering sees
    std::string declarations;     // statements ahead of the instruction (names ctx.pc_base uses)
    // Words stored through the bus before each run: (address, value).
    std::vector<std::pair<u32, u32>> memory;
    u16 waitcnt = 0;              // WAITCNT, written through the bus before each run (0x4000: prefetch on)
};

// The wait tables every transfer and multiply case runs under. WAITCNT 0:
// every waitstate 4/2, no prefetch; 0x4317: SRAM 8, WS0 3/1, WS1 4/4, WS2
// 8/8, GamePak prefetch on.
inline constexpr u16 kCaseWaitcnts[] = {0x0000, 0x4317};

// Writes the statements of one instruction with the given indent.
using Lowering = std::function<void(std::ostringstream&, const armv4t::Instr&, const armv4t::CodegenCtx&, const char*)>;

// Cycle count the reference frame starts the accumulator with beyond the
// operation's base and the fetch (register-specified shift, r15 written).
using ExtraCycles = std::function<u32(const armv4t::Instr&)>;

// The register state most cases start from: System mode, distinct values in
// every register and bank, and a distinct SPSR in every banked slot.
ArmCpuState codegen_start_state(u32 mode, u32 flags);

// ARM words of `sources` (one instruction each) assembled by arm-none-eabi;
// fails the test and returns an empty list when the tools fail.
std::vector<u32> assemble_words(const std::vector<std::string>& sources, bool thumb);

// Lowers, builds with `backend`, runs and compares every case; each
// disagreement is a test failure naming the case. Without a lowering, the
// whole instruction comes from the code generator's entry
// (ArmCodegen::emit_instr) and `extra` is not used.
void run_codegen_cases(korvane::HealBackend backend, const std::vector<CodegenCase>& cases, const Lowering& lowering,
                       const ExtraCycles& extra);

// A guest function of a body case: consecutive instructions from `start`, in
// the cartridge image or (elsewhere) stored through the bus before each run.
struct BodyFunction {
    BodyFunction(u32 at, std::vector<u32> words, bool is_named = false)
        : start(at), code(std::move(words)), named(is_named) {}
    u32 start = 0;
    std::vector<u32> code;  // instruction words; Thumb halfwords in the low half
    bool named = false;     // listed in ctx.function_names as "func_%08X"
};

// The body text of one function of a body case, given the cartridge image
// the case's code lies in (from 0x08000000) and the names of its named
// functions; stands in for the harness's own layout.
using BodyEmitter = std::function<std::string(const std::vector<u8>& rom, const BodyFunction& function,
                                              const std::unordered_map<u64, std::string>& names)>;

// Whole functions emitted instruction by instruction through
// ArmCodegen::emit_instr, each instruction in its own scope, with a label at
// every branch target back (or at the branch itself) and resume label, and
// the run end's tail dispatch; the first function is called and must equal
// `steps` interpreter steps from the same state. Only the last "dispatch" op
// is compared with the interpreter's r15.
struct BodyCase {
    explicit BodyCase(std::string case_name) : name(std::move(case_name)) {}
    std::string name;
    bool thumb = false;
    std::vector<BodyFunction> functions;
    // Words of the cartridge image beside the functions (the data their
    // loads read): (address, value); the image grows to hold them.
    std::vector<std::pair<u32, u32>> rom_words;
    ArmCpuState cpu{};
    u32 steps = 0;
    // As CodegenCase::ops, plus "idle 0x%08X" for runtime_idle_backedge and
    // "observe 0x%08X" for the dispatch observer.
    std::vector<std::string> ops;
    bool should_return = false;
    // The runtime's own dispatch and call-return stack: every function is a
    // row of the selected native program, and the first function's run end
    // is a row that records "dispatch 0x%08X" and stops.
    bool real_runtime = false;
    std::vector<u32> observed;  // g_runtime_observed_pcs
    // The context; the harness sets range_start, range_end and thumb per
    // function and function_names from the named functions.
    armv4t::CodegenCtx ctx;
    std::string declarations;   // statements ahead of each function's body
    BodyEmitter emitter;        // set: every body comes from it
    // Set: g_runtime_resume_pc holds it when the first function is called,
    // and the interpreter starts there.
    u32 resume_pc = 0;
    // Set: the yield check answers yes once after that many idle reports,
    // which stops a loop that never leaves by itself.
    u32 yield_after_idles = 0;
    // Changes the callback table after the harness has filled it.
    std::function<void(GbaOverlayCallbacks&)> table_hook;
};

void run_body_cases(korvane::HealBackend backend, const std::vector<BodyCase>& cases);

}  // namespace kvtest
