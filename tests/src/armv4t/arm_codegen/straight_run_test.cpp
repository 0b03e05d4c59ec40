// Straight runs: which instructions a run may hold, what the quick copy
// refuses, and that a translated body with runs carries every label its
// jumps name and no label nothing jumps to (generated units build with
// warnings as errors). What a run does at run time is checked against the
// interpreter, with runs on and off, by the translated images' suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/armv4t/arm_codegen/arm_codegen.h"
#include "src/armv4t/arm_codegen/function_body.h"
#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/cpu/thumb_decoder.h"
#include "tests/src/armv4t/arm_codegen/straight_run_cases.h"

namespace {

using armv4t::ArmCodegen;
using armv4t::ArmDecoder;

constexpr u32 kRom = 0x08000000u;

TEST(StraightRun, AdmitsRegisterWorkTransfersAndLiteralLoadsOnly) {
    struct Case {
        const char* what;
        u32 word;
        u32 pc;
        bool admitted;
    };
    const Case cases[] = {
        {"add r0, r1, r2", 0xE0810002u, kRom, true},
        {"cmp r1, #0x100", 0xE3510C01u, kRom, true},
        {"mla r0, r7, r3, r0", 0xE0200397u, kRom, true},
        {"movne r3, r3, lsl #2 (conditional)", 0x11A03103u, kRom, true},
        {"ldr r3, [r3]", 0xE5933000u, kRom, true},
        {"str r0, [r4], #4", 0xE4840004u, kRom, true},
        {"strh r3, [r9]", 0xE1C930B0u, kRom, true},
        {"add pc, r0, #4 (writes r15)", 0xE280F004u, kRom, false},
        {"ldr r0, [pc, #8] (literal pool)", 0xE59F0008u, kRom, true},
        {"str r0, [pc, #8] (stores by the pc)", 0xE58F0008u, kRom, false},
        {"ldr pc, [r1] (loads r15)", 0xE591F000u, kRom, false},
        {"str pc, [r1] (stores r15)", 0xE581F000u, kRom, false},
        {"ldmia r0, {r1, r2}", 0xE8900006u, kRom, false},
        {"b", 0xEAFFFFFEu, kRom, false},
        {"swi 5", 0xEF000005u, kRom, false},
        {"msr cpsr_c, r0", 0xE121F000u, kRom, false},
        {"mrs r0, cpsr", 0xE10F0000u, kRom, false},
        {"add r0, r1, r2 in the BIOS", 0xE0810002u, 0x100u, false},
        {"add r0, r1, r2, cond NV", 0xF0810002u, kRom, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ArmCodegen::supports_straight_run(ArmDecoder::decode(c.word, c.pc)), c.admitted) << c.what;
    }
}

TEST(StraightRun, QuickCopyRefusesWhatItCannotHold) {
    armv4t::CodegenCtx ctx;
    ctx.range_start = kRom;
    ctx.range_end = kRom + 0x100;
    const std::vector<armv4t::Instr> with_branch = {ArmDecoder::decode(0xE0810002u, kRom),
                                                    ArmDecoder::decode(0xEAFFFFFEu, kRom + 4)};
    EXPECT_THROW(ArmCodegen::emit_straight_run(with_branch, ctx, "X"), std::invalid_argument);
    const std::vector<armv4t::Instr> plain = {ArmDecoder::decode(0xE0810002u, kRom),
                                              ArmDecoder::decode(0xE0810002u, kRom + 4)};
    EXPECT_NO_THROW(ArmCodegen::emit_straight_run(plain, ctx, "X"));
    armv4t::CodegenCtx template_ctx = ctx;
    template_ctx.pc_base = "_ram_base";
    EXPECT_THROW(ArmCodegen::emit_straight_run(plain, template_ctx, "X"), std::invalid_argument);
    EXPECT_THROW(ArmCodegen::emit_straight_run({}, ctx, "X"), std::invalid_argument);
}

// The shifter's carry-out is worked out only where the flags take it.
TEST(StraightRun, ShifterCarryStaysWhereTheFlagsReadIt) {
    struct Case {
        const char* what;
        u32 word;
        bool carry;
    };
    const Case cases[] = {
        {"add r14, r14, r0, lsr r5", 0xE08EE530u, false},
        {"adds r14, r14, r0, lsr r5 (the carry of the addition)", 0xE09EE530u, false},
        {"movs r0, r1, lsr r2 (the carry of the shift)", 0xE1B00231u, true},
        {"ands r0, r1, r2, lsl #3 (the carry of the shift)", 0xE0110182u, true},
    };
    armv4t::CodegenCtx ctx;
    ctx.range_start = kRom;
    ctx.range_end = kRom + 0x100;
    for (const Case& c : cases) {
        const std::vector<armv4t::Instr> run = {ArmDecoder::decode(c.word, kRom),
                                                ArmDecoder::decode(0xE2811001u, kRom + 4)};
        const std::string text = ArmCodegen::emit_straight_run(run, ctx, "X");
        EXPECT_EQ(text.find("_co_08000000") != std::string::npos, c.carry) << c.what;
    }
}

// Inside a group's quick copy a flag write is left out only when later
// instructions of the copy write all its flags again before anything reads
// them and before any way out; the framed copy keeps every write.
TEST(StraightRun, QuickCopyDropsOnlyFlagWritesNothingSees) {
    struct Case {
        const char* what;
        bool thumb;
        std::vector<u32> words;
        std::vector<bool> writes;  // the quick copy of each instruction writes the flags
    };
    const Case cases[] = {
        {"adds; adds: the group's end reads the last", true, {0x3001u, 0x3101u}, {false, true}},
        {"adds; adcs r1, r2; adds: the carry-in reads C", true, {0x3001u, 0x4151u, 0x3301u}, {true, false, true}},
        {"adds; lsls r1, r2, #0; adds: a shift by zero keeps C", true, {0x3001u, 0x0011u, 0x3301u},
         {true, false, true}},
        {"adds; movs r0, #1; adds: a move keeps C", true, {0x3101u, 0x2001u, 0x3301u}, {true, false, true}},
        {"lsls r1, r2, #3; adds: all of NZC written again", true, {0x00D1u, 0x3001u}, {false, true}},
        {"adds; ldr r1, [r2]; adds: a transfer's way out", true, {0x3001u, 0x6811u, 0x3301u}, {true, false, true}},
        {"adds; muls r1, r2; adds: NZ by the multiply, CV by the last", true, {0x3001u, 0x4351u, 0x3301u},
         {false, false, true}},
        {"adds; muls r1, r2: the multiply leaves C and V", true, {0x3001u, 0x4351u}, {true, true}},
        {"cmp r0, #4; adds: a compare nothing reads", true, {0x2804u, 0x3101u}, {false, true}},
        {"adds; movs r1, r2, rrx; adds: the rotate reads C", false, {0xE2900001u, 0xE1B01062u, 0xE2933001u},
         {true, false, true}},
        {"adds; movs r0, r1, lsl r2; adds: a shift by zero in a register keeps C", false,
         {0xE2900001u, 0xE1B00211u, 0xE2933001u}, {true, false, true}},
        {"adds; add r1, r1, #1; adds: an operation without S neither reads nor writes", false,
         {0xE2900001u, 0xE2811001u, 0xE2933001u}, {false, false, true}},
    };
    armv4t::CodegenCtx ctx;
    ctx.range_start = kRom;
    ctx.range_end = kRom + 0x100;
    for (const Case& c : cases) {
        std::vector<armv4t::Instr> run;
        const u32 step = c.thumb ? 2u : 4u;
        for (size_t k = 0; k < c.words.size(); ++k) {
            const u32 pc = kRom + static_cast<u32>(k) * step;
            run.push_back(c.thumb ? armv4t::ThumbDecoder::decode(static_cast<u16>(c.words[k]), pc)
                                  : ArmDecoder::decode(c.words[k], pc));
        }
        const std::string text = ArmCodegen::emit_straight_run(run, ctx, "X");
        const size_t quick = text.find("if (_left_08000000 > _sr_g0) {\n");
        const size_t framed = text.find("} else {\n        /* ", quick);
        ASSERT_NE(quick, std::string::npos) << c.what << "\n" << text;
        ASSERT_NE(framed, std::string::npos) << c.what << "\n" << text;
        for (size_t k = 0; k < run.size(); ++k) {
            char head[32];
            std::snprintf(head, sizeof head, "/* 0x%08Xu */", run[k].pc);
            const size_t from = text.find(head, quick);
            const size_t to = k + 1 < run.size() ? text.find("/* ", from + 1) : framed;
            ASSERT_LT(from, framed) << c.what;
            const std::string one = text.substr(from, to - from);
            EXPECT_EQ(one.find("cpsr_set_") != std::string::npos, c.writes[k]) << c.what << ": instruction " << k
                                                                                << "\n" << one;
            // The framed copy writes every flag the instruction sets.
            const size_t again = text.find(head, framed);
            ASSERT_NE(again, std::string::npos) << c.what;
            const size_t again_end = text.find("/* ", again + 1);
            const std::string slow = text.substr(again, again_end - again);
            EXPECT_EQ(slow.find("cpsr_set_") != std::string::npos, run[k].set_flags) << c.what << ": framed " << k;
        }
    }
}

// The labels a body defines and the ones its jumps name.
struct Labels {
    std::map<std::string, int> defined;
    std::set<std::string> named;
};

bool is_label_name(const std::string& name) {
    if (name.size() < 10 || name[name.size() - 9] != '_') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool ok = i + 8 < name.size() ? ((c >= 'A' && c <= 'Z') || c == '_')
                                            : ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
        if (!ok) return false;
    }
    return true;
}

