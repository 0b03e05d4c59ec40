// The interpreter's memory transfers on hand-assembled words: the bus sees
// exactly one access per datum, in order, with the ARM7TDMI's treatment of
// misaligned addresses, write-back, register lists and the user bank.
#include <vector>

#include <gtest/gtest.h>

#include "src/armv4t/cpu/interpreter.h"
#include "tests/src/armv4t/cpu/interp_test_bus.h"

namespace armv4t {
namespace {

using namespace test;

constexpr u32 kRom = 0x08000000;
constexpr u32 kRam = 0x02000000;

using Log = std::vector<Access>;

// ---------------------------------------------------------------- single and halfword

TEST(InterpreterTransfer, MisalignedLoadsAndStores) {
    struct Case {
        const char* what;
        u32 word;        // transfers r0 with base r1
        u32 address;     // r1
        u32 expect_r0;
        Log log;
    };
    // Memory at kRam: 0x11 0x22 0x33 0x44 0x85 0x96 0xA7 0xB8.
    const Case cases[] = {
        {"ldr aligned", 0xE5910000, kRam, 0x44332211, {R32(kRam, 0x44332211)}},
        {"ldr +1 rotates right 8", 0xE5910000, kRam + 1, 0x11443322, {R32(kRam, 0x44332211)}},
        {"ldr +2 rotates right 16", 0xE5910000, kRam + 2, 0x22114433, {R32(kRam, 0x44332211)}},
        {"ldr +3 rotates right 24", 0xE5910000, kRam + 3, 0x33221144, {R32(kRam, 0x44332211)}},
        {"ldrb", 0xE5D10000, kRam + 5, 0x96, {R8(kRam + 5, 0x96)}},
        {"ldrh even", 0xE1D100B0, kRam + 2, 0x4433, {R16(kRam + 2, 0x4433)}},
        {"ldrh odd rotates in 32 bits", 0xE1D100B0, kRam + 1, 0x11000022, {R16(kRam, 0x2211)}},
        {"ldrsb", 0xE1D100D0, kRam + 4, 0xFFFFFF85, {R8(kRam + 4, 0x85)}},
        {"ldrsh even", 0xE1D100F0, kRam + 6, 0xFFFFB8A7, {R16(kRam + 6, 0xB8A7)}},
        {"ldrsh odd loads the signed byte", 0xE1D100F0, kRam + 5, 0xFFFFFF96, {R8(kRam + 5, 0x96)}},
        {"ldrsh odd, positive byte", 0xE1D100F0, kRam + 1, 0x22, {R8(kRam + 1, 0x22)}},
        {"str aligns down", 0xE5810000, kRam + 3, 0xCAFEF00D, {W32(kRam, 0xCAFEF00D)}},
        {"strh odd writes the halfword below", 0xE1C100B0, kRam + 3, 0xCAFEF00D, {W16(kRam + 2, 0xF00D)}},
        {"strb", 0xE5C10000, kRam + 3, 0xCAFEF00D, {W8(kRam + 3, 0x0D)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCpu cpu;
        cpu.bus.poke32(kRam, 0x44332211);
        cpu.bus.poke32(kRam + 4, 0xB8A79685);
        cpu.s.r[0] = 0xCAFEF00D;
        cpu.s.r[1] = c.address;
        EXPECT_EQ(cpu.arm(c.word), kStepContinue);
        EXPECT_EQ(cpu.s.r[0], c.expect_r0);
        EXPECT_EQ(cpu.s.r[1], c.address);
        EXPECT_EQ(cpu.bus.log, c.log);
    }
}

TEST(InterpreterTransfer, AddressingModesAndWriteBack) {
    struct Case {
        const char* what;
        u32 word;
        u32 addr;        // the access
        u32 r1_after;
    };
    // r1 = kRam + 0x10, r2 = 4, r3 = 0x80000000 (for ASR), r0 stored.
    const Case cases[] = {
        {"str r0, [r1, #8]", 0xE5810008, kRam + 0x18, kRam + 0x10},
        {"str r0, [r1, #-8]!", 0xE5210008, kRam + 0x08, kRam + 0x08},
        {"str r0, [r1], #8", 0xE4810008, kRam + 0x10, kRam + 0x18},
        {"str r0, [r1, -r2, lsl #2]", 0xE7010102, kRam + 0x00, kRam + 0x10},
        {"str r0, [r1], r2, lsr #32 (offset 0)", 0xE6810022, kRam + 0x10, kRam + 0x10},
        {"str r0, [r1, r3, asr #32]! (offset -1)", 0xE7A10043, (kRam + 0x0F) & ~3u, kRam + 0x0F},
        {"strh r0, [r1, #-6]!", 0xE16100B6, kRam + 0x0A, kRam + 0x0A},
        {"strh r0, [r1], -r2", 0xE00100B2, kRam + 0x10, kRam + 0x0C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCpu cpu;
        cpu.s.r[0] = 0x1234;
        cpu.s.r[1] = kRam + 0x10;
        cpu.s.r[2] = 4;
        cpu.s.r[3] = 0x80000000;
        cpu.s.cpsr.c = 1;
        cpu.arm(c.word);
        ASSERT_EQ(cpu.bus.log.size(), 1u);
        EXPECT_EQ(cpu.bus.log[0].address, c.addr);
        EXPECT_EQ(cpu.s.r[1], c.r1_after);
        EXPECT_EQ(cpu.s.cpsr.c, 1u);  // offset shifts leave the carry alone
    }
}

TEST(InterpreterTransfer, RrxOffsetUsesTheCarry) {
    TestCpu cpu;
    cpu.s.r[1] = kRam;
    cpu.s.r[2] = 8;
    cpu.s.cpsr.c = 1;
    cpu.arm(0xE7910062);  // LDR r0, [r1, r2, rrx]: offset 0x80000004
    EXPECT_EQ(cpu.bus.log, (Log{R32(kRam + 0x80000004u, 0)}));
    EXPECT_EQ(cpu.s.cpsr.c, 1u);
}

TEST(InterpreterTransfer, LoadIntoItsOwnBaseKeepsTheLoadedValue) {
    TestCpu cpu;
    cpu.bus.poke32(kRam, 0xABCD0000);
    cpu.s.r[0] = kRam;
    cpu.arm(0xE4900004);  // LDR r0, [r0], #4
    EXPECT_EQ(cpu.s.r[0], 0xABCD0000u);

    TestCpu store;
    store.s.r[0] = kRam;
    store.arm(0xE4800004);  // STR r0, [r0], #4
    EXPECT_EQ(store.bus.log, (Log{W32(kRam, kRam)}));
    EXPECT_EQ(store.s.r[0], kRam + 4);
}

TEST(InterpreterTransfer, ProgramCounterAsBaseDestinationAndSource) {
    {
        TestCpu cpu;
        cpu.bus.poke32(kRom + 0x10, 0x08000203);
        EXPECT_EQ(cpu.arm(0xE59FF008), kStepBranched);  // LDR pc, [pc, #8]: address pc + 8 + 8
        EXPECT_EQ(cpu.s.r[15], 0x08000200u);          // bits 1-0 cleared
        EXPECT_EQ(cpu.cycles, 2u + 1u + 2u);          // base + access + r15 written
    }
    {
        TestCpu cpu;
        cpu.s.r[0] = kRam;
        cpu.arm(0xE580F000);  // STR pc, [r0]: stores pc + 12
        EXPECT_EQ(cpu.bus.log, (Log{W32(kRam, kRom + 12)}));
    }
    {
        TestCpu cpu(kModeSystem, true, 0x08000102);
        cpu.bus.poke32(0x08000108, 0x5555AAAA);
        cpu.thumb(0x4801);  // LDR r0, [pc, #4]: (pc + 4) & ~3 + 4
        EXPECT_EQ(cpu.bus.log, (Log{R32(0x08000108, 0x5555AAAA)}));
        EXPECT_EQ(cpu.s.r[0], 0x5555AAAAu);
    }
    {
        TestCpu cpu(kModeSystem, true);
        cpu.bus.poke32(kRam, 0x08000301);
        cpu.s.r[13] = kRam;
        EXPECT_EQ(cpu.thumb(0xBD00), kStepBranched);  // POP {pc}: the state stays Thumb
        EXPECT_EQ(cpu.s.r[15], 0x08000300u);
        EXPECT_EQ(cpu.s.cpsr.t, 1u);
        EXPECT_EQ(cpu.s.r[13], kRam + 4);
    }
}

// ---------------------------------------------------------------- block transfers

TEST(InterpreterBlock, AddressingModesOrderAndWriteBack) {
    struct Case {
        const char* what;
        u32 word;        // base r5 = kRam + 0x40, list {r0, r2, r3}
        u32 first;
        u32 base_after;
    };
    const Case cases[] = {
        {"stmia", 0xE885000D, kRam + 0x40, kRam + 0x40},
        {"stmia!", 0xE8A5000D, kRam + 0x40, kRam + 0x4C},
        {"stmib!", 0xE9A5000D, kRam + 0x44, kRam + 0x4C},
        {"stmda!", 0xE825000D, kRam + 0x38, kRam + 0x34},
        {"stmdb!", 0xE925000D, kRam + 0x34, kRam + 0x34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCpu cpu;
        cpu.s.r[0] = 0xA0, cpu.s.r[2] = 0xA2, cpu.s.r[3] = 0xA3;
        cpu.s.r[5] = kRam + 0x40;
        cpu.arm(c.word);
        EXPECT_EQ(cpu.bus.log, (Log{W32(c.first, 0xA0), W32(c.first + 4, 0xA2), W32(c.first + 8, 0xA3)}));
        EXPECT_EQ(cpu.s.r[5], c.base_after);
        EXPECT_EQ(cpu.cycles, 1u + 3u);

        TestCpu load;
        load.bus.poke32(c.first, 0xB0), load.bus.poke32(c.first + 4, 0xB2), load.bus.poke32(c.first + 8, 0xB3);
        load.s.r[5] = kRam + 0x40;
        load.arm(c.word | 1u << 20);
        EXPECT_EQ(load.bus.log, (Log{R32(c.first, 0xB0), R32(c.first + 4, 0xB2), R32(c.first + 8, 0xB3)}));
        EXPECT_EQ(load.s.r[0], 0xB0u);
        EXPECT_EQ(load.s.r[2], 0xB2u);
        EXPECT_EQ(load.s.r[3], 0xB3u);
        EXPECT_EQ(load.s.r[5], c.base_after);
    }
}

TEST(InterpreterBlock, MisalignedBaseAlignsEachAccess) {
    TestCpu cpu;
    cpu.s.r[0] = 1, cpu.s.r[1] = kRam + 3;
    cpu.arm(0xE8A10001);  // STMIA r1!, {r0}
    EXPECT_EQ(cpu.bus.log, (Log{W32(kRam, 1)}));
    EXPECT_EQ(cpu.s.r[1], kRam + 7);
}

TEST(InterpreterBlock, BaseInsideTheList) {
    {
        TestCpu cpu;  // STMIA r1!, {r0, r1}: r1 is not first, the new base is stored
        cpu.s.r[0] = 0xA0, cpu.s.r[1] = kRam;
        cpu.arm(0xE8A10003);
        EXPECT_EQ(cpu.bus.log, (Log{W32(kRam, 0xA0), W32(kRam + 4, kRam + 8)}));
        EXPECT_EQ(cpu.s.r[1], kRam + 8);
    }
    {
        TestCpu cpu;  // STMIA r1!, {r1, r2}: r1 is first, the old base is stored
        cpu.s.r[1] = kRam, cpu.s.r[2] = 0xA2;
        cpu.arm(0xE8A10006);
        EXPECT_EQ(cpu.bus.log, (Log{W32(kRam, kRam), W32(kRam + 4, 0xA2)}));
        EXPECT_EQ(cpu.s.r[1], kRam + 8);
    }
    {
        TestCpu cpu;  // LDMIA r1!, {r0, r1}: the loaded value wins over write-back
        cpu.bus.poke32(kRam, 0xB0), cpu.bus.poke32(kRam + 4, 0xB1);
        cpu.s.r[1] = kRam;
        cpu.arm(0xE8B10003);
        EXPECT_EQ(cpu.s.r[0], 0xB0u);
        EXPECT_EQ(cpu.s.r[1], 0xB1u);
    }
}

TEST(InterpreterBlock, EmptyListMovesR15WithSixteenRegisterAddressing) {
    {
        TestCpu cpu;
        cpu.bus.poke32(kRam, 0x08000401);
        cpu.s.r[0] = kRam;
        EXPECT_EQ(cpu.arm(0xE8B00000), kStepBranched);  // LDMIA r0!, {}
        EXPECT_EQ(cpu.bus.log, (Log{R32(kRam, 0x08000401)}));
        EXPECT_EQ(cpu.s.r[15], 0x08000400u);
        EXPECT_EQ(cpu.s.r[0], kRam + 0x40);
    }
    struct Case {
        const char* what;
        u32 word;
        u32 address;
        u32 base_after;
    };
    const Case cases[] = {
        {"stmia! {}", 0xE8A00000, kRam + 0x100, kRam + 0x140},
        {"stmib! {}", 0xE9A00000, kRam + 0x104, kRam + 0x140},
        {"stmda! {}", 0xE8200000, kRam + 0x100 - 0x3C, kRam + 0xC0},
        {"stmdb! {}", 0xE9200000, kRam + 0x100 - 0x40, kRam + 0xC0},
        {"stmda {} (no write-back)", 0xE8000000, kRam + 0x100 - 0x3C, kRam + 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCpu cpu;
        cpu.s.r[0] = kRam + 0x100;
        EXPECT_EQ(cpu.arm(c.word), kStepContinue);
        EXPECT_EQ(cpu.bus.log, (Log{W32(c.address, kRom + 12)}));
        EXPECT_EQ(cpu.s.r[0], c.base_after);
    }
    {
        TestCpu cpu(kModeSystem, true, 0x08000102);
        cpu.s.r[0] = kRam;
        cpu.thumb(0xC000);  // STMIA r0!, {}: the Thumb r15 store value
        EXPECT_EQ(cpu.bus.log, (Log{W32(kRam, 0x08000108)}));
        EXPECT_EQ(cpu.s.r[0], kRam + 0x40);
    }
}

TEST(InterpreterBlock, StoredProgramCounter) {
    TestCpu cpu;
    cpu.s.r[0] = kRam;
    cpu.arm(0xE8808000);  // STMIA r0, {pc}
    EXPECT_EQ(cpu.bus.log, (Log{W32(kRam, kRom + 12)}));
}

TEST(InterpreterBlock, UserBankTransfers) {
    {
        // LDMFD sp!, {r0-r3, pc}^ in IRQ mode: current registers, IRQ r13
        // written back, then the exception return.
        TestCpu cpu(kModeIrq);
        for (u32 i = 0; i < 5; ++i) cpu.bus.poke32(kRam + 4 * i, 0xB0 + i);
        cpu.bus.poke32(kRam + 16, 0x08000301);
        cpu.s.r[13] = kRam;
        cpu.s.bank_r13[0] = 0x03007F00;
        cpu.s.spsr[2] = kPsrT | kModeSystem;
        EXPECT_EQ(cpu.arm(0xE8FD800F), kStepExceptionReturn);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(cpu.s.r[i], 0xB0 + i);
        EXPECT_EQ(cpu.s.bank_r13[2], kRam + 20);
        EXPECT_EQ(cpu.s.r[13], 0x03007F00u);
        EXPECT_EQ(cpu.s.r[15], 0x08000300u);
        EXPECT_EQ(cpu.s.cpsr.mode, kModeSystem);
        EXPECT_EQ(cpu.s.thumb, 1);
        EXPECT_EQ(cpu.cycles, 2u + 5u + 2u);
    }
    {
        // The same in System mode: an ordinary load of r15.
        TestCpu cpu(kModeSystem);
        cpu.bus.poke32(kRam, 0x08000301);
        cpu.s.r[13] = kRam;
        EXPECT_EQ(cpu.arm(0xE8FD8000), kStepBranched);
        EXPECT_EQ(cpu.s.r[15], 0x08000300u);
        EXPECT_EQ(cpu.s.r[13], kRam + 4);
    }
    {
        // STMFD sp, {r13, r14}^ in IRQ mode stores the User r13/r14.
        TestCpu cpu(kModeIrq);
        cpu.s.r[13] = kRam + 0x10, cpu.s.r[14] = 0xEEEE;
        cpu.s.bank_r13[0] = 0x03007F00, cpu.s.bank_r14[0] = 0x08000123;
        cpu.arm(0xE94D6000);
        EXPECT_EQ(cpu.bus.log, (Log{W32(kRam + 8, 0x03007F00), W32(kRam + 12, 0x08000123)}));
        EXPECT_EQ(cpu.s.r[13], kRam + 0x10);
    }
    {
        // LDMIA r0, {r8, r13}^ in FIQ mode loads the User r8 and r13.
        TestCpu cpu(kModeFiq);
        cpu.bus.poke32(kRam, 0x88), cpu.bus.poke32(kRam + 4, 0xDD);
        cpu.s.r[0] = kRam;
        cpu.s.r[8] = 0xF8, cpu.s.r[13] = 0xFD;
        EXPECT_EQ(cpu.arm(0xE8D02100), kStepContinue);
        EXPECT_EQ(cpu.s.usr_r8_12[0], 0x88u);
        EXPECT_EQ(cpu.s.bank_r13[0], 0xDDu);
        EXPECT_EQ(cpu.s.r[8], 0xF8u);
        EXPECT_EQ(cpu.s.r[13], 0xFDu);
    }
}

TEST(InterpreterBlock, CyclesAndPrefetchCorrection) {
    TestCpu cpu;
    cpu.bus.regions[2].data_n = 2;  // non-sequential EWRAM access: 3
    cpu.bus.regions[2].data_s = 1;  // sequential: 2
    cpu.bus.prefetch_delta = -1;
    cpu.s.r[5] = kRam;
    cpu.arm(0xE8B5000F);  // LDMIA r5!, {r0-r3}: 3 + 2 + 2 + 2 = 9
    EXPECT_EQ(cpu.cycles, 2u + 9u - 1u);
    EXPECT_EQ(cpu.bus.prefetch_calls, (std::vector<PrefetchCall>{{10, kRom, false}}));

    TestCpu rom;
    rom.s.r[5] = kRom + 0x100;
    rom.arm(0xE895000F);  // from the cartridge: no prefetch question
    EXPECT_TRUE(rom.bus.prefetch_calls.empty());
}

// ---------------------------------------------------------------- swap

TEST(InterpreterSwap, ReadThenWriteWithRotation) {
    {
        TestCpu cpu;
        cpu.bus.poke32(kRam, 0x44332211);
        cpu.s.r[1] = 0xAABBCCDD, cpu.s.r[2] = kRam + 2;
        cpu.arm(0xE1020091);  // SWP r0, r1, [r2]
        EXPECT_EQ(cpu.bus.log, (Log{R32(kRam, 0x44332211), W32(kRam, 0xAABBCCDD)}));
        EXPECT_EQ(cpu.s.r[0], 0x22114433u);
    }
    {
        TestCpu cpu;  // SWP r0, r0, [r2]: swaps a register with memory
        cpu.bus.poke32(kRam, 0x1111);
        cpu.s.r[0] = 0x2222, cpu.s.r[2] = kRam;
        cpu.arm(0xE1020090);
        EXPECT_EQ(cpu.s.r[0], 0x1111u);
        EXPECT_EQ(cpu.bus.peek32(kRam), 0x2222u);
    }
    {
        TestCpu cpu;
        cpu.bus.poke32(kRam, 0x44332211);
        cpu.s.r[1] = 0xAABBCCDD, cpu.s.r[2] = kRam + 3;
        cpu.bus.regions[2].data_n = 1;
        cpu.bus.prefetch_delta = -1;
        cpu.arm(0xE1420091);  // SWPB r0, r1, [r2]
        EXPECT_EQ(cpu.bus.log, (Log{R8(kRam + 3, 0x44), W8(kRam + 3, 0xDD)}));
        EXPECT_EQ(cpu.s.r[0], 0x44u);
        // 2 + 2 * 2 + (stall(3) - 3) + (stall(2) - 2) + sequential fetch
        EXPECT_EQ(cpu.cycles, 2u + 4u - 2u);
        EXPECT_EQ(cpu.bus.prefetch_calls, (std::vector<PrefetchCall>{{3, kRom, false}, {2, kRom, false}}));
    }
}

}  // namespace
}  // namespace armv4t
