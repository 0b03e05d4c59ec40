// The function body emitter's text: prologue, runs, labels, scopes, native
// regions and RAM-template guards, checked against the exact text the
// overlay unit and the offline translator rely on.
#include "src/armv4t/arm_codegen/function_body.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/armv4t/arm_codegen/arm_codegen.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/instr_text.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/src/armv4t/arm_codegen/function_body_cases.h"

namespace {

using korvane::CpuMode;
using korvane::Function;

// Feeds small instruction images to the function body emitter and compares the C text that comes
// back. Most tests skip the finder: an Image lays out the bytes, function_over wraps an address
// range as a Function, and emit runs the emitter on both. One test demands the whole text for a
// two-instruction function; a table of TextCase rows goes through text_of and is searched for
// snippets. Another holds the file-writing form to the string form, and the last compiles the
// shared cases with tcc and runs them beside the interpreter.
constexpr u32 kRom = 0x08000000u;

// Instruction words laid out from `base`, ARM words or Thumb halfwords.
struct Image {
    // Guest address of bytes[0]. The emitter gets it as the image base, so it decides whether code
    // counts as cartridge or RAM; branches are relative and move with it.
    u32 base = kRom;
    bool thumb = false;
    std::vector<u8> bytes;

    // Bytes go in low byte first, as the guest stores them. In Thumb the upper half of each word
    // is dropped, so a 32-bit BL pair would need two list items.
    Image(u32 at, bool is_thumb, const std::vector<u32>& words) : base(at), thumb(is_thumb) {
        for (const u32 w : words) {
            bytes.push_back(static_cast<u8>(w));
            bytes.push_back(static_cast<u8>(w >> 8));
            if (!thumb) {
                bytes.push_back(static_cast<u8>(w >> 16));
                bytes.push_back(static_cast<u8>(w >> 24));
            }
        }
    }
    u32 end() const { return base + static_cast<u32>(bytes.size()); }
};

// Takes absolute addresses, with `end` exclusive. Entries and blocks stay empty, which means no
// labels for resuming and one single run; callers append what they need. Setting source_start
// equal to start marks the code as not copied from elsewhere.
Function function_over(const Image& image, u32 start, u32 end) {
    Function fn;
    fn.start = start;
    fn.source_start = start;
    fn.mode = image.thumb ? CpuMode::Thumb : CpuMode::Arm;
    fn.end = end;
    return fn;
}

// The argument order differs from the emitter's: `patched` comes last here but is passed ahead of
// the mod keys. A null set switches the matching feature off.
std::string emit(const Function& fn, const Image& image, const std::unordered_set<u64>* mod_keys = nullptr,
                 bool ram_template = false, bool native_regions = false,
                 const std::unordered_set<u32>* patched = nullptr) {
    static const std::unordered_map<u64, std::string> no_names;
    return korvane::emit_function_body_str(fn, image.bytes.data(), image.bytes.size(), image.base, no_names, patched,
                                           mod_keys, ram_template, native_regions);
}

// The statements the code generator gives an instruction under a context
// like the emitter's for a plain straight-line function.
std::string statements(u32 word, u32 pc, u32 range_start, u32 range_end, const std::unordered_set<u32>* labels) {
    // The context holds pointers to these empty tables, so they must outlive the emit_instr call.
    // Being empty, they make no branch an idle back edge and no BL a plain jump. The word is
    // decoded as ARM, so Thumb text cannot be built here.
    static const std::unordered_map<u64, std::string> no_names;
    static const std::unordered_set<u32> none;
    static const std::unordered_map<u32, u32> no_links;
    armv4t::CodegenCtx ctx;
    ctx.function_names = &no_names;
    ctx.range_start = range_start;
    ctx.range_end = range_end;
    ctx.idle_backedge_pcs = &none;
    ctx.link_targets = &no_links;
    ctx.resume_label_pcs = labels;
    bool flag = false;
    return armv4t::ArmCodegen::emit_instr(armv4t::ArmDecoder::decode(word, pc), ctx, &flag);
}

// Builds the comment line the emitter puts before an ARM instruction: eight uppercase hex digits,
// two spaces, then the formatted instruction. The head takes 17 characters plus the terminator,
// well within the buffer.
std::string comment(u32 word, u32 pc) {
    char head[32];
    std::snprintf(head, sizeof head, "    /* %08X  ", pc);
    return head + armv4t::format_ir(armv4t::ArmDecoder::decode(word, pc)) + " */\n";
}

// The statements come from the code generator itself, so this test pins how the emitter arranges
// them, not how each instruction is translated.
TEST(FunctionBody, WorkedShapeWithTwoEntries) {
    const u32 a = kRom + 0x100;
    const Image image(a, false, {0xE2800001u, 0xE2811002u});  // add r0, r0, #1; add r1, r1, #2
    Function fn = function_over(image, a, a + 8);
    fn.entries = {a, a + 4};
    const std::unordered_set<u32> labels = {a, a + 4};

    // The resume address is cleared before the switch, so a later call does not jump in again. A
    // known address goes straight to its label and skips the entry hook; an unknown one falls out
    // of the switch and starts the function normally.
    std::string want =
        "    if (g_runtime_resume_pc) {\n"
        "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n"
        "        switch (_resume) {\n"
        "        case 0x08000100u: goto L_08000100;\n"
        "        case 0x08000104u: goto L_08000104;\n"
        "        default: break;\n"
        "        }\n    }\n"
        "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000100u);\n";
    // With labels present each instruction sits in its own braces, which keeps its locals out of
    // the path of a goto to a later label.
    want += "L_08000100:\n" + comment(0xE2800001u, a) + "    {\n" + statements(0xE2800001u, a, a, a + 8, &labels) +
            "    }\n";
    want += "L_08000104:\n" + comment(0xE2811002u, a + 4) + "    {\n" +
            statements(0xE2811002u, a + 4, a, a + 8, &labels) + "    }\n";
    // Neither add leaves the function, so the run end must hand on: r15 is set to the exclusive
    // end, 0x08000100 + 8, before the dispatch.
    want +=
        "    /* fall-through to 0x08000108 */\n"
        "    g_cpu.R[15] = 0x08000108u;\n"
        "    KORVANE_TAIL_DISPATCH(0x08000108u);\n";
    // Compares the complete text, spaces and newlines included, so any change to the layout has to
    // be made here too.
    EXPECT_EQ(emit(fn, image), want);
}

// One emission and what its text must and must not hold; `in_order`
// snippets must appear in that order.
struct TextCase {
    std::string name{};
    bool thumb = false;
    u32 base = kRom;
    std::vector<u32> code{};   // from `base`
    // `end` is exclusive and may stop short of the code. Words past it stay in the image, where
    // the emitter can still read them, for example as the callee of a BL.
    u32 start = 0, end = 0;    // offsets from `base`
    // Extra ranges besides start to end. Those that touch or overlap merge into one run; the
    // others become runs of their own.
    std::vector<korvane::FunctionBlock> blocks{};  // offsets from `base`
    std::vector<u32> entries{};  // offsets from `base`
    u32 source_start = 0;      // offset from `base`; 0: the start itself
    // Full keys from seed_key, built from absolute addresses unlike the offsets above. An empty
    // list passes a null set.
    std::vector<u64> mod_keys{};
    bool ram_template = false;
    bool native_regions = false;
    // Each snippet is searched for after the end of the one before, so other text may lie between
    // two of them. Lines that must be adjacent belong in one snippet.
    std::vector<std::string> in_order{};
    std::vector<std::string> absent{};
};

// Turns the row's offsets into guest addresses. `keys` is a local whose address goes to the
// emitter, which is enough because the text is complete when emit returns.
std::string text_of(const TextCase& c) {
    const Image image(c.base, c.thumb, c.code);
    Function fn = function_over(image, c.base + c.start, c.base + c.end);
    if (c.source_start != 0) fn.source_start = c.base + c.source_start;
    for (const korvane::FunctionBlock& b : c.blocks) fn.blocks.push_back({c.base + b.start, c.base + b.end});
    for (const u32 e : c.entries) fn.entries.push_back(c.base + e);
    const std::unordered_set<u64> keys(c.mod_keys.begin(), c.mod_keys.end());
    return emit(fn, image, c.mod_keys.empty() ? nullptr : &keys, c.ram_template, c.native_regions);
}

constexpr u32 kNop = 0xE1A00000u;        // mov r0, r0
constexpr u32 kAdd = 0xE2811001u;        // add r1, r1, #1
constexpr u32 kLoad = 0xE5903000u;       // ldr r3, [r0]
constexpr u32 kStore = 0xE5803000u;      // str r3, [r0]
constexpr u32 kCmp = 0xE3510000u;        // cmp r1, #0
constexpr u32 kBxLr = 0xE12FFF1Eu;       // bx lr
constexpr u32 kBxR1 = 0xE12FFF11u;       // bx r1
constexpr u32 kBxR2 = 0xE12FFF12u;       // bx r2
constexpr u32 kPopR1R4 = 0xE8BD0012u;    // ldmia sp!, {r1, r4}
// An ARM branch goes to its own address + 8 + 4 times the signed 24-bit field. Here the field is
// -4, so 8 - 16 gives 8 bytes back: placed at offset 12 it reaches offset 4. A field of -2 gives
// the branch to itself, and 0 skips one instruction.
constexpr u32 kBackTwo = 0xEAFFFFFCu;    // b pc - 8 (two instructions back)
constexpr u32 kSelf = 0xEAFFFFFEu;       // b .
constexpr u32 kForward = 0xEA000000u;    // b pc + 8 (skips one)

// The test emitted for a BX taken as a return. The rows that look for it contain no BX LR, so a
// match can come only from the BX through r1 or r2.
const char kShould[] = "runtime_call_should_return(g_cpu.R[15])";

// C++ requires designated initialisers in declaration order, so a row must name its fields in the
// order TextCase declares them.
std::vector<TextCase> text_cases() {
    std::vector<TextCase> t;
    const auto add = [&](TextCase c) { t.push_back(std::move(c)); };
    add({.name = "no entries: no resume switch and no scopes",
         .code = {kAdd, kBxLr},
         .end = 8,
         .in_order = {"    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000000u);\n    /* 08000000 "},
         .absent = {"g_runtime_resume_pc", "\n    {\n", "L_0800"}});
    // The ranges 0 to 8, 8 to 12 and 4 to 16 unite into 0 to 16, so a single run end at 0x08000010
    // remains and the inner ends must vanish.
    add({.name = "a touching block and an overlapping block join the main run",
         .code = {kAdd, kAdd, kAdd, kAdd},
         .end = 8,
         .blocks = {{8, 12}, {4, 16}},
         .in_order = {"/* 0800000C ", "/* fall-through to 0x08000010 */\n"},
         .absent = {"fall-through to 0x08000008", "fall-through to 0x0800000C"}});
    // The blocks are listed out of order on purpose: the text must go 0, 8, 20. The gaps at 4 to 8
    // and 12 to 20 belong to no run and must not be emitted.
    add({.name = "a separate block is its own run, in address order",
         .code = {kAdd, kAdd, kAdd, kAdd, kAdd, kAdd},
         .start = 8,
         .end = 12,
         .blocks = {{20, 24}, {0, 4}},
         .in_order = {"/* 08000000 ", "/* fall-through to 0x08000004 */\n", "/* 08000008 ",
                      "/* fall-through to 0x0800000C */\n", "/* 08000014 ", "/* fall-through to 0x08000018 */\n"},
         .absent = {"/* 08000004 ", "/* 08000010 "}});
    add({.name = "a run that does not start below its end emits only its run end",
         .code = {kAdd},
         .start = 0,
         .end = 0,
         .in_order = {"g_runtime_fn_entry_hook(0x08000000u);\n    /* fall-through to 0x08000000 */\n"},
         .absent = {"/* 08000000 "}});
    // The image holds 4 bytes but the range claims 12. Emission stops after the first word, yet
    // the run end names 0x0800000C, the end of the range, not 0x08000004 where the bytes ran out.
    add({.name = "an instruction outside the image ends the run, which still names its end",
         .code = {kAdd},
         .end = 12,
         .in_order = {"/* 08000000 ", "/* fall-through to 0x0800000C */\n"},
         .absent = {"/* 08000004 "}});
    // The forward branch at offset 4 targets offset 12, and even that gets no label. The unwanted
    // return is a bare one on its own line; the return after the yield check follows a condition
    // and does not match the snippet.
    add({.name = "a branch to itself at the range start is an idle loop in place; a forward branch gets no label",
         .code = {kSelf, kForward, kAdd, kAdd},
         .end = 16,
         .in_order = {"L_08000000:\n", "    /* 08000000 ", "    if (runtime_yield_check()) return;\n",
                      "runtime_tick_fast(_cyc_08000000);\n",
                      // A handler the tick ran that returned elsewhere ends the loop.
                      "if (g_cpu.R[15] != 0x08000000u) KORVANE_TAIL_DISPATCH(g_cpu.R[15]);\n",
                      "runtime_idle_backedge(0x08000000u);\n",
                      "goto L_08000000;\n", "    /* 08000004 "},
         .absent = {"L_08000004", "L_08000008", "L_0800000C", "    return;\n"}});
    add({.name = "a branch to itself further in is an idle loop in place, in Thumb too",
         .thumb = true,
         .code = {0x3101u /* adds r1, #1 */, 0xE7FEu /* b . */, 0x4770u /* bx lr */},
         .end = 6,
         .in_order = {"L_08000002:\n", "    /* 08000002 ", "runtime_idle_backedge(0x08000002u);\n",
                      "goto L_08000002;\n", "    /* 08000004 "},
         .absent = {"L_08000000", "    return;\n"}});
    add({.name = "a branch to itself after a store is still idle: the store is outside the loop",
         .code = {kStore, kSelf},
         .end = 8,
         .in_order = {"L_08000004:\n", "runtime_idle_backedge(0x08000004u);\n", "goto L_08000004;\n"}});
    // The BNE at offset 16 goes back to 4, leaving the first add outside the loop. Inside, r1 is
    // rebuilt from the loaded word each round, so with unchanged memory a round ends in the state
    // it began in.
    add({.name = "a loop of loads, ALU operations and compares is idle",
         .code = {kAdd, kLoad, 0xE2031001u /* and r1, r3, #1 */, kCmp, 0x1AFFFFFBu /* bne pc - 12 */, kBxLr},
         .end = 24,
         .in_order = {"L_08000004:\n", "runtime_idle_backedge(0x08000004u);\n"}});
    // r1 goes up by one each round: the loop never comes round unchanged.
    add({.name = "a loop that steps a counter is not idle",
         .code = {kAdd, kLoad, kAdd, kCmp, 0x1AFFFFFBu /* bne pc - 12 */, kBxLr},
         .end = 24,
         .in_order = {"L_08000004:\n", "goto L_08000004;\n"},
         .absent = {"runtime_idle_backedge"}});
    // The row above with the step made conditional. When the condition fails r1 keeps its value,
    // so a round can still come back unchanged.
    add({.name = "a counter stepped under a condition leaves the loop idle",
         .code = {kAdd, kLoad, 0x12811001u /* addne r1, r1, #1 */, kCmp, 0x1AFFFFFBu /* bne pc - 12 */, kBxLr},
         .end = 24,
         .in_order = {"L_08000004:\n", "runtime_idle_backedge(0x08000004u);\n"}});
    // The load replaces r1 before the add, so each round ends with the loaded word plus one
    // instead of a growing count.
    add({.name = "a counter the loop also loads leaves it idle",
         .code = {kAdd, 0xE5901000u /* ldr r1, [r0] */, kAdd, kCmp, 0x1AFFFFFBu /* bne pc - 12 */, kBxLr},
         .end = 24,
         .in_order = {"L_08000004:\n", "runtime_idle_backedge(0x08000004u);\n"}});
    add({.name = "a loop with a store is not idle",
         .code = {kAdd, kStore, kAdd, kBackTwo, kBxLr},
         .end = 20,
         .in_order = {"L_08000004:\n", "goto L_08000004;\n"},
         .absent = {"runtime_idle_backedge"}});
    // The BL at offset 4 targets 0x0800004C, past the 20-byte image, so there is no callee code
    // for the emitter to read.
    add({.name = "a loop with a call is not idle",
         .code = {kAdd, 0xEB000010u /* bl */, kAdd, kBackTwo, kBxLr},
         .end = 20,
         .in_order = {"L_08000004:\n"},
         .absent = {"runtime_idle_backedge"}});
    add({.name = "BX of a register the pop before it loaded returns",
         .code = {kPopR1R4, kBxR1},
         .end = 8,
         .in_order = {"/* 08000004 ", kShould}});
    // Block 8 to 12 touches the main range and forms the run 8 to 16, while 0 to 4 stays apart.
    // The BX therefore opens its run, and the pop in the other run must not count as the
    // instruction before it.
    add({.name = "the pop and the BX in two runs: no return",
         .code = {kPopR1R4, kAdd, kBxR1, kAdd},
         .start = 12,
         .end = 16,
         .blocks = {{8, 12}, {0, 4}},
         .absent = {kShould}});
    add({.name = "BX after an unconditional unshifted copy of lr returns",
         .code = {0xE1A0200Eu /* mov r2, lr */, kBxR2},
         .end = 8,
         .in_order = {"/* 08000004 ", kShould}});
    // If the condition fails, r2 keeps its old value, so the BX need not go to lr.
    add({.name = "a conditional copy of lr does not make a return",
         .code = {0x01A0200Eu /* moveq r2, lr */, kBxR2},
         .end = 8,
         .absent = {kShould}});
    add({.name = "a shifted copy of lr does not make a return",
         .code = {0xE1A0208Eu /* mov r2, lr, lsl #1 */, kBxR2},
         .end = 8,
         .absent = {kShould}});
    // The BL at 0 reaches offset 16, outside the function but inside the image. Its first
    // instruction overwrites lr, so the return address is lost and there is no return to push.
    add({.name = "a BL to a callee that overwrites lr first becomes a jump",
         .code = {0xEB000002u /* bl +16 */, kAdd, kBxLr, kAdd, 0xE3A0E000u /* mov lr, #0 */, kBxLr},
         .end = 12,
         .in_order = {"KORVANE_TAIL_DISPATCH(0x08000010u);\n"},
         .absent = {"runtime_call_push_return"}});
    // The field is -1, so the target is offset 4, which also overwrites lr. By the rule of the row
    // above this would become a jump; a target that is the next instruction is exempt.
    add({.name = "a BL to the next instruction is never a link target",
         .code = {0xEBFFFFFFu /* bl next */, 0xE3A0E000u /* mov lr, #0 */, kBxLr},
         .end = 12,
         .absent = {"KORVANE_TAIL_DISPATCH(0x08000004u)"}});
    // Both lines are in one snippet because the order matters: a mod that takes the call returns
    // before the entry hook runs. The second argument is 0 for ARM and 1 for Thumb.
    add({.name = "the mod entry check for the function's own key",
         .code = {kAdd, kBxLr},
         .end = 8,
         .mod_keys = {korvane::seed_key(kRom, CpuMode::Arm)},
         .in_order = {"    if (gba_mod_function_entry(0x08000000u, 0u, &g_cpu)) return;\n"
                      "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000000u);\n"}});
    add({.name = "keys of other addresses or the other mode give no mod entry check",
         .code = {kAdd, kBxLr},
         .end = 8,
         .mod_keys = {korvane::seed_key(kRom + 4, CpuMode::Arm), korvane::seed_key(kRom, CpuMode::Thumb)},
         .absent = {"gba_mod_function_entry"}});
    add({.name = "Thumb mod entry check",
         .thumb = true,
         .code = {0x3001u, 0x4770u},
         .end = 4,
         .mod_keys = {korvane::seed_key(kRom, CpuMode::Thumb)},
         .in_order = {"    if (gba_mod_function_entry(0x08000000u, 1u, &g_cpu)) return;\n"}});
    add({.name = "three supported instructions form no region",
         .code = {kAdd, kAdd, kAdd, kBxLr},
         .end = 16,
         .native_regions = true,
         .in_order = {"    {\n"},
         .absent = {"RuntimeNativeRegion"}});
    // Offsets 0 to 0x1C fill the region and the ninth instruction is left over, too few for
    // another. The load at 4 and the store at 0xC each get a label in front of their ordinary
    // text, to fall back to. These labels use lowercase hex without padding, unlike the L_ labels.
    add({.name = "nine supported instructions form one region of eight",
         .code = {kAdd, kLoad, kAdd, kStore, kAdd, kAdd, kAdd, kAdd, kAdd, kBxLr},
         .end = 40,
         .native_regions = true,
         .in_order = {"runtime_native_region_begin(&_region,8u,0x08000000u,0u)", "goto NR_REF_8000004; }",
                      "NR_REF_8000004:\n#endif\n    /* 08000004 ", "NR_REF_800000c:\n#endif\n    /* 0800000C ",
                      "/* 0800001C ", "NR_END_8000000:;\n#endif\n    /* 08000020 "},
         .absent = {"runtime_native_region_begin(&_region,1u"}});
    // The BNE at offset 28 goes back to 12 and puts a label there. That leaves three instructions
    // before it, too few for a region, and four from 12 to 24, which are enough.
    add({.name = "a label ends a region candidate",
         .code = {kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, 0x1AFFFFFAu /* bne pc - 16 */, kBxLr},
         .end = 36,
         .native_regions = true,
         .in_order = {"L_0800000C:\n", "runtime_native_region_begin(&_region,4u,0x0800000Cu,0u)"},
         .absent = {"0x08000000u,0u)"}});
    // The TST at offset 12 splits the adds into three before and four after, so the one region
    // starts at 0x08000010.
    add({.name = "an ARM test operation into r15 ends a candidate",
         .code = {kAdd, kAdd, kAdd, 0xE311F001u /* tst r1, #1 with rd 15 */, kAdd, kAdd, kAdd, kAdd, kBxLr},
         .end = 36,
         .native_regions = true,
         .in_order = {"runtime_native_region_begin(&_region,4u,0x08000010u,0u)"},
         .absent = {"0x08000000u,0u)", "0x0800000Cu,0u)"}});
    // The five adds in range would be enough for a region; the source start of 0x08000010,
    // different from the start, is what rules it out.
    add({.name = "copied code gets no region",
         .code = {kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, kBxLr},
         .start = 0,
         .end = 20,
         .source_start = 16,
         .native_regions = true,
         .absent = {"RuntimeNativeRegion"}});
    add({.name = "code outside the cartridge gets no region",
         .base = 0x03000000u,
         .code = {kAdd, kAdd, kAdd, kAdd, kAdd, kBxLr},
         .end = 24,
         .native_regions = true,
         .absent = {"RuntimeNativeRegion"}});
    add({.name = "RAM templates get no region",
         .code = {kAdd, kAdd, kAdd, kAdd, kAdd, kBxLr},
         .end = 24,
         .ram_template = true,
         .native_regions = true,
         .absent = {"RuntimeNativeRegion"}});
    // A template can run at more than one address, so its text is relative to _ram_base. Of the
    // four keys the two ARM ones in RAM become cases; the cartridge and Thumb keys are dropped.
    // The mask 0xFFFFF000 lets the low 12 bits, the immediate operand, differ for MOV, while MOVS
    // is compared whole. On a mismatch r15 is set to that instruction and control goes to
    // dispatch.
    add({.name = "RAM template guards and run end",
         .base = 0x02000000u,
         .code = {0xE3A00012u /* mov r0, #0x12 */, 0xE3B00012u /* movs r0, #0x12 */, 0xE3A0F012u /* mov pc */},
         .end = 8,
         .mod_keys = {korvane::seed_key(0x02000000u, CpuMode::Arm), korvane::seed_key(0x03000000u, CpuMode::Arm),
                      korvane::seed_key(0x08000000u, CpuMode::Arm), korvane::seed_key(0x02000000u, CpuMode::Thumb)},
         .ram_template = true,
         .in_order = {"    const uint32_t _ram_base = g_runtime_native_ram_base;\n"
                      "#if defined(KORVANE_NATIVE_RAM_CODE_VIEWS)",
                      "g_runtime_resume_pc - 0x02000000u : 0u);\n    switch (_native_entry) {\n"
                      "    case 0x02000000u:\n    case 0x03000000u:\n"
                      "        if (gba_mod_function_entry(_native_entry, 0u, &g_cpu)) {\n",
                      "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);\n",
                      "    if (!runtime_native_ram_instruction_matches_masked(_ram_base + 0u, 0xE3A00012u, 4u, "
                      "0xFFFFF000u)) {\n        g_cpu.R[15] = _ram_base + 0u;\n"
                      "        KORVANE_TAIL_DISPATCH(_ram_base + 0u);\n    }\n",
                      "    if (!runtime_native_ram_instruction_matches(_ram_base + 4u, 0xE3B00012u, 4u)) {\n",
                      "    g_cpu.R[15] = _ram_base + 8u;\n    KORVANE_TAIL_DISPATCH(_ram_base + 8u);\n"},
         .absent = {"case 0x08000000u", "fall-through", "gba_mod_function_entry(0x"}});
    // Here the immediate is a jump target, so the guard compares all 32 bits instead of masking
    // the low 12.
    add({.name = "a RAM template move into r15 gets the plain guard",
         .base = 0x02000000u,
         .code = {0xE3A0F012u /* mov pc, #0x12 */},
         .end = 4,
         .ram_template = true,
         .in_order = {"runtime_native_ram_instruction_matches(_ram_base + 0u, 0xE3A0F012u, 4u)"},
         .absent = {"_masked(_ram_base"}});
    // A store may rewrite the two instructions fetched after it: a template
    // asks before it writes and leaves for dispatch, which runs them as they
    // were fetched; cartridge code, which no store rewrites, never asks.
    add({.name = "a RAM template's store asks whether it rewrites the instructions fetched after it",
         .base = 0x03000000u,
         .code = {kStore, kBxLr},
         .end = 8,
         .ram_template = true,
         .in_order = {"    uint32_t _held_03000000 = 0u;\n",
                      "_held_03000000 = runtime_template_store(((_ram_base + 0u) + 0x00000000u), 0u, "
                      "_ea_03000000 & ~3u, 4u);\n    bus_write_u32(_ea_03000000, g_cpu.R[3]);\n",
                      "    runtime_tick_fast(_cyc_03000000);\n"
                      "    if (_held_03000000) KORVANE_TAIL_DISPATCH(((_ram_base + 0u) + 0x00000004u));\n"}});
    add({.name = "a cartridge function's store does not ask",
         .code = {kStore, kBxLr},
         .end = 8,
         .absent = {"runtime_template_store", "_held_"}});
    // Thumb guards step by 2 bytes and compare 2, with the halfword still printed as eight digits.
    // The immediate of MOVS is part of the comparison.
    add({.name = "Thumb RAM templates get plain guards",
         .thumb = true,
         .base = 0x03000000u,
         .code = {0x2012u /* movs r0, #0x12 */, 0x4770u},
         .end = 4,
         .ram_template = true,
         .in_order = {"runtime_native_ram_instruction_matches(_ram_base + 0u, 0x00002012u, 2u)",
                      "runtime_native_ram_instruction_matches(_ram_base + 2u, 0x00004770u, 2u)"},
         .absent = {"_masked(_ram_base"}});
    return t;
}

TEST(FunctionBody, TextShapes) {
    for (const TextCase& c : text_cases()) {
        SCOPED_TRACE(c.name);
        const std::string text = text_of(c);
        // End of the last match. A missing snippet leaves it in place, so the rest are still
        // checked and one run reports all the misses.
        size_t at = 0;
        for (const std::string& snippet : c.in_order) {
            const size_t found = text.find(snippet, at);
            EXPECT_NE(found, std::string::npos) << "missing or out of order: " << snippet << "\n" << text;
            if (found != std::string::npos) at = found + snippet.size();
        }
        // These are searched over the whole text, not just after the last ordered match.
        for (const std::string& snippet : c.absent) {
            EXPECT_EQ(text.find(snippet), std::string::npos) << "unexpected: " << snippet << "\n" << text;
        }
    }
}

TEST(FunctionBody, WritingToAFileReportsFailedWrites) {
    const Image image(kRom, false, {kAdd, kBxLr});
    const Function fn = function_over(image, kRom, kRom + 8);
    const std::unordered_map<u64, std::string> names;
    const std::string want = emit(fn, image);

    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(korvane::emit_function_body(out, fn, image.bytes.data(), image.bytes.size(), kRom, names, nullptr,
                                            nullptr, false));
    // C requires a repositioning or flush between writing a stream and reading it back; this does
    // that and returns to the start.
    std::rewind(out);
    // The 16 spare bytes make output that is too long show up as a difference instead of being cut
    // to the expected length.
    std::string got(want.size() + 16, '\0');
    got.resize(std::fread(got.data(), 1, got.size(), out));
    std::fclose(out);
    EXPECT_EQ(got, want);

    // A stream that cannot be written.
    FILE* read_only = std::fopen("/dev/null", "r");
    // The stream is open for reading, so writes to it fail whatever the device accepts. The
    // emitter has to report that through its result, and likewise return false for the null stream
    // below.
    ASSERT_NE(read_only, nullptr);
    EXPECT_FALSE(korvane::emit_function_body(read_only, fn, image.bytes.data(), image.bytes.size(), kRom, names,
                                             nullptr, nullptr, false));
    std::fclose(read_only);
    EXPECT_FALSE(korvane::emit_function_body(nullptr, fn, image.bytes.data(), image.bytes.size(), kRom, names,
                                             nullptr, nullptr, false));
}

// Uses the same case table as the slow GCC test, so a case added there runs under both compilers.
TEST(FunctionBody, FoundFunctionsRunLikeTheInterpreterUnderTcc) {
    kvtest::run_body_cases(korvane::HealBackend::tcc, kvtest::function_body_cases());
}

}  // namespace