Labels labels_of(const std::string& body) {
    Labels out;
    size_t at = 0;
    while (at < body.size()) {
        const size_t eol = body.find('\n', at);
        const std::string line = body.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        at = eol == std::string::npos ? body.size() : eol + 1;
        const size_t colon = line.find(':');
        if (colon != std::string::npos && is_label_name(line.substr(0, colon))) ++out.defined[line.substr(0, colon)];
        for (size_t g = line.find("goto "); g != std::string::npos; g = line.find("goto ", g + 5)) {
            const size_t end = line.find(';', g);
            if (end != std::string::npos) out.named.insert(line.substr(g + 5, end - g - 5));
        }
    }
    return out;
}

std::vector<u8> little_endian(const std::vector<u32>& words) {
    std::vector<u8> bytes;
    for (const u32 w : words) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(w >> (8 * i)));
    }
    return bytes;
}

TEST(StraightRun, BodiesCarryEveryLabelTheirRunsNameAndNoOther) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        bool loops;     // the run closes on its own head
        size_t settles;  // the settles written out: one per run, its loop's too
        std::vector<u32> heads = {};  // offsets where a run must begin
    };
    const Case cases[] = {
        {"a loop of arithmetic, a load and a store closed by bne",
         {0xE2811001u, 0xE5903000u, 0xE0833001u, 0xE5803000u, 0xE3510010u, 0x1AFFFFF9u, 0xE12FFF1Eu},
         true,
         1},
        // Long enough that a group past its test tries its halves.
        {"a loop of twelve operations, a load and a store closed by bne",
         {0xE2811001u, 0xE2822001u, 0xE2833001u, 0xE0200001u, 0xE0211002u, 0xE0222003u, 0xE5903000u, 0xE2844001u,
          0xE2855001u, 0xE0866005u, 0xE0877006u, 0xE0288007u, 0xE5803000u, 0xE3510010u, 0x1AFFFFF0u, 0xE12FFF1Eu},
         true,
         1},
        {"a run that ends the range",
         {0xE12FFF1Eu, 0xE2811001u, 0xE2822001u, 0xE5803000u},
         false,
         1},
        {"a literal load inside a run",
         {0xE2811001u, 0xE2822001u, 0xE59F0004u, 0xE2833001u, 0xE2844001u, 0xE12FFF1Eu},
         false,
         1},
        {"runs on both sides of a store by the pc",
         {0xE2811001u, 0xE2822001u, 0xE58F0004u, 0xE2833001u, 0xE2844001u, 0xE12FFF1Eu},
         false,
         2},
        // bls skips two instructions: control that arrives at its target
        // runs in a quick copy of its own, not in the framed text of a run
        // begun before it.
        {"a run at a forward branch's target",
         {0xE2811001u, 0xE3510010u, 0x9A000001u, 0xE2677000u, 0xE2866001u, 0xE2822001u, 0xE2833001u, 0xE12FFF1Eu},
         false,
         3,
         {0x14}},
    };
    for (const Case& c : cases) {
        const std::vector<u8> image = little_endian(c.words);
        korvane::Function fn;
        fn.start = fn.source_start = kRom;
        fn.end = kRom + static_cast<u32>(image.size());
        fn.mode = korvane::CpuMode::Arm;
        const std::unordered_map<u64, std::string> names;
        const std::string body = korvane::emit_function_body_str(fn, image.data(), image.size(), kRom, names, nullptr,
                                                                 nullptr, false, false, true, true);
        const Labels labels = labels_of(body);
        for (const std::string& name : labels.named) {
            EXPECT_EQ(labels.defined.count(name), 1u) << c.what << ": no label " << name;
        }
        for (const auto& [name, count] : labels.defined) {
            EXPECT_EQ(count, 1) << c.what << ": " << name << " defined " << count << " times";
            if (name.rfind("SR_", 0) == 0) {
                EXPECT_EQ(labels.named.count(name), 1u) << c.what << ": unused " << name;
            }
        }
        EXPECT_NE(body.find("runtime_straight_run_open()"), std::string::npos) << c.what;
        EXPECT_EQ(body.find("SR_LOOP_") != std::string::npos, c.loops) << c.what;
        // The instructions of a run, and its loop's branch, share its settle,
        // so that a run's text grows by a budget test per instruction, not
        // by a settle each.
        size_t settles = 0;
        for (size_t at = body.find("runtime_straight_run_settle("); at != std::string::npos;
             at = body.find("runtime_straight_run_settle(", at + 1)) {
            ++settles;
        }
        EXPECT_EQ(settles, c.settles) << c.what;
        for (const u32 head : c.heads) {
            char budget[64];
            std::snprintf(budget, sizeof budget, "int64_t _budget_%08X = g_event_budget;", kRom + head);
            EXPECT_NE(body.find(budget), std::string::npos) << c.what << ": no run at +" << head;
        }
        // The quick copy's transfers go to work RAM in line, never to the bus.
        const size_t run = body.find("    if (runtime_straight_run_open()");
        const std::string quick = body.substr(run, body.find("\n    }\n", run) - run);
        EXPECT_EQ(quick.find("bus_read_u32("), std::string::npos) << c.what;
        // Without runs the body has none of it.
        const std::string framed = korvane::emit_function_body_str(fn, image.data(), image.size(), kRom, names,
                                                                   nullptr, nullptr, false, false, true, false);
        EXPECT_EQ(framed.find("runtime_straight_run"), std::string::npos) << c.what;
    }
}

