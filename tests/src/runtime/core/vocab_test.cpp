// The translated-code vocabulary: the C and the C++ compilation of the same
// unit see one record layout and one set of constants, and the inline cycle
// helpers charge what the wait table and the prefetch model say.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/core/gba_waitstates.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/src/runtime/core/vocab_check.h"

namespace {

// Restores the wait table and the CPU a test changes.
struct SavedMachineState {
    SavedMachineState() : waits(g_runtime_waits), cpu(g_cpu) {}
    ~SavedMachineState() {
        g_runtime_waits = waits;
        g_cpu = cpu;
    }
    RuntimeWaitTable waits;
    ArmCpuState cpu;
};

TEST(Vocabulary, CAndCxxSeeOneLayoutAndOneSetOfValues) {
    SavedMachineState saved;
    gba::waits_reset(g_runtime_waits);
    gba::waits_apply_waitcnt(g_runtime_waits, 0x4014);  // WS0 3/1, prefetch on
    g_cpu.cpsr = CPSR_Z_BIT | CPSR_C_BIT | ARM_MODE_SYS;
    g_cpu.R[15] = 0x080001F0;

    VocabLayout c{}, cxx{};
    const u32 prefetch_head = g_runtime_waits.prefetch_head;
    const u32 fold_c = vocab_check_c(&c, 0);
    g_runtime_waits.prefetch_head = prefetch_head;  // the prefetch helper moves it
    const u32 fold_cxx = vocab_check_cxx(&cxx, 0);
    EXPECT_EQ(std::memcmp(&c, &cxx, sizeof c), 0) << "the two compilers lay the records out differently";
    EXPECT_EQ(fold_c, fold_cxx);

    // And both agree with the runtime's own compilation.
    EXPECT_EQ(cxx.cpu_size, sizeof(ArmCpuState));
    EXPECT_EQ(cxx.entry_fn, offsetof(DispatchEntry, fn));
    EXPECT_EQ(cxx.template_mask, offsetof(NativeRamTemplate, mask));
    EXPECT_EQ(cxx.program_size, sizeof(NativeProgram));
    EXPECT_EQ(cxx.waits_prefetch_enabled, offsetof(RuntimeWaitTable, prefetch_enabled));
}

TEST(Vocabulary, RefillChargesTheTargetRegionAndInstructionSet) {
    SavedMachineState saved;
    gba::waits_reset(g_runtime_waits);
    gba::waits_apply_waitcnt(g_runtime_waits, 0x0014);  // WS0 N 3, S 1
    struct Case {
        u32 target, thumb, wait;
    } const cases[] = {
        {0x08000100, 1, 3 + 1},          // cartridge, 16-bit rows
        {0x08000100, 0, (3 + 1 + 1) + (1 + 1 + 1)},  // 32-bit rows: two halfword fetches each
        {0x03000000, 0, 0},              // IWRAM has no wait states
        {0x02000000, 1, 2 + 2},          // EWRAM
        {0x10000000, 0, 0},              // nothing above 0x0FFFFFFF
        {0xFFFFFFFE, 1, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(runtime_refill_cycles(k.target, k.thumb), k.wait) << std::hex << k.target << " thumb " << k.thumb;
        EXPECT_EQ(runtime_refill_cycles(k.target, k.thumb),
                  gba::waits_code(g_runtime_waits, k.target, k.thumb, false) +
                      gba::waits_code(g_runtime_waits, k.target, k.thumb, true));
    }
}

TEST(Vocabulary, PrefetchAdjustOnlyForCartridgeCodeWithDataBelowTheCartridge) {
    SavedMachineState saved;
    struct Case {
        const char* what;
        u16 waitcnt;
        u32 addr, pc;
        bool applies;
    } const cases[] = {
        {"prefetch off", 0x0014, 0x03000000, 0x08000100, false},
        {"IWRAM code", 0x4014, 0x03000000, 0x03000100, false},
        {"literal pool in the cartridge", 0x4014, 0x08000400, 0x08000100, false},
        {"IWRAM data from cartridge code", 0x4014, 0x03000000, 0x08000100, true},
        {"no data access", 0x4014, 0, 0x08000100, true},
    };
    for (const Case& k : cases) {
        gba::waits_reset(g_runtime_waits);
        gba::waits_apply_waitcnt(g_runtime_waits, k.waitcnt);
        g_runtime_waits.prefetch_head = 0;
        RuntimeWaitTable model = g_runtime_waits;
        const u32 expected = k.applies ? static_cast<u32>(gba::waits_prefetch_stall(model, 6, k.pc, true) - 6) : 0u;
        EXPECT_EQ(runtime_prefetch_adjust(6, k.addr, k.pc, 1), expected) << k.what;
        EXPECT_EQ(g_runtime_waits.prefetch_head, k.applies ? model.prefetch_head : 0u)
            << k.what << ": the buffer moves only when the correction applies";
    }
}

TEST(Vocabulary, ThumbAluImmediateIsTheTranslatedOne) {
    EXPECT_EQ(runtime_thumb_alu_immediate(0x08000100, 0xFF), 0xFFu);
    EXPECT_EQ(g_runtime_thumb_alu_imm_override, nullptr);
}

// A straight run of a RAM template trusts its bytes while they equal the
// translated ones, and leaves after any store that may have written the copy:
// one that reaches its first or last byte from outside, or that hits it
// through a mirror of the region; none that ends short of it or lies past
// what a store rounded down could reach.
TEST(Vocabulary, TemplateRunChecksItsBytesAndTheStoresThatReachThem) {
    u8 live[8] = {0x01, 0x30, 0x83, 0xE2, 0x02, 0x30, 0x83, 0xE2};
    const u8 translated[8] = {0x01, 0x30, 0x83, 0xE2, 0x02, 0x30, 0x83, 0xE2};
    struct Store {
        u32 copy_base;
        u32 size;
        u32 address;
        bool hits;
    };
    const Store stores[] = {
        {0x03000100, 8, 0x03000100, true},   // its first byte
        {0x03000100, 8, 0x03000107, true},   // its last byte
        {0x03000100, 8, 0x030000FD, true},   // a word store rounded down onto it from below
        {0x03000100, 8, 0x030000FC, false},  // the word just before it
        {0x03000100, 8, 0x0300010B, false},  // past what a store after it could round down onto
        {0x03008104, 8, 0x03000104, true},   // through the IWRAM mirror
        {0x02040100, 8, 0x02000104, true},   // through the EWRAM mirror
        {0x02000100, 8, 0x03000100, false},  // the same offset in the other region
        {0x02000102, 6, 0x02000109, true},   // a Thumb copy: a word store rounded down onto its last halfword
        {0x02000102, 6, 0x0200010C, false},
    };
    for (const Store& s : stores) {
        const RuntimeNativeRamCodeView view{{s.copy_base, s.size, live}};
        EXPECT_EQ(view.store_hits(s.address), s.hits)
            << std::hex << "copy at 0x" << s.copy_base << ", store at 0x" << s.address;
    }

    const RuntimeNativeRamCodeView view{{0x03000100, 8, live}};
    EXPECT_TRUE(view.same(0x03000100, translated, 8));
    EXPECT_TRUE(view.same(0x03000104, translated + 4, 4));
    EXPECT_FALSE(view.same(0x03000104, translated, 8)) << "past the copy";
    live[5] = 0x40;  // another destination register in the second instruction
    EXPECT_FALSE(view.same(0x03000100, translated, 8));
    const RuntimeNativeRamCodeView unseen{{0x03000100, 8, nullptr}};
    EXPECT_FALSE(unseen.same(0x03000100, translated, 4)) << "a copy not seen in place";
}

}  // namespace
