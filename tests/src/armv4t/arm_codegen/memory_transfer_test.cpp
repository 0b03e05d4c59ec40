// The single transfer lowering, compiled by tcc and run against the
// interpreter stepping the same words from the same state; the native region
// guard and the prefetch statement as text.
#include <gtest/gtest.h>

#include <sstream>

#include "src/armv4t/cpu/arm_decoder.h"
#include "tests/src/armv4t/arm_codegen/memory_transfer_cases.h"

namespace {

TEST(MemoryTransfer, EveryFormUnderTcc) { kvtest::run_memory(korvane::HealBackend::tcc, kvtest::memory_transfer_cases()); }

std::string lower(u32 word, u32 pc, bool native_region) {
    armv4t::CodegenCtx ctx;
    ctx.native_region = native_region;
    std::ostringstream out;
    EXPECT_TRUE(armv4t::emit_memory(out, armv4t::ArmDecoder::decode(word, pc), ctx, "  "));
    return out.str();
}

// Inside a native region a refused access commits the region and re-runs the
// instruction from its ordinary copy; loads ask for read access, stores for
// write access.
TEST(MemoryTransfer, NativeRegionGuards) {
    struct Row {
        u32 word;
        const char* guard;
    };
    const Row rows[] = {
        {0xE5910000u,  // ldr r0, [r1]
         "  if (!_region.memory_range(_ea_08000ABC, 4u, false)) { _region.commit(); goto NR_REF_8000abc; }\n"},
        {0xE1C100B0u,  // strh r0, [r1]
         "  if (!_region.memory_range(_ea_08000ABC, 2u, true)) { _region.commit(); goto NR_REF_8000abc; }\n"},
        {0xE5C10000u,  // strb r0, [r1]
         "  if (!_region.memory_range(_ea_08000ABC, 1u, true)) { _region.commit(); goto NR_REF_8000abc; }\n"},
    };
    for (const Row& r : rows) {
        const std::string text = lower(r.word, 0x08000ABCu, true);
        EXPECT_NE(text.find(r.guard), std::string::npos) << text;
        EXPECT_EQ(lower(r.word, 0x08000ABCu, false).find("_region"), std::string::npos);
    }
}

// Cartridge code corrects the prefetch buffer whatever the data address;
// code elsewhere has no buffer to correct.
TEST(MemoryTransfer, PrefetchStatementOnlyForCartridgeCode) {
    const u32 ldr = 0xE5910000u;  // ldr r0, [r1]
    EXPECT_NE(lower(ldr, 0x08000100u, false).find("runtime_prefetch_adjust(_mc_08000100 + 1u, _ea_08000100"),
              std::string::npos);
    EXPECT_NE(lower(0xE5810000u, 0x0D000100u, false).find("runtime_prefetch_adjust(_mc_0D000100, _ea_0D000100"),
              std::string::npos);
    EXPECT_EQ(lower(ldr, 0x03000100u, false).find("runtime_prefetch_adjust"), std::string::npos);
    EXPECT_EQ(lower(ldr, 0x02000100u, false).find("runtime_prefetch_adjust"), std::string::npos);
}

TEST(MemoryTransfer, OtherOperationsWriteNothing) {
    armv4t::Instr in{};
    in.op = armv4t::IrOp::ldm;
    std::ostringstream out;
    EXPECT_FALSE(armv4t::emit_memory(out, in, {}, ""));
    EXPECT_EQ(out.str(), "");
}

}  // namespace
