// The interpreter on a register file with a plain PSR word (registers `R`,
// as the runtime's) against the same instruction on its own CPUState: random
// ARM words and Thumb halfwords, from random registers, flags and modes, give
// the same registers, PSRs, banks, status, cycles and bus accesses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/interpreter_step.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/src/armv4t/cpu/interp_test_bus.h"
#include "tests/src/armv4t/cpu/word_register_file.h"

namespace armv4t {
namespace {

using test::TestBus;

using test::WordRegisterFile;  // the runtime's layout: a PSR word instead of the record

constexpr u32 kModes[] = {kModeUser, kModeFiq, kModeIrq, kModeSupervisor, kModeAbort, kModeUndefined, kModeSystem};
constexpr u32 kDataBase = 0x03000000;  // where registers that look like addresses point

// Two copies of one starting state. The record keeps its PSR as cpsr plus a separate thumb field,
// while the word file keeps a single PSR word in which T is bit 5.
struct Start {
    CPUState record;
    WordRegisterFile word;
};

// A random machine state: half of the registers address a filled data area,
// the rest are arbitrary; the SPSRs may hold any bits.
Start random_start(std::mt19937& rng, bool thumb, u32 pc) {
    // Value-initialised, so a field that is not drawn below starts at zero instead of holding an
    // indeterminate value.
    Start st{};
    CPUState& s = st.record;
    // An address-like register lands anywhere from kDataBase to kDataBase + 0xFF, at any
    // alignment, so unaligned loads and stores are met as well. r15 is left out of the loop
    // because it has to hold the pc the instruction was decoded at.
    for (u32 i = 0; i < 15; ++i) s.r[i] = (rng() & 1) ? kDataBase + (rng() & 0xFC) + (rng() & 3) : rng();
    s.r[15] = pc;
    for (u32 i = 0; i < 6; ++i) {
        s.bank_r13[i] = kDataBase + (rng() & 0xFC);
        s.bank_r14[i] = rng();
        s.spsr[i] = rng();
    }
    for (u32 i = 0; i < 5; ++i) {
        s.usr_r8_12[i] = rng();
        s.fiq_r8_12[i] = rng();
    }
    const u32 psr = (rng() & 0xF00000C0u) | kModes[rng() % std::size(kModes)] | (thumb ? kPsrT : 0);
    s.cpsr = cpsr_from_word(psr);
    // The record holds the instruction set outside cpsr, so it must be set to agree with the T bit
    // just drawn; difference() compares this field with bit 5 of the word.
    s.thumb = thumb ? 1 : 0;

    // The word file is copied from the record and draws nothing new, since the comparison means
    // something only if both start equal. The PSR is assigned from psr directly, not converted
    // back from the record, so a bit lost in cpsr_from_word would show up as a difference.
    WordRegisterFile& w = st.word;
    // These copies take the size of the destination, so the arrays on both sides must keep the
    // same element type and order.
    std::memcpy(w.R, s.r, sizeof w.R);
    w.cpsr = psr;
    std::memcpy(w.bank_r13, s.bank_r13, sizeof w.bank_r13);
    std::memcpy(w.bank_r14, s.bank_r14, sizeof w.bank_r14);
    std::memcpy(w.spsr, s.spsr, sizeof w.spsr);
    std::memcpy(w.usr_r8_12, s.usr_r8_12, sizeof w.usr_r8_12);
    std::memcpy(w.fiq_r8_12, s.fiq_r8_12, sizeof w.fiq_r8_12);
    return st;
}

// Writes 64 random words from kDataBase up to kDataBase + 0xFF, the range random_start points its
// address-like registers into. Regions 3 and 8 match the top bytes of the data and instruction
// addresses; their figures differ, so charging an access to the wrong one can change the cycle
// count.
void fill(TestBus& bus, std::mt19937& rng) {
    for (u32 a = kDataBase; a < kDataBase + 0x100; a += 4) bus.poke32(a, rng());
    bus.regions[3] = {1, 0, 0, 0, 0};
    bus.regions[8] = {3, 1, 1, 3, 1};
    bus.prefetch_delta = -1;
}

// Returns an empty string when the two states agree. Otherwise it lists each field that differs,
// record value first and in decimal, so one failing run shows the whole damage instead of the
// first mismatch.
std::string difference(const CPUState& a, const WordRegisterFile& b) {
    std::string out;
    const auto check = [&](const char* what, u32 i, u32 x, u32 y) {
        if (x != y) out += std::string(what) + "[" + std::to_string(i) + "] " + std::to_string(x) + " vs " +
                           std::to_string(y) + "; ";
    };
    for (u32 i = 0; i < 16; ++i) check("r", i, a.r[i], b.R[i]);
    check("cpsr", 0, psr_word(a.cpsr), b.cpsr);
    // Checked apart from cpsr because the record's thumb field can drift from its PSR: a step that
    // switches instruction set has to update both.
    check("thumb", 0, a.thumb, (b.cpsr >> 5) & 1);
    for (u32 i = 0; i < 6; ++i) {
        check("bank_r13", i, a.bank_r13[i], b.bank_r13[i]);
        check("bank_r14", i, a.bank_r14[i], b.bank_r14[i]);
        check("spsr", i, a.spsr[i], b.spsr[i]);
    }
    for (u32 i = 0; i < 5; ++i) {
        check("usr_r8_12", i, a.usr_r8_12[i], b.usr_r8_12[i]);
        check("fiq_r8_12", i, a.fiq_r8_12[i], b.fiq_r8_12[i]);
    }
    return out;
}

// One parameter of the suite. The fixed seed makes a sweep repeatable, so a failing encoding comes
// up again at the same iteration.
struct SweepCase {
    const char* name;
    bool thumb;
    u32 count;
    u32 seed;
};

class InterpreterRegisterFile : public ::testing::TestWithParam<SweepCase> {};

TEST_P(InterpreterRegisterFile, AWordPsrGivesWhatTheRecordGives) {
    const SweepCase& c = GetParam();
    std::mt19937 rng(c.seed);
    u32 checked = 0;
    for (u32 n = 0; n < c.count; ++n) {
        const u32 pc = 0x08000100;
        // The encoding, the state and the memory come from one generator in this order. An extra
        // draw anywhere shifts each later case of the sweep.
        const u32 raw = c.thumb ? rng() & 0xFFFF : rng();
        const Instr in = c.thumb ? ThumbDecoder::decode(static_cast<u16>(raw), pc) : ArmDecoder::decode(raw, pc);
        Start st = random_start(rng, c.thumb, pc);
        TestBus record_bus;
        fill(record_bus, rng);
        // Copied after filling and before either step runs, so both steps see the same memory and
        // neither sees the other's stores.
        TestBus word_bus = record_bus;

        unsigned record_cycles = 0, word_cycles = 0;
        // Without template arguments the step works on the CPUState record; the next call names
        // WordRegisterFile and Bus to get the other instantiation of the same code.
        const int record_status = Interpreter::step(st.record, record_bus, in, &record_cycles);
        const int word_status = Interpreter::step<WordRegisterFile, Bus>(st.word, word_bus, in, &word_cycles);

        SCOPED_TRACE(testing::Message() << "raw 0x" << std::hex << raw);
        ASSERT_EQ(word_status, record_status);
        ASSERT_EQ(word_cycles, record_cycles);
        ASSERT_EQ(difference(st.record, st.word), "");
        ASSERT_EQ(word_bus.log, record_bus.log);
        ASSERT_EQ(word_bus.prefetch_calls, record_bus.prefetch_calls);
        // Encodings that end as undefined or unimplemented are still compared above, but they do
        // not count as executed.
        if (record_status != kStepUndefined && record_status != kStepUnimplemented) ++checked;
    }
    // Guards against an empty success: if decoding turned most words into undefined instructions,
    // both sides would agree without doing any work. With 6000 cases, at least 3001 must execute.
    EXPECT_GT(checked, c.count / 2) << "most encodings execute";
}

// The name field becomes the suffix of the test name, so it has to be unique and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Sweeps, InterpreterRegisterFile,
                         ::testing::Values(SweepCase{"Arm", false, 6000, 0xA5A5F00D},
                                           SweepCase{"Thumb", true, 6000, 0x7B7B1234}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace armv4t
