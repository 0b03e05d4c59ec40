// The emitter entry: the reference text outside native regions, and inside
// them the admitted shapes rewritten onto the region record.
#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/src/armv4t/arm_codegen/codegen_harness.h"

namespace {

using armv4t::ArmCodegen;

armv4t::Instr arm(u32 word, u32 pc = 0x08000000u) { return armv4t::ArmDecoder::decode(word, pc); }
armv4t::Instr thumb(u16 half, u32 pc = 0x08000000u) { return armv4t::ThumbDecoder::decode(half, pc); }

armv4t::CodegenCtx region_ctx() {
    armv4t::CodegenCtx ctx{};
    ctx.native_region = true;
    return ctx;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(InstructionEmitter, OutsideRegionsIsTheReferenceText) {
    armv4t::Instr blx{};
    blx.op = armv4t::IrOp::blx;
    blx.cond = armv4t::Cond::AL;
    const armv4t::Instr instrs[] = {
        arm(0xE2810001u), arm(0xE5910000u), arm(0xE5810000u), arm(0xEB000010u), arm(0x0F000012u),
        arm(0xE7F000F0u), arm(0xE8BD8010u), blx, thumb(0xF000u), thumb(0x4770u),
    };
    for (const armv4t::Instr& in : instrs) {
        bool want_flag = false, got_flag = true;
        const std::string want = armv4t::emit_reference_instr(in, {}, &want_flag);
        EXPECT_EQ(ArmCodegen::emit_instr(in, {}, &got_flag), want);
        EXPECT_EQ(got_flag, want_flag) << want;
    }
}

TEST(InstructionEmitter, RegionAddKeepsItsFrameOnTheRegion) {
    // In the BIOS too, the region has no yield check and notes no fetch.
    const std::string bios_text = ArmCodegen::emit_instr(arm(0xE2810001u, 0x140u), region_ctx(), nullptr);
    EXPECT_FALSE(contains(bios_text, "yield")) << bios_text;
    EXPECT_TRUE(contains(bios_text, "    _region.runtime_tick(_cyc_00000140);\n")) << bios_text;

    bool flag = true;
    // add r0, r1, #1 (past the first word of a 128K block, whose fetch is non-sequential)
    const std::string text = ArmCodegen::emit_instr(arm(0xE2810001u, 0x08000004u), region_ctx(), &flag);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(contains(text, "    g_cpu.R[15] = 0x08000004u;\n")) << text;
    EXPECT_TRUE(contains(text, "    uint32_t _cyc_08000004 = 1u + _region.waits.s32[8];\n") ||
                contains(text, "    uint32_t _cyc_08000004 = 1u + (uint32_t)_region.waits.s32[8];\n"))
        << text;
    EXPECT_TRUE(contains(text, "    g_cpu.R[15] = 0x08000008u;\n    _region.runtime_tick(_cyc_08000004);\n")) << text;
    EXPECT_FALSE(contains(text, "yield")) << text;
    EXPECT_FALSE(contains(text, "insn_trace")) << text;
    EXPECT_FALSE(contains(text, "insn_fp")) << text;
}

// Every runtime name with a region counterpart appears only as that
// counterpart, and nothing traces.
TEST(InstructionEmitter, RegionMemoryAndFlagsUseRegionNames) {
    struct Row {
        const char* what;
        armv4t::Instr in;
        std::vector<std::string> present;
    };
    const Row rows[] = {
        {"ldr r0, [r1]", arm(0xE5910000u),
         {"_region.bus_read_u32(", "_region.waits.", "_region.runtime_mem_cycles(", "_region.runtime_prefetch_adjust("}},
        {"strh r0, [r1]", arm(0xE1C100B0u), {"_region.bus_write_u16("}},
        {"str r0, [r1]", arm(0xE5810000u), {"_region.bus_write_u32("}},
        {"addeq r0, r1, #1", arm(0x02810001u), {"if (_region.cpu.arm_cond_passes(0x0u)) {\n"}},
        {"adcs r0, r1, r2", arm(0xE0B10002u), {"_region.cpu.cpsr_c()", "_region.cpu.arm_set_nzcv_adc("}},
        {"movs r0, r1, lsr r2", arm(0xE1B00231u), {"_region.cpu.cpsr_c()", "_region.cpu.arm_set_nzc_logic("}},
        {"Thumb ldrb r0, [r1, r2]", thumb(0x5C88u), {"_region.bus_read_u8("}},
    };
    const char* runtime_names[] = {"bus_read_u8", "bus_read_u32", "bus_write_u16", "bus_write_u32",
                                   "g_runtime_waits", "runtime_mem_cycles", "runtime_prefetch_adjust",
                                   "arm_cond_passes", "cpsr_c", "arm_set_nzcv_adc",
                                   "arm_set_nzc_logic", "runtime_tick"};
    for (const Row& r : rows) {
        const std::string text = ArmCodegen::emit_instr(r.in, region_ctx(), nullptr);
        for (const std::string& part : r.present) EXPECT_TRUE(contains(text, part)) << r.what << "\n" << text;
        EXPECT_FALSE(contains(text, "trace")) << r.what << "\n" << text;
        EXPECT_FALSE(contains(text, "._region")) << r.what << ": renamed twice\n" << text;
        for (const char* name : runtime_names) {
            for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
                EXPECT_EQ(text[at - 1], '.') << r.what << ": bare " << name << "\n" << text;
            }
        }
        // The instruction's address stays one constant token.
        EXPECT_TRUE(contains(text, "0x08000000u")) << text;
    }
}

TEST(InstructionEmitter, RegionRefusesWhatLeavesOrChangesMoreThanRegisters) {
    const std::unordered_set<u32> patched = {0x08000000u};
    struct Row {
        const char* what;
        armv4t::Instr in;
        bool admitted;
    };
    const Row rows[] = {
        {"ldr pc, [r0]", arm(0xE590F000u), false},
        {"mov pc, lr", arm(0xE1A0F00Eu), false},
        {"b", arm(0xEA000010u), false},
        {"bl", arm(0xEB000010u), false},
        {"ldmia r0, {r1}", arm(0xE8900002u), false},
        {"swp r0, r1, [r2]", arm(0xE1020091u), false},
        {"mul r0, r1, r2", arm(0xE0000291u), false},
        {"swi", arm(0xEF000012u), false},
        {"mrs r0, cpsr", arm(0xE10F0000u), false},
        {"msr cpsr_f, r0", arm(0xE128F000u), false},
        {"undefined", arm(0xE7F000F0u), false},
        {"tst r0, #1 with rd 15", arm(0xE310F001u), false},
        {"teq r0, #1 with rd 15", arm(0xE330F001u), false},
        {"cmp r0, #1 with rd 15", arm(0xE350F001u), false},
        {"cmn r0, #1 with rd 15", arm(0xE370F001u), false},
        {"cmp r0, #1", arm(0xE3500001u), true},
        {"mov r0, r1", arm(0xE1A00001u), true},
        {"ldrsh r0, [r1]", arm(0xE1D100F0u), true},
        {"Thumb cmp r0, #1", thumb(0x2801u), true},
        {"Thumb tst r0, r1", thumb(0x4208u), true},
        {"Thumb cmp r8, r9", thumb(0x45C8u), true},
        {"Thumb bx lr", thumb(0x4770u), false},
        {"Thumb pop {pc}", thumb(0xBD00u), false},
    };
    for (const Row& r : rows) {
        armv4t::CodegenCtx ctx = region_ctx();
        for (int variant = 0; variant < 4; ++variant) {
            // The plain context, then a run-time base, a live immediate and
            // a patched immediate, each of which refuses every shape.
            if (variant == 1) ctx.pc_base = "_base", ctx.range_start = 0x08000000u;
            if (variant == 2) ctx = region_ctx(), ctx.live_arm_immediate = true;
            if (variant == 3) ctx = region_ctx(), ctx.patched_immediate_pcs = &patched;
            const bool expect_admitted = r.admitted && variant == 0;
            try {
                ArmCodegen::emit_instr(r.in, ctx, nullptr);
                EXPECT_TRUE(expect_admitted) << r.what << " variant " << variant;
            } catch (const std::invalid_argument& e) {
                EXPECT_FALSE(expect_admitted) << r.what << " variant " << variant;
                EXPECT_STREQ(e.what(), "Unsupported bounded native-region instruction") << r.what;
            }
        }
    }
}

TEST(InstructionEmitter, BlockJoinsTextsAndCollectsStops) {
    armv4t::Instr blx{};
    blx.op = armv4t::IrOp::blx;
    blx.cond = armv4t::Cond::AL;
    blx.pc = 0x08000004u;
    const std::vector<armv4t::Instr> instrs = {arm(0xE2810001u), blx, arm(0xE2810001u, 0x08000008u)};
    const armv4t::EmittedBlock block = ArmCodegen::emit_block(instrs, {});
    std::string joined;
    for (const armv4t::Instr& in : instrs) joined += ArmCodegen::emit_instr(in, {}, nullptr);
    EXPECT_EQ(block.text, joined);
    EXPECT_TRUE(block.has_unimplemented);
    EXPECT_EQ(block.instr_count, 3u);
    const armv4t::EmittedBlock plain = ArmCodegen::emit_block({instrs[0], instrs[2]}, {});
    EXPECT_FALSE(plain.has_unimplemented);
    EXPECT_EQ(plain.instr_count, 2u);
    EXPECT_EQ(ArmCodegen::emit_block({}, {}).text, "");
}

}  // namespace
