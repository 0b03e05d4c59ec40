// The interpreter's frame, shifter, data processing, multiplies, branches,
// status-register transfers, exception entry and return, and cycle count, on
// hand-assembled instruction words.
#include <random>

#include <gtest/gtest.h>

#include "src/armv4t/cpu/interpreter.h"
#include "tests/src/armv4t/cpu/interp_test_bus.h"

namespace armv4t {
namespace {

using test::TestCpu;

constexpr u32 kRom = 0x08000000;

// ---------------------------------------------------------------- frame

TEST(InterpreterFrame, StatusCodesAndProgramCounter) {
    struct Case {
        const char* what;
        u32 word;
        int status;
        u32 r15_after;
    };
    const Case cases[] = {
        {"mov r0, #1", 0xE3A00001, kStepContinue, kRom + 4},
        {"b .+0x100", 0xEA00003E, kStepBranched, kRom + 0x100},
        {"swi 0x12", 0xEF000012, kStepSwi, kRom},
        {"undefined (coprocessor space)", 0xEC000000, kStepUndefined, kRom},
        {"movne (condition fails)", 0x13A00001, kStepContinue, kRom + 4},
        {"undefined, condition fails", 0x1C000000, kStepContinue, kRom + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCpu cpu;
        cpu.s.cpsr.z = 1;
        EXPECT_EQ(cpu.arm(c.word), c.status);
        EXPECT_EQ(cpu.s.r[15], c.r15_after);
    }
}

TEST(InterpreterFrame, UnimplementedOperationsLeaveTheStateAlone) {
    for (IrOp op : {IrOp::UND, IrOp::blx, static_cast<IrOp>(44), static_cast<IrOp>(0xFFFF)}) {
        TestCpu cpu;
        Instr in;
        in.pc = kRom;
        in.cond = Cond::AL;
        in.op = op;
        in.rd = 0;
        cpu.s.r[0] = 7;
        unsigned cycles = 99;
        EXPECT_EQ(Interpreter::step(cpu.s, cpu.bus, in, &cycles), kStepUnimplemented);
        EXPECT_EQ(cycles, 1u);
        EXPECT_EQ(cpu.s.r[15], kRom);
        EXPECT_EQ(cpu.s.r[0], 7u);
    }
}

TEST(InterpreterFrame, ConditionTable) {
    // Every condition against every NZCV combination, from the ARM definitions.
    for (u32 cond = 0; cond < 17; ++cond) {
        for (u32 k = 0; k < 16; ++k) {
            CPSR p;
            p.n = (k >> 3) & 1, p.z = (k >> 2) & 1, p.c = (k >> 1) & 1, p.v = k & 1;
            const bool n = p.n, z = p.z, c = p.c, v = p.v;
            const bool expect[17] = {z, !z, c, !c, n, !n, v, !v, c && !z, !c || z, n == v, n != v,
                                     !z && n == v, z || n != v, true, false, false};
            EXPECT_EQ(Interpreter::cond_passes(static_cast<Cond>(cond), p), expect[cond]) << cond << " " << k;
        }
    }
}

TEST(InterpreterFrame, ReadRegAndStorePcValue) {
    CPUState s;
    s.r[3] = 0x1234;
    Instr arm;
    arm.pc = 0x08000100;
    Instr thumb = arm;
    thumb.thumb = true;
    thumb.pc = 0x08000102;
    EXPECT_EQ(Interpreter::read_reg(s, 3, arm), 0x1234u);
    EXPECT_EQ(Interpreter::read_reg(s, 15, arm), 0x08000108u);
    EXPECT_EQ(Interpreter::read_reg(s, 15, thumb), 0x08000106u);
    EXPECT_EQ(stm_pc_store_value(s, arm), 0x0800010Cu);
    EXPECT_EQ(stm_pc_store_value(s, thumb), 0x08000108u);  // ((0x08000106) & ~2) + 4
}

// ---------------------------------------------------------------- PC as an operand

TEST(InterpreterOperands, ProgramCounterReads) {
    struct Case {
        const char* what;
        bool thumb;
        u32 word;
        u32 expect_r0;
    };
    // r1 = 0x10, r2 = 0: pc = 0x08000100 (ARM) or 0x08000102 (Thumb).
    const Case cases[] = {
        {"add r0, pc, r1", false, 0xE08F0001, 0x08000118},
        {"add r0, pc, r1, lsl r2 (pc + 12)", false, 0xE08F0211, 0x0800011C},
        {"add r0, r1, pc (op2 pc + 8)", false, 0xE081000F, 0x08000118},
        {"add r0, r1, pc, lsl r2 (op2 pc + 12)", false, 0xE081021F, 0x0800011C},
        {"mov r0, r1, lsl pc (low byte of pc + 12 = 0x0c)", false, 0xE1A00F11, 0x10u << 0x0C},
        {"thumb add r0, pc, #4 (word-aligned pc + 4)", true, 0xA001, 0x08000108},
        {"thumb add r0, pc (hi-register add: pc + 4)", true, 0x4478, 0x08000106 + 0x10},
        {"thumb mov r0, pc", true, 0x4678, 0x08000106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCpu cpu(kModeSystem, c.thumb, c.thumb ? 0x08000102 : 0x08000100);
        cpu.s.r[0] = c.thumb ? 0x10 : 0;  // the Thumb hi-register add adds to r0
        cpu.s.r[1] = 0x10;
        cpu.s.r[2] = 0;
        EXPECT_EQ(c.thumb ? cpu.thumb(static_cast<u16>(c.word)) : cpu.arm(c.word), kStepContinue);
        EXPECT_EQ(cpu.s.r[0], c.expect_r0);
    }
}

// ---------------------------------------------------------------- barrel shifter

TEST(InterpreterShifter, EveryShiftKindAndAmount) {
    enum Kind : u32 { LSL = 0, LSR = 1, ASR = 2, ROR = 3 };
    struct Case {
        const char* what;
        u32 kind;
        bool by_reg;
        u32 amount;     // immediate field, or the value of r2
        u32 value;      // r1
        u32 carry_in;
        u32 result;
        u32 carry_out;
    };
    const Case cases[] = {
        {"lsl #0 keeps value and carry", LSL, false, 0, 0x80000001, 1, 0x80000001, 1},
        {"lsl #0 keeps a clear carry", LSL, false, 0, 0x80000001, 0, 0x80000001, 0},
        {"lsl #1", LSL, false, 1, 0x80000001, 0, 0x00000002, 1},
        {"lsl #31", LSL, false, 31, 0x00000003, 0, 0x80000000, 1},
        {"lsr #0 is lsr #32", LSR, false, 0, 0x80000000, 0, 0, 1},
        {"lsr #0 of a positive value", LSR, false, 0, 0x7FFFFFFF, 1, 0, 0},
        {"lsr #1", LSR, false, 1, 0x00000003, 0, 0x00000001, 1},
        {"lsr #31", LSR, false, 31, 0xC0000000, 0, 0x00000001, 1},
        {"asr #0 is asr #32, negative", ASR, false, 0, 0x80000000, 0, 0xFFFFFFFF, 1},
        {"asr #0 is asr #32, positive", ASR, false, 0, 0x7FFFFFFF, 1, 0, 0},
        {"asr #4", ASR, false, 4, 0x80000018, 0, 0xF8000001, 1},
        {"ror #4", ROR, false, 4, 0x0000001F, 0, 0xF0000001, 1},
        {"ror #31", ROR, false, 31, 0x80000000, 1, 0x00000001, 0},
        {"rrx with carry set", ROR, false, 0, 0x00000003, 1, 0x80000001, 1},
        {"rrx with carry clear", ROR, false, 0, 0x00000002, 1 - 1, 0x00000001, 0},

        {"lsl r 0 keeps value and carry", LSL, true, 0, 0x12345678, 1, 0x12345678, 1},
        {"lsl r 1", LSL, true, 1, 0x80000001, 0, 0x00000002, 1},
        {"lsl r 31", LSL, true, 31, 0x00000003, 0, 0x80000000, 1},
        {"lsl r 32", LSL, true, 32, 0x00000001, 0, 0, 1},
        {"lsl r 33", LSL, true, 33, 0xFFFFFFFF, 1, 0, 0},
        {"lsl r 256 is lsl r 0", LSL, true, 256, 0x12345678, 1, 0x12345678, 1},
        {"lsl r 0x121 uses the low byte (33)", LSL, true, 0x121, 0x1, 1, 0, 0},
        {"lsr r 0 keeps value and carry", LSR, true, 0, 0x80000000, 0, 0x80000000, 0},
        {"lsr r 4", LSR, true, 4, 0x00000018, 0, 0x00000001, 1},
        {"lsr r 32", LSR, true, 32, 0x80000000, 0, 0, 1},
        {"lsr r 33", LSR, true, 33, 0xFFFFFFFF, 1, 0, 0},
        {"lsr r 256 is lsr r 0", LSR, true, 256, 0x80000000, 1, 0x80000000, 1},
        {"asr r 0 keeps value and carry", ASR, true, 0, 0x80000000, 0, 0x80000000, 0},
        {"asr r 31", ASR, true, 31, 0x80000000, 0, 0xFFFFFFFF, 0},
        {"asr r 32, negative", ASR, true, 32, 0x80000000, 0, 0xFFFFFFFF, 1},
        {"asr r 200, negative", ASR, true, 200, 0x80000000, 0, 0xFFFFFFFF, 1},
        {"asr r 40, positive", ASR, true, 40, 0x7FFFFFFF, 1, 0, 0},
        {"ror r 0 keeps value and carry", ROR, true, 0, 0x80000001, 0, 0x80000001, 0},
        {"ror r 4", ROR, true, 4, 0x000000F1, 0, 0x1000000F, 0},
        {"ror r 32 keeps the value, carry = bit 31", ROR, true, 32, 0x80000001, 0, 0x80000001, 1},
        {"ror r 36 is ror 4", ROR, true, 36, 0x0000000F, 0, 0xF0000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCpu cpu;
        cpu.s.r[1] = c.value;
        cpu.s.r[2] = c.amount;
        cpu.s.cpsr.c = c.carry_in;
        // MOVS r0, r1, <kind> #amount | r2
        const u32 word = c.by_reg ? 0xE1B00211 | c.kind << 5 : 0xE1B00001 | c.kind << 5 | c.amount << 7;
        EXPECT_EQ(cpu.arm(word), kStepContinue);
        EXPECT_EQ(cpu.s.r[0], c.result);
        EXPECT_EQ(cpu.s.cpsr.c, c.carry_out);
        EXPECT_EQ(cpu.s.cpsr.n, c.result >> 31);
        EXPECT_EQ(cpu.s.cpsr.z, c.result == 0 ? 1u : 0u);
    }
}

TEST(InterpreterShifter, ImmediateCarry) {
    TestCpu cpu;
    cpu.s.cpsr.c = 1;
    cpu.arm(0xE3B00001);  // MOVS r0, #1: rotation 0 leaves the carry
    EXPECT_EQ(cpu.s.cpsr.c, 1u);
    cpu.arm(0xE3B004FF);  // MOVS r0, #0xFF000000: carry = bit 31
    EXPECT_EQ(cpu.s.r[0], 0xFF000000u);
    EXPECT_EQ(cpu.s.cpsr.c, 1u);
    cpu.arm(0xE3B0010F);  // MOVS r0, #0xC0000003: carry = 1
    cpu.s.cpsr.c = 0;
    cpu.arm(0xE3B00C0F);  // MOVS r0, #0x0F00: carry = bit 31 = 0
    EXPECT_EQ(cpu.s.r[0], 0x0F00u);
    EXPECT_EQ(cpu.s.cpsr.c, 0u);
}

// ---------------------------------------------------------------- data processing

// The flags of the arithmetic operations against a reference that works on
// wide signed and unsigned integers instead of carry chains.
struct Reference {
    u32 result;
    bool n, z, c, v;
};

Reference reference(u32 opcode, u32 a, u32 b, bool cin) {
    i64 sa = static_cast<i32>(a), sb = static_cast<i32>(b);
    u64 ua = a, ub = b;
    i64 s = 0;     // signed result
    bool c = false;
    const i64 borrow = cin ? 0 : 1;
    switch (opcode) {
    case 0x2: case 0xA: s = sa - sb; c = ua >= ub; break;                        // sub, cmp
    case 0x3: s = sb - sa; c = ub >= ua; break;                                    // rsb
    case 0x4: case 0xB: s = sa + sb; c = ua + ub > 0xFFFFFFFFu; break;            // add, cmn
    case 0x5: s = sa + sb + cin; c = ua + ub + cin > 0xFFFFFFFFu; break;          // adc
    case 0x6: s = sa - sb - borrow; c = ua >= ub + static_cast<u64>(borrow); break; // sbc
    case 0x7: s = sb - sa - borrow; c = ub >= ua + static_cast<u64>(borrow); break; // rsc
    }
    const u32 r = static_cast<u32>(s);
    return {r, (r >> 31) != 0, r == 0, c, s < INT32_MIN || s > INT32_MAX};
}

std::string flags_of(const CPSR& p) { return {p.n ? 'N' : 'n', p.z ? 'Z' : 'z', p.c ? 'C' : 'c', p.v ? 'V' : 'v'}; }
std::string flags_of(const Reference& r) { return {r.n ? 'N' : 'n', r.z ? 'Z' : 'z', r.c ? 'C' : 'c', r.v ? 'V' : 'v'}; }

TEST(InterpreterDataProcessing, ArithmeticFlagsMatchWideReference) {
    std::vector<u32> values = {0, 1, 2, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    std::mt19937 rng(4242);
    for (int i = 0; i < 40; ++i) values.push_back(static_cast<u32>(rng()));
    const char* names[16] = {"", "", "sub", "rsb", "add", "adc", "sbc", "rsc", "", "", "cmp", "cmn"};
    for (u32 opcode : {0x2u, 0x3u, 0x4u, 0x5u, 0x6u, 0x7u, 0xAu, 0xBu}) {
        for (u32 a : values) {
            for (u32 b : values) {
                for (bool cin : {false, true}) {
                    TestCpu cpu;
                    cpu.s.r[0] = 0xDEADBEEF;
                    cpu.s.r[1] = a;
                    cpu.s.r[2] = b;
                    cpu.s.cpsr.c = cin;
                    cpu.s.cpsr.v = 1 - cin;  // must be overwritten
                    cpu.arm(0xE0100002 | opcode << 21 | 1 << 16);  // <op>S r0, r1, r2
                    const Reference ref = reference(opcode, a, b, cin);
                    const bool compare = opcode >= 0x8;
                    ASSERT_EQ(cpu.s.r[0], compare ? 0xDEADBEEF : ref.result)
                        << names[opcode] << std::hex << " a=0x" << a << " b=0x" << b << " c=" << cin;
                    ASSERT_EQ(flags_of(cpu.s.cpsr), flags_of(ref))
                        << names[opcode] << std::hex << " a=0x" << a << " b=0x" << b << " c=" << cin;
                }
            }
        }
    }
}

TEST(InterpreterDataProcessing, LogicalOperationsSetNZAndShifterCarryKeepV) {
    struct Case {
        const char* what;
        u32 word;
        u32 result;
        const char* flags;  // NZCV after, from nzcV before
    };
    // r1 = 0xF0F0F0F0, r2 = 0x80000001; op2 "r2, lsr #1" shifts a 1 into carry.
    const Case cases[] = {
        {"ands r0, r1, r2, lsr #1", 0xE01100A2, 0x40000000, "nzCV"},
        {"ands r0, r1, r2, lsl #1", 0xE0110082, 0, "nZCV"},
        {"eors r0, r1, r2", 0xE0310002, 0x70F0F0F1, "nzcV"},
        {"orrs r0, r1, r2", 0xE1910002, 0xF0F0F0F1, "NzcV"},
        {"bics r0, r1, r2", 0xE1D10002, 0x70F0F0F0, "nzcV"},
        {"movs r0, r2, lsr #1", 0xE1B000A2, 0x40000000, "nzCV"},
        {"mvns r0, r2", 0xE1F00002, 0x7FFFFFFE, "nzcV"},
        {"tst r1, r2", 0xE1110002, 0xDEADBEEF, "NzcV"},
        {"teq r1, r1", 0xE1310001, 0xDEADBEEF, "nZcV"},
        {"and r0, r1, r2 (no S)", 0xE0010002, 0x80000000, "nzcV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCpu cpu;
        cpu.s.r[0] = 0xDEADBEEF;
        cpu.s.r[1] = 0xF0F0F0F0;
        cpu.s.r[2] = 0x80000001;
        cpu.s.cpsr.v = 1;
        EXPECT_EQ(cpu.arm(c.word), kStepContinue);
        EXPECT_EQ(cpu.s.r[0], c.result);
        EXPECT_EQ(flags_of(cpu.s.cpsr), c.flags);
    }
}

// CMPP r0, r1 (rd 15) with r0 == r1: flags nZCv. User and System mode keep
// them; a privileged mode then takes all of CPSR from its SPSR, switches
// banks and goes on at the next instruction.
TEST(InterpreterDataProcessing, CompareWithRd15LoadsCpsrFromSpsrInPrivilegedModes) {
    struct Case {
        u32 mode;
        u32 bank;  // SPSR bank; 0 for User/System
    };
    for (const Case c : {Case{kModeUser, 0}, Case{kModeSystem, 0}, Case{kModeIrq, 2}, Case{kModeSupervisor, 3}}) {
        TestCpu cpu(c.mode);
        cpu.s.r[0] = 1;
        cpu.s.r[1] = 1;
        cpu.s.r[13] = 0x03007FA0;
        cpu.s.bank_r13[0] = 0x03007F00;
        if (c.bank != 0) cpu.s.spsr[c.bank] = kPsrN | kPsrF | kModeSystem;
        EXPECT_EQ(cpu.arm(0xE150F001), kStepContinue) << std::hex << c.mode;
        EXPECT_EQ(cpu.s.r[15], kRom + 4);
        if (c.bank == 0) {
            EXPECT_EQ(psr_word(cpu.s.cpsr), kPsrZ | kPsrC | c.mode) << std::hex << c.mode;
            EXPECT_EQ(cpu.s.r[13], 0x03007FA0u);
        } else {
            EXPECT_EQ(psr_word(cpu.s.cpsr), kPsrN | kPsrF | kModeSystem) << std::hex << c.mode;
            EXPECT_EQ(cpu.s.r[13], 0x03007F00u) << std::hex << c.mode;
            EXPECT_EQ(cpu.s.bank_r13[c.bank], 0x03007FA0u);
        }
    }
    // Thumb CMP pc, r0 is an ordinary compare, in a privileged mode too.
    TestCpu thumb(kModeIrq, true);
    thumb.s.spsr[2] = kPsrN | kModeSystem;
    thumb.s.r[0] = kRom + 4;
    EXPECT_EQ(thumb.thumb(0x4587), kStepContinue);
    EXPECT_EQ(psr_word(thumb.s.cpsr), kPsrZ | kPsrC | kPsrT | kModeIrq);
    EXPECT_EQ(thumb.s.r[15], kRom + 2);
}

TEST(InterpreterDataProcessing, WritesToR15) {
    // MOVS pc, lr in IRQ mode: exception return to the unmasked lr.
    {
        TestCpu cpu(kModeIrq);
        cpu.s.r[14] = 0x08000203;
        cpu.s.r[13] = 0x03007FA0;
        cpu.s.bank_r13[0] = 0x03007F00;
        cpu.s.spsr[2] = kPsrZ | kPsrT | kModeSystem;
        EXPECT_EQ(cpu.arm(0xE1B0F00E), kStepExceptionReturn);
        EXPECT_EQ(cpu.s.r[15], 0x08000203u);
        EXPECT_EQ(psr_word(cpu.s.cpsr), kPsrZ | kPsrT | kModeSystem);
        EXPECT_EQ(cpu.s.thumb, 1);
        EXPECT_EQ(cpu.s.r[13], 0x03007F00u);
        EXPECT_EQ(cpu.s.bank_r13[2], 0x03007FA0u);
        EXPECT_EQ(cpu.s.bank_r14[2], 0x08000203u);
    }
    // The same in System mode: flags from lr, r15 = lr & ~3.
    {
        TestCpu cpu(kModeSystem);
        cpu.s.r[14] = 0x80000203;
        EXPECT_EQ(cpu.arm(0xE1B0F00E), kStepBranched);
        EXPECT_EQ(cpu.s.r[15], 0x80000200u);
        EXPECT_EQ(flags_of(cpu.s.cpsr), "Nzcv");
        EXPECT_EQ(cpu.s.cpsr.mode, kModeSystem);
    }
    // Without S: r15 = result & ~3; Thumb hi-register MOV pc clears bit 0 only.
    {
        TestCpu cpu(kModeSupervisor);
        cpu.s.r[14] = 0x08000207;
        EXPECT_EQ(cpu.arm(0xE1A0F00E), kStepBranched);
        EXPECT_EQ(cpu.s.r[15], 0x08000204u);
        EXPECT_EQ(cpu.s.cpsr.mode, kModeSupervisor);
        TestCpu t(kModeSystem, true);
        t.s.r[14] = 0x08000207;
        EXPECT_EQ(t.thumb(0x46F7), kStepBranched);  // MOV pc, lr
        EXPECT_EQ(t.s.r[15], 0x08000206u);
        EXPECT_EQ(t.s.cpsr.t, 1u);
    }
}

// ---------------------------------------------------------------- multiplies

TEST(InterpreterMultiply, ResultsFlagsAndWaitCycles) {
    struct Case {
        const char* what;
        u32 word;
        u32 r0, r1, r2, r3;   // before
        u32 lo_reg, lo, hi_reg, hi;
        const char* flags;    // from nzCV
        unsigned cycles;      // no waits: base 1 + multiplier cycles
    };
    const Case cases[] = {
        // MUL r0, r1, r2 (rd=0, rs=2, rm=1): cycles from rs.
        {"mul", 0xE0000291, 0, 3, 0x100, 0, 0, 0x300, 0, 0x300, "nzCV", 1 + 2},
        {"muls zero", 0xE0100291, 5, 0, 0xFFFFFF00, 0, 0, 0, 0, 0, "nZCV", 1 + 1},
        {"mla r0, r1, r2, r3", 0xE0203291, 0, 2, 0x01000000, 5, 0, 0x02000005, 0, 0x02000005, "nzCV", 1 + 1 + 4},
        // UMULL r0, r3, r1, r2 (RdLo r0, RdHi r3)
        {"umull", 0xE0830291, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0x00000001, 3, 0xFFFFFFFE, "nzCV", 1 + 1 + 4},
        {"umulls negative", 0xE0930291, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0x00000001, 3, 0xFFFFFFFE, "NzCV", 1 + 1 + 4},
        {"smull", 0xE0C30291, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0x00000001, 3, 0, "nzCV", 1 + 1 + 1},
        {"smulls negative", 0xE0D30291, 0, 0xFFFFFFFE, 3, 0, 0, 0xFFFFFFFA, 3, 0xFFFFFFFF, "NzCV", 1 + 1 + 1},
        {"umlal", 0xE0A30291, 0xFFFFFFFF, 2, 1, 7, 0, 0x00000001, 3, 8, "nzCV", 1 + 2 + 1},
        {"smlal", 0xE0E30291, 0, 0xFFFFFFFF, 1, 0, 0, 0xFFFFFFFF, 3, 0xFFFFFFFF, "nzCV", 1 + 2 + 1},
        {"smlals to zero", 0xE0F30291, 1, 0xFFFFFFFF, 1, 0, 0, 0, 3, 0, "nZCV", 1 + 2 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCpu cpu;
        cpu.s.r[0] = c.r0, cpu.s.r[1] = c.r1, cpu.s.r[2] = c.r2, cpu.s.r[3] = c.r3;
        cpu.s.cpsr.c = 1, cpu.s.cpsr.v = 1;
        EXPECT_EQ(cpu.arm(c.word), kStepContinue);
        EXPECT_EQ(cpu.s.r[c.lo_reg], c.lo);
        EXPECT_EQ(cpu.s.r[c.hi_reg], c.hi);
        EXPECT_EQ(flags_of(cpu.s.cpsr), c.flags);
        EXPECT_EQ(cpu.cycles, c.cycles);
    }
}

TEST(InterpreterMultiply, LongMultiplyWithOneRegisterForBothHalvesKeepsTheHighWord) {
    TestCpu cpu;
    cpu.s.r[0] = 0x10000;
    cpu.s.r[1] = 0x30000;
    cpu.arm(0xE0822190);  // UMULL r2, r2, r0, r1
    EXPECT_EQ(cpu.s.r[2], 3u);
}

TEST(InterpreterMultiply, ThumbMulTimesTheDestinationOperand) {
    TestCpu cpu(kModeSystem, true);
    cpu.s.r[0] = 0x12345678;  // destination and multiplier operand: 4 cycles
    cpu.s.r[1] = 2;
    EXPECT_EQ(cpu.thumb(0x4348), kStepContinue);  // MULS r0, r1
    EXPECT_EQ(cpu.s.r[0], 0x2468ACF0u);
    EXPECT_EQ(cpu.cycles, 1u + 4u);
}

// ---------------------------------------------------------------- branches

TEST(InterpreterBranch, BranchAndLinkAndExchange) {
    {
        TestCpu cpu;
        EXPECT_EQ(cpu.arm(0xEB000010), kStepBranched);  // BL .+0x48
        EXPECT_EQ(cpu.s.r[15], kRom + 0x48);
        EXPECT_EQ(cpu.s.r[14], kRom + 4);
    }
    {
        TestCpu cpu;
        cpu.s.r[0] = 0x03000101;
        EXPECT_EQ(cpu.arm(0xE12FFF10), kStepBranched);  // BX r0
        EXPECT_EQ(cpu.s.r[15], 0x03000100u);
        EXPECT_EQ(cpu.s.cpsr.t, 1u);
        EXPECT_EQ(cpu.s.thumb, 1);
        cpu.s.r[14] = 0x08000010;
        EXPECT_EQ(cpu.thumb(0x4770), kStepBranched);  // BX lr
        EXPECT_EQ(cpu.s.r[15], 0x08000010u);
        EXPECT_EQ(cpu.s.cpsr.t, 0u);
        EXPECT_EQ(cpu.s.thumb, 0);
    }
    {
        TestCpu cpu(kModeSystem, true, 0x08000102);
        EXPECT_EQ(cpu.thumb(0x4778), kStepBranched);  // BX pc: pc + 4, to ARM
        EXPECT_EQ(cpu.s.r[15], 0x08000104u) << "ARM state runs the word with bits 1-0 cleared";
        EXPECT_EQ(cpu.s.cpsr.t, 0u);
    }
    {
        TestCpu cpu;
        cpu.s.cpsr.z = 0;
        EXPECT_EQ(cpu.arm(0x0A000010), kStepContinue);  // BEQ not taken
        EXPECT_EQ(cpu.s.r[15], kRom + 4);
    }
}

TEST(InterpreterBranch, ThumbBlHalves) {
    TestCpu cpu(kModeSystem, true, 0x08000100);
    EXPECT_EQ(cpu.thumb(0xF000), kStepContinue);  // bl.hi, high offset 0
    EXPECT_EQ(cpu.s.r[14], 0x08000104u);
    EXPECT_EQ(cpu.s.r[15], 0x08000102u);
    EXPECT_EQ(cpu.thumb(0xF923), kStepBranched);  // bl.lo, low offset 0x123
    EXPECT_EQ(cpu.s.r[15], 0x0800034Au);
    EXPECT_EQ(cpu.s.r[14], 0x08000105u);

    TestCpu back(kModeSystem, true, 0x08001000);
    back.thumb(0xF7FF);  // bl.hi -4096
    back.thumb(0xFFFE);  // bl.lo 0xFFC
    EXPECT_EQ(back.s.r[15], 0x08001000u + 4 - 4096 + 0xFFC);
    EXPECT_EQ(back.s.r[14], 0x08001005u);
}

// ---------------------------------------------------------------- status registers

TEST(InterpreterPsr, MrsReadsCpsrAndTheBankedSpsr) {
    TestCpu cpu(kModeIrq);
    cpu.s.cpsr.n = 1, cpu.s.cpsr.i = 1;
    cpu.s.spsr[0] = 0x11111111;
    cpu.s.spsr[2] = 0xA000001F;
    cpu.arm(0xE10F0000);  // MRS r0, CPSR
    EXPECT_EQ(cpu.s.r[0], kPsrN | kPsrI | kModeIrq);
    cpu.arm(0xE14F1000);  // MRS r1, SPSR
    EXPECT_EQ(cpu.s.r[1], 0xA000001Fu);
    for (u32 mode : {kModeUser, kModeSystem}) {
        TestCpu u(mode);
        u.s.spsr[0] = 0x11111111;
        u.arm(0xE14F1000);
        EXPECT_EQ(u.s.r[1], 0x11111111u) << "slot 0 in mode " << std::hex << mode;
    }
}

TEST(InterpreterPsr, MsrFieldsUserMaskAndSpsr) {
    {
        TestCpu cpu(kModeSupervisor);
        cpu.s.r[0] = 0xF00000D3;
        cpu.arm(0xE128F000);  // MSR CPSR_f, r0
        EXPECT_EQ(psr_word(cpu.s.cpsr), 0xF0000000u | kModeSupervisor);
        cpu.arm(0xE321F0DF);  // MSR CPSR_c, #0xDF: System, I and F set
        EXPECT_EQ(psr_word(cpu.s.cpsr), 0xF00000DFu);
    }
    {
        TestCpu cpu(kModeUser);
        cpu.s.r[0] = 0x600000D3;
        cpu.arm(0xE129F000);  // MSR CPSR_fc, r0: User mode may change the flags only
        EXPECT_EQ(psr_word(cpu.s.cpsr), 0x60000000u | kModeUser);
    }
    {
        TestCpu cpu(kModeSupervisor);
        cpu.s.r[0] = 0x00000030;
        cpu.arm(0xE121F000);  // MSR CPSR_c, r0 with T set: the copy follows
        EXPECT_EQ(cpu.s.cpsr.t, 1u);
        EXPECT_EQ(cpu.s.thumb, 1);
    }
    {
        TestCpu cpu(kModeIrq);
        cpu.s.spsr[2] = 0x12345678;
        cpu.s.r[2] = 0xAABBCCDD;
        cpu.arm(0xE164F002);  // MSR SPSR_s, r2
        EXPECT_EQ(cpu.s.spsr[2], 0x12BB5678u);
        cpu.arm(0xE36AF4FF);  // MSR SPSR_fx, #0xFF000000
        EXPECT_EQ(cpu.s.spsr[2], 0xFFBB0078u);
    }
}

TEST(InterpreterPsr, MsrModeSwitchBanksRegisters) {
    TestCpu cpu(kModeSupervisor);
    for (int i = 0; i < 15; ++i) cpu.s.r[i] = 0x100 + i;
    for (int i = 0; i < 5; ++i) cpu.s.fiq_r8_12[i] = 0xF08 + i;
    cpu.s.bank_r13[1] = 0xF13, cpu.s.bank_r14[1] = 0xF14;
    cpu.s.r[0] = 0xD1;  // FIQ, I and F set
    cpu.arm(0xE121F000);  // MSR CPSR_c, r0
    EXPECT_EQ(cpu.s.cpsr.mode, kModeFiq);
    for (int i = 8; i < 13; ++i) {
        EXPECT_EQ(cpu.s.r[i], 0xF00u + i);
        EXPECT_EQ(cpu.s.usr_r8_12[i - 8], 0x100u + i);
    }
    EXPECT_EQ(cpu.s.r[13], 0xF13u);
    EXPECT_EQ(cpu.s.r[14], 0xF14u);
    EXPECT_EQ(cpu.s.bank_r13[3], 0x10Du);
    EXPECT_EQ(cpu.s.bank_r14[3], 0x10Eu);

    cpu.s.r[0] = 0x13;  // back to Supervisor
    cpu.arm(0xE121F000);
    for (int i = 8; i < 15; ++i) EXPECT_EQ(cpu.s.r[i], 0x100u + i);
    EXPECT_EQ(cpu.s.fiq_r8_12[0], 0xF08u);
    EXPECT_EQ(cpu.s.bank_r13[1], 0xF13u);

    // User mode cannot leave User mode; from System to User nothing is banked.
    TestCpu user(kModeUser);
    user.s.r[0] = 0x1F;
    user.arm(0xE121F000);
    EXPECT_EQ(user.s.cpsr.mode, kModeUser);
    TestCpu sys(kModeSystem);
    sys.s.r[13] = 0x55;
    sys.s.bank_r13[0] = 0x66;
    sys.s.r[0] = 0x10;
    sys.arm(0xE121F000);
    EXPECT_EQ(sys.s.cpsr.mode, kModeUser);
    EXPECT_EQ(sys.s.r[13], 0x55u);
    EXPECT_EQ(sys.s.bank_r13[0], 0x66u);
}

// ---------------------------------------------------------------- exceptions

TEST(InterpreterExceptions, EnterIrqAndSwi) {
    TestCpu cpu(kModeSystem, true, 0x08000124);
    cpu.s.cpsr.c = 1, cpu.s.cpsr.f = 1;
    cpu.s.r[13] = 0x03007F00, cpu.s.r[14] = 0x08000001;
    cpu.s.bank_r13[2] = 0x03007FA0;
    Interpreter::enter_irq(cpu.s, 0x08000124);
    EXPECT_EQ(cpu.s.spsr[2], kPsrC | kPsrF | kPsrT | kModeSystem);
    EXPECT_EQ(cpu.s.bank_r13[0], 0x03007F00u);
    EXPECT_EQ(cpu.s.bank_r14[0], 0x08000001u);
    EXPECT_EQ(cpu.s.r[13], 0x03007FA0u);
    EXPECT_EQ(cpu.s.r[14], 0x08000128u);
    EXPECT_EQ(cpu.s.r[15], 0x18u);
    EXPECT_EQ(psr_word(cpu.s.cpsr), kPsrC | kPsrI | kPsrF | kModeIrq);
    EXPECT_EQ(cpu.s.thumb, 0);

    // SUBS pc, lr, #4 returns to the interrupted Thumb instruction.
    EXPECT_EQ(cpu.arm(0xE25EF004), kStepExceptionReturn);
    EXPECT_EQ(cpu.s.r[15], 0x08000124u);
    EXPECT_EQ(psr_word(cpu.s.cpsr), kPsrC | kPsrF | kPsrT | kModeSystem);
    EXPECT_EQ(cpu.s.thumb, 1);
    EXPECT_EQ(cpu.s.r[13], 0x03007F00u);
    EXPECT_EQ(cpu.s.r[14], 0x08000001u);

    TestCpu swi(kModeUser);
    swi.s.bank_r13[3] = 0x03007FE0;
    Interpreter::enter_swi(swi.s, 0x08000204, false);
    EXPECT_EQ(swi.s.spsr[3], kModeUser);
    EXPECT_EQ(swi.s.r[14], 0x08000204u);
    EXPECT_EQ(swi.s.r[13], 0x03007FE0u);
    EXPECT_EQ(swi.s.r[15], 0x08u);
    EXPECT_EQ(psr_word(swi.s.cpsr), kPsrI | kModeSupervisor);
}

TEST(InterpreterExceptions, IrqFromFiqSwapsTheHighRegisters) {
    TestCpu cpu(kModeFiq);
    for (int i = 8; i < 13; ++i) cpu.s.r[i] = 0xF00 + i, cpu.s.usr_r8_12[i - 8] = 0x100 + i;
    Interpreter::enter_irq(cpu.s, 0);
    for (int i = 8; i < 13; ++i) {
        EXPECT_EQ(cpu.s.r[i], 0x100u + i);
        EXPECT_EQ(cpu.s.fiq_r8_12[i - 8], 0xF00u + i);
    }
    // Returning to FIQ brings them back.
    cpu.s.r[14] = 0x08000004;
    EXPECT_EQ(cpu.arm(0xE1B0F00E), kStepExceptionReturn);
    EXPECT_EQ(cpu.s.cpsr.mode, kModeFiq);
    for (int i = 8; i < 13; ++i) EXPECT_EQ(cpu.s.r[i], 0xF00u + i);
}

// ---------------------------------------------------------------- cycles

class InterpreterCycles : public ::testing::Test {
protected:
    InterpreterCycles() {
        cpu.bus.regions[8].code_n = 4;  // cartridge fetches
        cpu.bus.regions[8].code_s = 2;
        cpu.bus.regions[3].code_n = 1;  // IWRAM fetches (a branch target)
        cpu.bus.regions[3].code_s = 0;
        cpu.bus.regions[2].data_n = 2;  // EWRAM data
        cpu.bus.regions[2].data_wide_extra = 3;
        cpu.bus.prefetch_delta = -2;
    }
    TestCpu cpu;
};

TEST_F(InterpreterCycles, FormulaPerInstructionKind) {
    cpu.s.r[0] = 0x03000000;
    cpu.s.r[1] = 0x02000000;
    cpu.s.r[2] = 0x100;

    cpu.arm(0xE0810002);  // ADD r0, r1, r2: 1 + sequential fetch
    EXPECT_EQ(cpu.cycles, 1u + 2u);
    cpu.arm(0xE0810312);  // ADD r0, r1, r2, LSL r3: + 1
    EXPECT_EQ(cpu.cycles, 1u + 1u + 2u);

    cpu.s.r[15] = kRom;
    cpu.arm(0xEA00003E);  // B: 3 + sequential fetch + refill at the target
    EXPECT_EQ(cpu.cycles, 3u + 2u + 4u + 2u);

    cpu.s.r[15] = kRom;
    cpu.s.r[0] = 0x03000000;
    cpu.arm(0xE1A0F000);  // MOV pc, r0: 1 + 2 + fetch + refill in IWRAM
    EXPECT_EQ(cpu.cycles, 1u + 2u + 2u + 1u + 0u);

    cpu.s.r[15] = kRom;
    cpu.bus.clear_log();
    cpu.arm(0xE0000291);  // MUL r0, r1, r2: rs = 0x100 -> 2; prefetch 2 - 2; sequential fetch
    EXPECT_EQ(cpu.cycles, 1u + 0u + 2u);
    ASSERT_EQ(cpu.bus.prefetch_calls.size(), 1u);
    EXPECT_EQ(cpu.bus.prefetch_calls[0], (test::PrefetchCall{2, kRom, false}));

    cpu.s.r[15] = kRom;
    cpu.s.r[1] = 0x02000000;
    cpu.bus.clear_log();
    cpu.arm(0xE5910000);  // LDR r0, [r1]: 2 + (1 + 2 + 3) + stall(7) - 7 + sequential fetch
    EXPECT_EQ(cpu.cycles, 2u + 6u - 2u + 2u);
    ASSERT_EQ(cpu.bus.prefetch_calls.size(), 1u);
    EXPECT_EQ(cpu.bus.prefetch_calls[0], (test::PrefetchCall{7, kRom, false}));

    cpu.s.r[15] = kRom;
    cpu.s.r[1] = 0x08001000;
    cpu.bus.clear_log();
    cpu.arm(0xE1C100B0);  // STRH r0, [r1] to the cartridge: no prefetch question; non-sequential fetch
    EXPECT_EQ(cpu.cycles, 1u + 1u + 4u);
    EXPECT_TRUE(cpu.bus.prefetch_calls.empty());
}

TEST_F(InterpreterCycles, SkippedSwiUndefinedAndUnimplemented) {
    cpu.s.cpsr.z = 0;
    cpu.arm(0x0A000010);  // BEQ, not taken: 1 + sequential fetch
    EXPECT_EQ(cpu.cycles, 1u + 2u);
    cpu.arm(0x0C000000);  // undefined, condition EQ fails: skipped the same way
    EXPECT_EQ(cpu.cycles, 1u + 2u);
    cpu.arm(0xEF000001);  // SWI: 3 + sequential fetch
    EXPECT_EQ(cpu.cycles, 3u + 2u);
    cpu.arm(0xEC000000);  // undefined
    EXPECT_EQ(cpu.cycles, 1u);
}

TEST_F(InterpreterCycles, NullCycleCountAsksNoTimingQuestions) {
    cpu.s.r[1] = 0x02000000;
    const Instr in = ArmDecoder::decode(0xE5910000, kRom);  // LDR r0, [r1]
    EXPECT_EQ(Interpreter::step(cpu.s, cpu.bus, in, nullptr), kStepContinue);
    EXPECT_TRUE(cpu.bus.prefetch_calls.empty());
    EXPECT_EQ(cpu.bus.log.size(), 1u);
}

}  // namespace
}  // namespace armv4t
