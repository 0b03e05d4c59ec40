// The frame of one whole instruction: every condition run under tcc against
// the interpreter, and the text of the shapes whose run shows nothing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/src/armv4t/arm_codegen/reference_lowering_cases.h"

namespace {

using armv4t::ArmCodegen;
using armv4t::IrOp;

TEST(ReferenceLowering, EveryConditionUnderTcc) { kvtest::run_reference_cases(korvane::HealBackend::tcc); }

std::string emit(u32 word, u32 pc, const armv4t::CodegenCtx& ctx = {}, bool* flag = nullptr) {
    return ArmCodegen::emit_instr(armv4t::ArmDecoder::decode(word, pc), ctx, flag);
}

// An undefined instruction takes the exception through the runtime when its
// condition passes, and is skipped when it fails; neither is a missing
// lowering.
TEST(ReferenceLowering, UndefinedInstructionTakesTheExceptionWhenItsConditionPasses) {
    bool flag = true;
    armv4t::Instr always = armv4t::ArmDecoder::decode(0xE7F000F0u, 0x08000abcu & ~3u);
    ASSERT_TRUE(always.undefined);
    EXPECT_EQ(ArmCodegen::emit_instr(always, {}, &flag),
              "    /* undefined instruction at 0x8000abc */\n"
              "    g_cpu.R[15] = 0x08000ABCu;\n"
              "    if (runtime_yield_check()) return;\n"
              "    runtime_unimplemented_op(\"undefined\", 0x08000ABCu); return;\n");
    EXPECT_FALSE(flag);

    armv4t::Instr equal = armv4t::ArmDecoder::decode(0x07F000F0u, 0x08000ab8u);
    ASSERT_TRUE(equal.undefined);
    const std::string text = ArmCodegen::emit_instr(equal, {}, &flag);
    EXPECT_NE(text.find(") { runtime_unimplemented_op(\"undefined\", 0x08000AB8u); return; }\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("    g_cpu.R[15] = 0x08000ABCu;\n    runtime_tick_fast("), std::string::npos) << text;
    EXPECT_FALSE(flag);
}

TEST(ReferenceLowering, NeverConditionTicksOneSequentialFetchWithoutYieldCheck) {
    EXPECT_EQ(emit(0xF2800001u, 0x08000010u),
              "    /* cond NV: never executes */\n"
              "    g_cpu.R[15] = 0x08000010u;\n"
              "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
              "    g_cpu.R[15] = 0x08000014u;\n"
              "    runtime_tick_fast(1u + (uint32_t)g_runtime_waits.s32[8]);\n");
}

// The yield check before each instruction; a BIOS instruction notes itself
// for the BIOS latch, with bit 0 for Thumb.
TEST(ReferenceLowering, BiosInstructionsNoteTheirFetchAtTheYieldCheck) {
    struct Row {
        armv4t::Instr in;
        const char* check;
    };
    const Row rows[] = {
        {armv4t::ArmDecoder::decode(0xE2810001u, 0x08000010u), "    if (runtime_yield_check()) return;\n"},
        {armv4t::ArmDecoder::decode(0xE2810001u, 0x00004000u), "    if (runtime_yield_check()) return;\n"},
        {armv4t::ArmDecoder::decode(0xE2810001u, 0x00000140u),
         "    if (runtime_yield_check_bios(0x80000140u)) return;\n"},
        {armv4t::ArmDecoder::decode(0xE2810001u, 0x00003FFCu),
         "    if (runtime_yield_check_bios(0x80003FFCu)) return;\n"},
        {armv4t::ThumbDecoder::decode(0x3001u, 0x00001ABEu), "    if (runtime_yield_check_bios(0x80001ABFu)) return;\n"},
    };
    for (const Row& r : rows) {
        const std::string text = ArmCodegen::emit_instr(r.in, {}, nullptr);
        EXPECT_NE(text.find(r.check), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime_should_yield"), std::string::npos) << text;
    }
}

// A failed condition costs one sequential fetch; a passing one reassigns the
// full cost inside the block, except for SWI, which pays in its exception.
TEST(ReferenceLowering, ConditionalCostsAndConditionText) {
    struct Row {
        u32 word;
        const char* declared;
        const char* test;
        const char* reassigned;
    };
    const Row rows[] = {
        {0x00800001u, "uint32_t _cyc_03000000 = 1u;\n", "if (cpsr_z()) {\n",
         "        _cyc_03000000 = 1u;\n"},
        {0xB1A0F000u, "uint32_t _cyc_03000000 = 1u;\n", "if (cpsr_n() != cpsr_v()) {\n",
         "        _cyc_03000000 = 3u;\n"},
        // A SWI that came back to the next instruction goes on there, its
        // cycles paid by the exception entry; anywhere else it leaves.
        {0x0F000012u, "uint32_t _cyc_03000000 = 1u;\n", "if (cpsr_z()) {\n",
         "        runtime_swi(0x00000012u);\n"
         "        if (g_cpu.R[15] != 0x03000004u || (g_cpu.cpsr & 0x20u) != 0u) return;\n"
         "        _cyc_03000000 = 0u;\n    }\n"},
    };
    for (const Row& r : rows) {
        const std::string text = emit(r.word, 0x03000000u);
        EXPECT_NE(text.find(r.declared), std::string::npos) << text;
        EXPECT_NE(text.find(r.test), std::string::npos) << text;
        EXPECT_NE(text.find(r.reassigned), std::string::npos) << text;
    }
}

// The cost the accumulator starts with, for code in IWRAM (no fetch waits).
// A store adds it after the access instead, as a store to WAITCNT changes the
// fetch that follows.
TEST(ReferenceLowering, CostOfWritingR15TestsAndShifts) {
    struct Row {
        const char* what;
        u32 word;
        const char* cost;
        const char* added_after_access = nullptr;
    };
    const Row rows[] = {
        {"mov r0, r1", 0xE1A00001u, "1u"},
        {"mov pc, r0", 0xE1A0F000u, "3u"},
        {"ldr pc, [r1]", 0xE591F000u, "4u"},
        {"ldr r0, [r1]", 0xE5910000u, "2u"},
        {"cmp r0, #0 with rd 15", 0xE350F000u, "1u"},
        {"teq r0, #0 with rd 15", 0xE330F000u, "1u"},
        {"add r0, r1, r2, lsl r3", 0xE0810312u, "2u"},
        {"ldmia r1, {r2, pc}", 0xE8918004u, "4u"},
        {"ldmia r1, {}", 0xE8910000u, "4u"},
        {"ldmia r1, {r2}", 0xE8910004u, "2u"},
        {"stmia r1, {pc}", 0xE8818000u, "0u", "1u"},
        {"str r0, [r1]", 0xE5810000u, "0u", "1u"},
    };
    for (const Row& r : rows) {
        const std::string text = emit(r.word, 0x03000000u);
        EXPECT_NE(text.find("    uint32_t _cyc_03000000 = " + std::string(r.cost) + ";\n"), std::string::npos)
            << r.what << "\n" << text;
        if (r.added_after_access != nullptr) {
            const std::size_t write = text.find("bus_write_u32(");
            const std::size_t added = text.find("    _cyc_03000000 += " + std::string(r.added_after_access) + ";\n");
            EXPECT_NE(added, std::string::npos) << r.what << "\n" << text;
            EXPECT_LT(write, added) << r.what << "\n" << text;
        }
    }
}

TEST(ReferenceLowering, PsrTransfers) {
    const std::string fc = emit(0xE129F000u, 0x03000000u);  // msr cpsr_fc, r0
    EXPECT_NE(fc.find("    _msrv_03000000 = g_cpu.R[0];\n    runtime_msr_cpsr(_msrv_03000000, 9u);\n"),
              std::string::npos)
        << fc;
    const std::string spsr = emit(0xE368F4F0u, 0x03000000u);  // msr spsr_f, #0xF0000000
    EXPECT_NE(spsr.find("    _msrv_03000000 = 0xF0000000u;\n    runtime_msr_spsr(_msrv_03000000, 8u);\n"),
              std::string::npos)
        << spsr;
    EXPECT_NE(emit(0xE14F3000u, 0x03000000u).find("g_cpu.R[3] = runtime_mrs_spsr();\n"), std::string::npos);
}

TEST(ReferenceLowering, OperationsWithoutLoweringStopAtRunTime) {
    armv4t::Instr in{};
    in.op = IrOp::blx;
    in.cond = armv4t::Cond::AL;
    in.pc = 0x08000020u;
    bool flag = false;
    const std::string text = ArmCodegen::emit_instr(in, {}, &flag);
    EXPECT_TRUE(flag);
    EXPECT_NE(text.find("    runtime_unimplemented_op(\"blx\", 0x08000020u);\n    return;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    runtime_tick_fast(_cyc_08000020);\n"), std::string::npos) << text;
    in.op = IrOp::mov;
    EXPECT_EQ(ArmCodegen::emit_instr(in, {}, &flag).find("runtime_unimplemented_op"), std::string::npos);
    EXPECT_FALSE(flag);
}

TEST(ReferenceLowering, ShapesTheContextForbidsThrow) {
    const std::string live = "live ARM immediate requires a guarded AL non-S MOV/ADD without PC operands";
    const std::string base = "runtime PC base requires canonical RAM/cartridge IR";
    struct Row {
        const char* what;
        u32 word;
        u32 pc;
        u32 range_start;
        bool live_immediate;
        std::string message;  // empty: accepted
    };
    const Row rows[] = {
        {"mov r0, #1", 0xE3A00001u, 0x03000010u, 0x03000000u, true, ""},
        {"add r0, r1, #1", 0xE2810001u, 0x03000010u, 0x03000000u, true, ""},
        {"movs r0, #1", 0xE3B00001u, 0x03000010u, 0x03000000u, true, live},
        {"moveq r0, #1", 0x03A00001u, 0x03000010u, 0x03000000u, true, live},
        {"add r0, pc, #1", 0xE28F0001u, 0x03000010u, 0x03000000u, true, live},
        {"sub r0, r1, #1", 0xE2410001u, 0x03000010u, 0x03000000u, true, live},
        {"mov r0, r1", 0xE1A00001u, 0x03000010u, 0x03000000u, true, live},
        {"mov pc, #0", 0xE3A0F000u, 0x03000010u, 0x03000000u, true, live},
        {"cartridge", 0xE1A00001u, 0x0D000010u, 0x0D000000u, false, ""},
        {"BIOS", 0xE1A00001u, 0x00000010u, 0x00000000u, false, base},
        {"I/O", 0xE1A00001u, 0x04000010u, 0x04000000u, false, base},
        {"VRAM", 0xE1A00001u, 0x06000010u, 0x06000000u, false, base},
        {"another region", 0xE1A00001u, 0x02000010u, 0x03000000u, false, base},
    };
    for (const Row& r : rows) {
        armv4t::CodegenCtx ctx{};
        ctx.pc_base = "_base";
        ctx.range_start = r.range_start;
        ctx.live_arm_immediate = r.live_immediate;
        try {
            emit(r.word, r.pc, ctx);
            EXPECT_EQ(r.message, "") << r.what;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), r.message) << r.what;
        }
    }
    // Without a run-time base a live immediate is refused whatever the shape.
    armv4t::CodegenCtx ctx{};
    ctx.live_arm_immediate = true;
    EXPECT_THROW(emit(0xE3A00001u, 0x03000000u, ctx), std::invalid_argument);
}

// In an overlay of work-RAM code an instruction whose immediate the
// harness patches reads the 12-bit field from its own word when it runs
// (the low byte and the low nibble of the next one, in the RAM it lies in);
// only the shapes whose immediate reaches nothing but the destination may.
TEST(ReferenceLowering, WorkRamImmediatesReadTheirField) {
    const std::string refused = "a work RAM immediate requires an AL non-S MOV/ADD without PC operands in work RAM";
    struct Row {
        const char* what;
        u32 word;
        u32 pc;
        std::string reads;  // the field's two bytes as the text reads them; empty: refused
    };
    const Row rows[] = {
        {"mov r1, #5 in IWRAM", 0xE3A01005u, 0x03006000u,
         "g_runtime_work_ram.iwram[0x00006000u] | (((uint32_t)g_runtime_work_ram.iwram[0x00006001u] & 0xFu) << 8)"},
        {"add r0, r1, #3 in EWRAM", 0xE2810003u, 0x0203FF00u,
         "g_runtime_work_ram.ewram[0x0003FF00u] | (((uint32_t)g_runtime_work_ram.ewram[0x0003FF01u] & 0xFu) << 8)"},
        {"movs r1, #5", 0xE3B01005u, 0x03006000u, ""},
        {"add r0, pc, #4", 0xE28F0004u, 0x03006000u, ""},
        {"mov r1, r2", 0xE1A01002u, 0x03006000u, ""},
        {"mov r1, #5 in the cartridge", 0xE3A01005u, 0x08000100u, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::unordered_set<u32> live{r.pc};
        armv4t::CodegenCtx ctx{};
        ctx.range_start = r.pc;
        ctx.work_ram_immediate_pcs = &live;
        if (r.reads.empty()) {
            try {
                emit(r.word, r.pc, ctx);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(e.what(), refused);
            }
            continue;
        }
        const std::string text = emit(r.word, r.pc, ctx);
        EXPECT_NE(text.find(r.reads), std::string::npos) << text;
        EXPECT_EQ(text.find("0x00000005u"), std::string::npos) << "the compiled immediate is not used: " << text;
        EXPECT_EQ(text.find("0x00000003u"), std::string::npos) << text;
    }
}

}  // namespace
