// The builders whose text other lowerings splice into theirs, and the
// native-region admission of every operation.
#include <gtest/gtest.h>

#include "src/armv4t/arm_codegen/arm_codegen_internal.h"
#include "src/armv4t/cpu/instr_text.h"

namespace armv4t {
namespace {

Instr at(u32 pc, bool thumb) {
    Instr in;
    in.pc = pc;
    in.thumb = thumb;
    return in;
}

CodegenCtx ram_template(u32 range_start) {
    CodegenCtx ctx;
    ctx.pc_base = "(_ram_base + 0u)";
    ctx.range_start = range_start;
    return ctx;
}

TEST(CodegenExpressions, AddressesAndRegisters) {
    const CodegenCtx plain;
    CodegenCtx plain_far = plain;
    plain_far.range_start = 0x03000000;
    EXPECT_EQ(pc_expr(0x08000008, plain_far), "0x08000008u");
    EXPECT_EQ(pc_expr(0x03000108, ram_template(0x03000100)), "((_ram_base + 0u) + 0x00000008u)");
    EXPECT_EQ(pc_expr(0x030000F8, ram_template(0x03000100)), "((_ram_base + 0u) + 0xFFFFFFF8u)");

    EXPECT_EQ(read_reg_expr(15, at(0x08000000, false), plain), "0x08000008u");
    EXPECT_EQ(read_reg_expr(15, at(0x08000000, true), plain), "0x08000004u");
    EXPECT_EQ(read_reg_expr(3, at(0x08000000, false), plain), "g_cpu.R[3]");
    EXPECT_EQ(read_reg_expr(15, at(0x03000104, false), ram_template(0x03000100)), "((_ram_base + 0u) + 0x0000000Cu)");

    EXPECT_EQ(stm_pc_store_value(at(0x08000000, false), plain), "0x0800000Cu");
    EXPECT_EQ(stm_pc_store_value(at(0x08000002, true), plain), "0x08000008u");
    EXPECT_EQ(stm_pc_store_value(at(0x08000000, true), plain), "0x08000008u");
    EXPECT_EQ(stm_pc_store_value(at(0x03000102, true), ram_template(0x03000100)),
              "((((_ram_base + 0u) + 0x00000006u) & ~2u) + 4u)");

    const Instr in = at(0x0800ABC0, false);
    EXPECT_EQ(uniq_suffix(in), "_0800ABC0");
    EXPECT_EQ(cyc_var_for(in), "_cyc_0800ABC0");
    EXPECT_EQ(dynamic_refill_stmt(in, "_pc_0800ABC0", "0u", "  "),
              "  _cyc_0800ABC0 += runtime_refill_cycles(_pc_0800ABC0, 0u);\n");
}

TEST(CodegenExpressions, FetchWaitsAndCycleFolding) {
    struct Row {
        u32 addr;
        bool halfword, sequential;
        const char* text;
    };
    const Row rows[] = {
        {0x10000000, false, false, "0u"},
        {0xFFFFFFFC, true, true, "0u"},
        {0x06000000, false, true, "1u"},
        {0x05000000, false, false, "1u"},
        {0x06000000, true, true, "0u"},
        {0x03000000, false, true, "0u"},
        {0x00000100, false, false, "0u"},
        {0x0E000000, true, false, "(uint32_t)g_runtime_waits.n16[14]"},
        {0x08000100, false, true, "(uint32_t)g_runtime_waits.s32[8]"},
        {0x02000000, true, true, "(uint32_t)g_runtime_waits.s16[2]"},
    };
    for (const Row& r : rows) EXPECT_EQ(fetch_wait_expr(r.addr, r.halfword, r.sequential), r.text) << std::hex << r.addr;

    const CodegenCtx plain;
    EXPECT_EQ(cost_with_fetch(1, 0x03000000, true, true, plain), "1u");
    EXPECT_EQ(cost_with_fetch(1, 0x06000000, false, true, plain), "2u");
    EXPECT_EQ(cost_with_fetch(3, 0x08000000, false, false, plain), "3u + (uint32_t)g_runtime_waits.n32[8]");
    EXPECT_EQ(cost_with_fetch(2, 0x03000000, false, true, ram_template(0x03000000)),
              "2u + (uint32_t)g_runtime_waits.s32[((_ram_base + 0u) >> 24) & 15u]");
}

TEST(CodegenExpressions, PrefetchCorrectionOnlyForCartridgeCode) {
    const CodegenCtx plain;
    EXPECT_EQ(prefetch_adjust_stmt(at(0x03000000, false), "2u", "0x08000000u", "    ", plain), "");
    EXPECT_EQ(prefetch_adjust_stmt(at(0x00000100, false), "2u", "0u", "    ", plain), "");
    EXPECT_EQ(prefetch_adjust_stmt(at(0x0E000000, false), "2u", "0u", "    ", plain), "");
    EXPECT_EQ(prefetch_adjust_stmt(at(0x0D000002, true), "2u", "_addr", "  ", plain),
              "  _cyc_0D000002 += runtime_prefetch_adjust(2u, _addr, 0x0D000002u, 1u);\n");
}

TEST(CodegenExpressions, NativeRegionAdmission) {
    for (u16 v = 0; v < kIrOpCount; ++v) {
        const IrOp op = static_cast<IrOp>(v);
        const bool alu = v >= op_index(IrOp::and_) && v <= op_index(IrOp::mvn);
        const bool test = op == IrOp::tst || op == IrOp::teq || op == IrOp::cmp || op == IrOp::cmn;
        const bool single = v >= op_index(IrOp::ldr) && v <= op_index(IrOp::ldrsh);
        for (bool thumb : {false, true}) {
            for (u8 rd : {u8{0}, u8{15}}) {
                Instr in = at(0x08000000, thumb);
                in.op = op;
                in.rd = rd;
                in.undefined = op == IrOp::UND;
                // An ARM compare with rd 15 restores CPSR from SPSR, which
                // the region's copy of the registers cannot hold.
                const bool want = test ? (thumb || rd != 15) : (alu || single) && rd != 15;
                EXPECT_EQ(ArmCodegen::supports_native_region(in), want)
                    << ir_op_name(op) << " rd=" << unsigned{rd} << " thumb=" << thumb;
            }
        }
    }
    Instr writes_pc = at(0x08000000, false);
    writes_pc.op = IrOp::ldr;
    writes_pc.writes_pc = true;
    EXPECT_FALSE(ArmCodegen::supports_native_region(writes_pc));
}

}  // namespace
}  // namespace armv4t