// A load stays in the quick copy for the cartridge too, a store does not;
// with runs made lean for tcc as well.
TEST(StraightRun, QuickCopyReadsTheCartridgeInLineAndStoresThereLeave) {
    const std::vector<u32> words = {0xE4903004u,  // ldr r3, [r0], #4
                                    0xE1D060B2u,  // ldrh r6, [r0, #2]
                                    0xE0822003u,  // add r2, r2, r3
                                    0xE5812000u,  // str r2, [r1]
                                    0xE2544001u,  // subs r4, r4, #1
                                    0x1AFFFFF9u,  // bne the head
                                    0xE12FFF1Eu};
    const std::vector<u8> image = little_endian(words);
    korvane::Function fn;
    fn.start = fn.source_start = kRom;
    fn.end = kRom + static_cast<u32>(image.size());
    fn.mode = korvane::CpuMode::Arm;
    const std::unordered_map<u64, std::string> names;
    const std::string body = korvane::emit_function_body_str(fn, image.data(), image.size(), kRom, names, nullptr,
                                                             nullptr, false, false, true, true);
    const size_t run = body.find("    if (runtime_straight_run_open()");
    ASSERT_NE(run, std::string::npos) << body;
    const std::string quick = body.substr(run, body.find("\n    }\n", run) - run);
    EXPECT_NE(quick.find("if (runtime_run_in_rom(_ea_08000000, _sr.rom_regions, _sr.rom_length)) {"),
              std::string::npos);
    EXPECT_NE(quick.find("runtime_run_rom_load_u32(_sr.rom, _ea_08000000 & ~3u)"), std::string::npos);
    EXPECT_NE(quick.find("runtime_run_rom_load_u16(_sr.rom, _ea_08000004 & ~1u)"), std::string::npos);
    // The cartridge's access reads its row of the wait table, as the bus
    // charges a non-sequential access there.
    EXPECT_NE(quick.find("uint32_t _mr_08000000 = ((uint32_t)g_runtime_waits.n32[(_ea_08000000) >> 24] + 1u);"),
              std::string::npos);
    EXPECT_NE(quick.find("uint32_t _mr_08000004 = ((uint32_t)g_runtime_waits.n16[(_ea_08000004) >> 24] + 1u);"),
              std::string::npos);
    EXPECT_EQ(quick.find("runtime_run_in_rom(_ea_0800000C"), std::string::npos);
    EXPECT_EQ(quick.find("bus_read_u"), std::string::npos);
}

