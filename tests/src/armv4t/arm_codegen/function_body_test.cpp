// The function body emitter's text: prologue, runs, labels, scopes, native
// regions and RAM-template guards, checked against the exact pieces the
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

constexpr u32 kRom = 0x08000000u;

// Instruction words laid out from `base`, ARM words or Thumb halfwords.
struct Image {
    u32 base = kRom;
    bool thumb = false;
    std::vector<u8> bytes;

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

Function function_over(const Image& image, u32 start, u32 end) {
    Function fn;
    fn.start = start;
    fn.source_start = start;
    fn.mode = image.thumb ? CpuMode::Thumb : CpuMode::Arm;
    fn.end = end;
    return fn;
}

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

std::string comment(u32 word, u32 pc) {
    char head[32];
    std::snprintf(head, sizeof head, "    /* %08X  ", pc);
    return head + armv4t::format_ir(armv4t::ArmDecoder::decode(word, pc)) + " */\n";
}

TEST(FunctionBody, WorkedShapeWithTwoEntries) {
    const u32 a = kRom + 0x100;
    const Image image(a, false, {0xE2800001u, 0xE2811002u});  // add r0, r0, #1; add r1, r1, #2
    Function fn = function_over(image, a, a + 8);
    fn.entries = {a, a + 4};
    const std::unordered_set<u32> labels = {a, a + 4};

    std::string want =
        "    if (g_runtime_resume_pc) {\n"
        "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n"
        "        switch (_resume) {\n"
        "        case 0x08000100u: goto L_08000100;\n"
        "        case 0x08000104u: goto L_08000104;\n"
        "        default: break;\n"
        "        }\n    }\n"
        "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000100u);\n";
    want += "L_08000100:\n" + comment(0xE2800001u, a) + "    {\n" + statements(0xE2800001u, a, a, a + 8, &labels) +
            "    }\n";
    want += "L_08000104:\n" + comment(0xE2811002u, a + 4) + "    {\n" +
            statements(0xE2811002u, a + 4, a, a + 8, &labels) + "    }\n";
    want +=
        "    /* fall-through to 0x08000108 */\n"
        "    g_cpu.R[15] = 0x08000108u;\n"
        "    KORVANE_TAIL_DISPATCH(0x08000108u);\n";
    EXPECT_EQ(emit(fn, image), want);
}

TEST(FunctionBody, FoundFunctionsRunLikeTheInterpreterUnderTcc) {
    kvtest::run_body_cases(korvane::HealBackend::tcc, kvtest::function_body_cases());
}

}  // namespace
