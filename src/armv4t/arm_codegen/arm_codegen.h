// The run-time code generator: turns decoded guest instructions into C text in
// the vocabulary of translated code (src/runtime/core/runtime_arm_vocab.h),
// for the overlay compiler. Every lowering reads one `CodegenCtx`.
//
// Pure text generation: no guest state is read or written, so separate
// emissions may run on separate threads.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/armv4t/cpu/instr.h"
#include "src/platform/types.h"

namespace armv4t {

// The per-function context of the code generator. The function body emitter
// builds it on its stack, updates it per code range and per instruction and
// passes it by const reference. Pointers are non-owning; null means empty.
struct CodegenCtx {
    // Directly callable translated functions; key (guest address << 1) | thumb.
    const std::unordered_map<u64, std::string>* function_names = nullptr;
    u32 range_start = 0;  // first byte of the contiguous code range being emitted
    u32 range_end = 0;    // one past its last byte
    bool thumb = false;   // the function is Thumb code
    bool bx_may_return = false;  // per instruction: a BX through a register other than r14 may return
    // Run-time expression of the guest address of range_start; empty when
    // addresses are constants (everything but native RAM templates).
    std::string pc_base;
    bool live_arm_immediate = false;  // per instruction: read the ARM immediate from the live RAM copy
    // In an overlay of work-RAM code: the ARM instructions whose 12-bit
    // immediate field is read from their word in work RAM when they run (the
    // code is rewritten between runs with only that field changed; the
    // overlay service checks the rest of each word before every run).
    const std::unordered_set<u32>* work_ram_immediate_pcs = nullptr;
    const std::unordered_set<u32>* idle_backedge_pcs = nullptr;
    // Thumb ALU-immediate instructions whose immediate is read at run time.
    const std::unordered_set<u32>* patched_immediate_pcs = nullptr;
    // Call site -> target, for targets that never read the link register first.
    const std::unordered_map<u32, u32>* link_targets = nullptr;
    // BX instructions that end ARM's `mov lr, pc` calls: the code after them
    // goes on when the callee returns.
    const std::unordered_set<u32>* hand_call_pcs = nullptr;
    // PCs that carry an "L_%08X:" label besides the ordinary in-range targets.
    const std::unordered_set<u32>* resume_label_pcs = nullptr;
    bool native_region = false;  // emitting inside a native region block
    // Every transfer of a BL goes through runtime_dispatch, so that the
    // dispatch observer sees each call; a B to a named function stays a
    // direct tail call. Set for translated functions, left off for overlays.
    bool calls_through_dispatch = false;
    // Straight runs inside a native RAM template, whose instructions have no
    // guard of their own: an expression that is true while the live bytes of
    // the whole run still equal the translated ones (asked where the run is
    // entered and where it goes on after a settle), and the name of a
    // callable that tells whether a store at an address may have written the
    // live copy; such a store leaves the run for the guarded text of the next
    // instruction. Both empty outside templates.
    std::string straight_code_matches;
    std::string straight_store_hits;
};

// The text of a sequence of instructions.
struct EmittedBlock {
    std::string text;
    bool has_unimplemented = false;  // some instruction became a run-time stop
    size_t instr_count = 0;          // instructions given
};

// Whether `ctx` reads the immediate of `instr` from work RAM.
bool reads_work_ram_immediate(const Instr& instr, const CodegenCtx& ctx);

// Whether the immediate of `instr` may be read from its live copy in work RAM
// at run time: an unconditional ARM MOV or ADD of an immediate that sets no
// flags and involves no r15 (its value then reaches only its destination).
bool immediate_may_be_live(const Instr& instr);

struct ArmCodegen {
    // The statements of one instruction. Outside a native region this is the
    // reference lowering; inside one, only simple shapes are admitted and
    // their text works on the region (`_region`) without yield checks or
    // tracing. `*unimplemented` (may be null) tells whether the text stops
    // the machine at run time for an operation without lowering. Throws
    // std::invalid_argument for a shape the context forbids.
    static std::string emit_instr(const Instr& instr, const CodegenCtx& ctx, bool* unimplemented);
    // The instructions' texts joined in order.
    static EmittedBlock emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx);
    // Whether the instruction may be emitted inside a native region: code
    // there works on the region's copy of the registers, so nothing that
    // leaves the function, writes r15 or changes the real CPSR and banks.
    static bool supports_native_region(const Instr& instr);
    // Whether the instruction may sit in a straight run: outside the BIOS, a
    // data operation or multiply that leaves r15 alone, or a load or store
    // by a register base that neither loads nor stores r15.
    static bool supports_straight_run(const Instr& instr);
    // Whether an LDM or STM may sit in a straight run of ordinary translated
    // code (not RAM code, whose stores the run would have to watch): a
    // non-empty list without r15 and without the User bank, by a base other
    // than r15. Its words are moved in line while all of them lie in one work
    // RAM region, else the run leaves for its framed text.
    static bool supports_straight_block(const Instr& instr, const CodegenCtx& ctx);
    // The labels the quick copy of a straight run leaves by, which the
    // caller places in the framed text: the entry of a load or store at `pc`
    // whose address leaves work RAM, past the frame checks of that
    // instruction; and the check label of the instruction at `pc` after one
    // whose tick reached the devices, in front of its frame checks (the
    // second and later instructions of the run and the one after it).
    // Whether `instr` may close a straight run as a loop: a B back to the
    // run's first instruction `head`, inside the range, that is not an idle
    // loop's back edge. Taken, the quick copy starts over at the head.
    static bool closes_straight_loop(const Instr& instr, u32 head, const CodegenCtx& ctx);
    static std::string straight_entry_label(u32 pc);
    static std::string straight_check_label(u32 pc);
    // The quick copy of a straight run (two or more instructions for which
    // supports_straight_run holds, in address order): entered when nothing
    // asks for the per-instruction frame, it runs the operations back to
    // back and puts their cycles on the clock at once, except where a tick
    // spends the event budget (it settles there, and leaves for the check
    // label of the next instruction when the frame is wanted again) or an
    // access leaves work RAM (it leaves for the entry label of that
    // instruction). At its end it sets r15 to the address after the run and
    // jumps to `exit_label`, which the caller places past the frame checks of
    // the instruction there, or in front of that instruction's quick copy
    // when a run begins there. Otherwise it falls through to the ordinary text
    // of the run, which the caller writes after it. Throws
    // std::invalid_argument for an instruction the run may not hold.
    static std::string emit_straight_run(const std::vector<Instr>& instrs, const CodegenCtx& ctx,
                                         const std::string& exit_label);
};

}  // namespace armv4t