TEST(StraightRun, CartridgeLoadsRunLikeTheInterpreterUnderTcc) {
    kvtest::run_body_cases(korvane::HealBackend::tcc, kvtest::straight_run_cartridge_cases());
}

}  // namespace

// A run that ends where another begins goes on in that run's quick copy; a
// literal's load tests only the memory its address lies in (the other tests
// are constants, which the compiler drops); the transfers that leave share
// one block, which saves the registers and puts the run's cycles on the clock.
TEST(StraightRun, RunsGoOnInTheNextRunAndLeaveThroughOneBlock) {
    const std::vector<u32> words = {0xE2811001u,  // add r1, r1, #1: a run of two
                                    0xE2822001u,  // add r2, r2, #1
                                    0xE59F0008u,  // ldr r0, [pc, #8]: the loop's head, a literal at +0x18
                                    0xE5953000u,  // ldr r3, [r5]
                                    0xE2531001u,  // subs r1, r3, #1: no counter, an idle candidate
                                    0x1AFFFFFBu,  // bne the head
                                    0xE12FFF1Eu};
    const std::vector<u8> image = little_endian(words);
    korvane::Function fn;
    fn.start = fn.source_start = kRom;
    fn.end = kRom + static_cast<u32>(image.size());
    fn.mode = korvane::CpuMode::Arm;
    const std::unordered_map<u64, std::string> names;
    const std::string body = korvane::emit_function_body_str(fn, image.data(), image.size(), kRom, names, nullptr,
                                                             nullptr, false, false, true, true);
    EXPECT_NE(body.find("SR_END_08000000:;\n    if (runtime_straight_run_open()) {"), std::string::npos) << body;
    const size_t run = body.find("    if (runtime_straight_run_open()", body.find("SR_END_08000000:;"));
    const std::string quick = body.substr(run, body.find("\n    }\n", run) - run);
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = quick.find(what); at != std::string::npos; at = quick.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("if (runtime_run_load_in_ram(0x08000018u, 0u)) {"), count("uint32_t _v_08000008;")) << quick;
    EXPECT_GE(count("runtime_run_in_video(0x08000018u, 0u)"), 1u);
    EXPECT_GE(count("runtime_run_in_rom(_ea_08000008, _sr.rom_regions, _sr.rom_length)"), 1u);
    EXPECT_EQ(count("runtime_run_in_rom(0x08000018u"), 0u);
    EXPECT_GE(count("runtime_run_load_in_ram(_ea_0800000C, _sr.load_regions)"), 1u);
    // Both loads leave through the one block: its label once, the tick of a
    // way out there and at the run's end only.
    EXPECT_EQ(count("SR_LEAVE_08000008:;"), 1u);
    EXPECT_GE(count("_sr_out = 0u; goto SR_LEAVE_08000008;"), 1u);
    EXPECT_GE(count("_sr_out = 1u; goto SR_LEAVE_08000008;"), 1u);
    EXPECT_EQ(count("runtime_straight_run_tick("), 2u) << quick;
    EXPECT_NE(quick.find("        case 0u: goto SR_IN_08000008;\n        default: goto SR_IN_0800000C;\n"),
              std::string::npos);
}
