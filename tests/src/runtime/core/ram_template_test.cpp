// Native RAM templates against the interpreter: the RAM templates image runs
// with the hand-written templates selected and, separately, through the
// forced interpreter, and both must leave the same machine at every frame
// boundary. The edge cases of a template function run single templates over
// copies the tests place in EWRAM and IWRAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "machine/core/snapshot.h"
#include "src/armv4t/miss/interp_bridge.h"
#include "src/platform/env.h"
#include "src/runtime/core/bios_hle.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/src/runtime/core/ram_template_program.h"
#include "tests/support/differential_run.h"
#include "tests/support/guest_slice.h"
#include "tests/support/test_support.h"

// The image as korvane_translate writes it from its configuration
// (tests/roms/ram_templates.toml), under the prefix "ramt_".
extern "C" const NativeProgram ramt_native_program;

namespace {

constexpr u64 kTemplateFrames = 12;  // the image's eight frames, then the parked loop

// The image on the guest-slice machine with the stand-in BIOS, run as a
// session runs it; the templates are selected or not.
struct TemplateMachine {
    explicit TemplateMachine(bool templates)
        : guest(kvtest::read_bytes(kvtest::rom_path("ram_templates")),
                kvtest::read_bytes(kvtest::stand_in_bios_path())) {
        gba::bios_hle_boot_skip(0x08000000);
        runtime_select_native_program(templates ? &kvtest::ram_template_program() : nullptr);
    }
    ~TemplateMachine() { runtime_select_native_program(nullptr); }

    u32 read32(u32 address) { return guest.bus().read32(address); }

    kvtest::GuestMachine guest;
};

std::vector<u32> g_hook_bases;
void record_hook(u32 base) { g_hook_bases.push_back(base); }

class RamTemplates : public ::testing::Test {
protected:
    void TearDown() override {
        korvane::platform::env_unset("KORVANE_FORCE_INTERP");
        g_runtime_fn_entry_hook = nullptr;
        g_runtime_resume_pc = 0;
        g_runtime_insn_trace = 0;
        g_runtime_observed_pc_count = 0;
        g_runtime_dispatch_observer = nullptr;
    }
};

TEST_F(RamTemplates, TemplatesAndTheInterpreterAgreeAtEveryFrame) {
    using namespace kvtest;
    g_hook_bases.clear();
    g_runtime_fn_entry_hook = record_hook;
    const auto inspect = [](GuestMachine& guest) {
        g_runtime_fn_entry_hook = nullptr;
        const auto read32 = [&guest](u32 address) { return guest.bus().read32(address); };

        // Every copy ran from its template; the copy entered at its third
        // instruction resumed there, so the hook never saw it.
        const std::set<u32> bases(g_hook_bases.begin(), g_hook_bases.end());
        const std::set<u32> expected = {
            kRamIwram + kRamScale,     kRamEwram + kRamScale,      kRamIwram + kRamMix,
            kRamEwram + kRamMix,       kRamIwram + kRamSum,        kRamIwram + kRamTail,
            kRamIwram + kRamDelay,     kRamIwram + kRamDelay + 8,  kRamIwram + kRamDelay + 16,
            kRamEwram + kRamDelay,     kRamEwram + kRamDelay + 8,  kRamEwram + kRamDelay + 16,
            kRamIwram + kRamPark,
            kRamIwram + kRamCall,      kRamIwram + kRamCall + 8,   kRamIwram + kRamCall + 12,
            kRamEwram + kRamCall,      kRamEwram + kRamCall + 8,   kRamEwram + kRamCall + 12,
        };
        EXPECT_EQ(bases, expected);
        EXPECT_EQ(std::count(g_hook_bases.begin(), g_hook_bases.end(), kRamIwram + kRamScale), 8);

        EXPECT_EQ(read32(0x02000000), 8u) << "frames done";
        EXPECT_EQ(g_cpu.R[15], kRamIwram + kRamPark);
        // Frame 7: the IWRAM MOV carries imm8 8, rotate 0; the EWRAM one imm8 0x87, rotate field 7.
        EXPECT_EQ(read32(0x02000020), 7u + 8u + 3u);
        EXPECT_EQ(read32(0x02000024), kRamIwram + kRamScale + 12) << "sub r3, pc, #8 at the live address";
        EXPECT_EQ(read32(0x02000028), kScaleLiteral);
        EXPECT_EQ(read32(0x02000030), 7u + 0x021C0000u + 3u);
        EXPECT_EQ(read32(0x02000034), kRamEwram + kRamScale + 12);
        EXPECT_EQ(read32(0x02000040), 7u * 9u);
        EXPECT_EQ(read32(0x02000044), kRamIwram + kRamMix + 8) << "mov r3, pc at the live address";
        EXPECT_EQ(read32(0x02000048), kMixLiteral);
        EXPECT_EQ(read32(0x02000050), 107u * 9u);
        EXPECT_EQ(read32(0x02000054), kRamEwram + kRamMix + 8);
        EXPECT_EQ(read32(0x02000060), (7u + 5u) ^ (7u << 1));
        EXPECT_EQ(read32(0x02000070), 7u);
        EXPECT_EQ(read32(0x02000074), 0x107u);
        EXPECT_EQ(read32(0x0200007C), 0x170u);
        EXPECT_EQ(read32(0x02000080), 8u);
        EXPECT_EQ(read32(0x02000084), 58u);
        EXPECT_EQ(runtime_call_stack_depth(), 0u);
    };
    const DifferentialRun run =
        run_differential(read_bytes(rom_path("ram_templates")), &ram_template_program(), kTemplateFrames, inspect);
    EXPECT_EQ(first_difference(run), "");
}

// The translator's templates of the same image: the copies run from them
// in both regions, the patched MOV matches whatever immediate the cartridge
// wrote, and no address in work RAM goes through the miss path.
TEST_F(RamTemplates, TranslatedTemplatesAndTheInterpreterAgreeAtEveryFrame) {
    using namespace kvtest;
    const std::vector<u8> rom = read_bytes(rom_path("ram_templates"));
    ASSERT_EQ(std::memcmp(rom.data() + 0x3FC, kScaleWords, sizeof kScaleWords), 0)
        << "arm_scale has moved away from the address the configuration gives";

    g_hook_bases.clear();
    g_runtime_fn_entry_hook = record_hook;
    u32 frames_done = 0;
    const DifferentialRun run = run_differential(rom, &ramt_native_program, kTemplateFrames, [&](GuestMachine& guest) {
        frames_done = guest.bus().read32(0x02000000);
    });
    g_runtime_fn_entry_hook = nullptr;

    EXPECT_EQ(first_difference(run), "");
    EXPECT_EQ(ram_misses(run), std::vector<u32>{});
    EXPECT_EQ(frames_done, 8u);
    // Each copy's entry was entered fresh in its own region; arm_sum's EWRAM
    // copy, only ever entered at its third instruction, resumed there.
    const std::set<u32> bases(g_hook_bases.begin(), g_hook_bases.end());
    for (const u32 base : {kRamIwram + kRamScale, kRamEwram + kRamScale, kRamIwram + kRamMix, kRamEwram + kRamMix,
                           kRamIwram + kRamSum, kRamIwram + kRamTail, kRamIwram + kRamDelay, kRamEwram + kRamDelay,
                           kRamIwram + kRamPark, kRamIwram + kRamCall, kRamEwram + kRamCall}) {
        EXPECT_TRUE(bases.contains(base)) << std::hex << base;
    }
    EXPECT_FALSE(bases.contains(kRamEwram + kRamSum));
    EXPECT_EQ(std::count(g_hook_bases.begin(), g_hook_bases.end(), kRamIwram + kRamScale), 8);
}

// ---- Single templates ----
//
// The image's machine with the templates selected, stopped before it ran
// anything: System mode, default wait states (EWRAM: 2 wait states, so a
// fetch or word access waits 5 cycles; IWRAM none). Each test places the
// copies it runs; every run returns to a copy of `b .` in IWRAM, where the
// break address stops the guest.
class TemplateStep : public RamTemplates {
protected:
    static constexpr u32 kPark = kvtest::kRamIwram + kvtest::kRamPark;
    static constexpr u32 kOut = 0x02000100;

    TemplateStep() {
        g_cpu.cpsr = ARM_MODE_SYS;
        g_cpu.R[13] = 0x03007F00;
        place_words(kPark, {kvtest::kParkWord});
        g_hook_bases.clear();
        g_runtime_fn_entry_hook = record_hook;
    }
    ~TemplateStep() override { g_runtime_break_pc.store(0); }

    void place_words(u32 at, const std::vector<u32>& words) {
        for (size_t i = 0; i < words.size(); ++i) bus_write_u32(at + 4 * static_cast<u32>(i), words[i]);
    }
    void place_scale(u32 at) {
        place_words(at, std::vector<u32>(std::begin(kvtest::kScaleWords), std::end(kvtest::kScaleWords)));
        bus_write_u32(at + 28, kvtest::kScaleLiteral);
    }

    // The bases the entry hook saw, without the park's.
    static std::vector<u32> entered() {
        std::vector<u32> out;
        for (const u32 base : g_hook_bases)
            if (base != kPark) out.push_back(base);
        return out;
    }

    // Dispatches `pc` with the link register at the park; guest cycles charged.
    u64 run(u32 pc, bool thumb = false, u32 stop = kPark) {
        g_runtime_break_pc.store(stop);
        g_cpu.R[14] = kPark;
        g_cpu.cpsr = thumb ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
        const u64 before = g_runtime_cycles;
        runtime_dispatch(pc);
        return g_runtime_cycles - before;
    }

    TemplateMachine m{true};
};

// One template in IWRAM and in EWRAM: each region's wait states, and the
// addresses of each copy.
TEST_F(TemplateStep, SameTemplateInEachRegion) {
    struct Case {
        u32 base;
        u64 cycles;
    } const cases[] = {
        // 4 ALU (S+1), literal load (N+M+2), 3-word store to EWRAM (N+6+6+6+1), BX to IWRAM (S+3).
        {0x03001000, 4 * 1 + (0 + 1 + 2) + (0 + 18 + 1) + 3},
        {0x02020000, 4 * 6 + (5 + 6 + 2) + (5 + 18 + 1) + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        place_scale(c.base);
        g_cpu.R[0] = kOut;
        g_cpu.R[1] = 5;
        EXPECT_EQ(run(c.base), c.cycles);
        EXPECT_EQ(g_cpu.R[15], kPark);
        EXPECT_EQ(m.read32(kOut), 5u + 1u + 3u);
        EXPECT_EQ(m.read32(kOut + 4), c.base + 12);
        EXPECT_EQ(m.read32(kOut + 8), kvtest::kScaleLiteral);
    }
}

TEST_F(TemplateStep, BranchesRefillFromTheLiveRegion) {
    struct Case {
        u32 base;
        u32 count;
        u64 cycles;
        std::vector<u32> entered;
    };
    const std::vector<Case> cases = {
        // CMP, BEQ taken out of the template (S+Nt+St+3), BX LR (S+3).
        {0x03001100, 0, 1 + 3 + 3, {0x03001100, 0x03001110}},
        {0x02020100, 0, 6 + (5 + 10 + 3) + 8, {0x02020100, 0x02020110}},
        // CMP, BEQ not taken (S+1), falls off into the loop: three SUBS, two
        // branches back, one failed BNE; falls off into BX LR.
        {0x03001200, 3, 1 + 1 + 3 * 1 + 2 * 3 + 1 + 3, {0x03001200, 0x03001208, 0x03001210}},
        {0x02020200, 3, 6 + 6 + 3 * 6 + 2 * (5 + 10 + 3) + 6 + 8, {0x02020200, 0x02020208, 0x02020210}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        place_words(c.base, std::vector<u32>(std::begin(kvtest::kDelayWords), std::end(kvtest::kDelayWords)));
        g_hook_bases.clear();
        g_cpu.R[0] = c.count;
        EXPECT_EQ(run(c.base), c.cycles);
        EXPECT_EQ(g_cpu.R[0], 0u);
        EXPECT_EQ(g_cpu.R[15], kPark);
        EXPECT_EQ(entered(), c.entered) << "the loop's passes never call the hook again";
    }
}

TEST_F(TemplateStep, BranchToItselfReturnsOnEveryPass) {
    const u32 ewram_park = 0x02020300;
    place_words(ewram_park, {kvtest::kParkWord});
    for (const auto& [at, cycles] : {std::pair<u32, u64>{kPark, 3}, {ewram_park, 5 + 10 + 3}}) {
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(run(at, false, 0), cycles);
            EXPECT_EQ(g_cpu.R[15], at);
        }
    }
    EXPECT_EQ(g_hook_bases, (std::vector<u32>{kPark, kPark, ewram_park, ewram_park}));
}

// A BL to the leaf of the same copy: the leaf returns to its waiting frame,
// which dispatches the return address; the call-return stack is balanced.
TEST_F(TemplateStep, CallReturnsThroughTheCallReturnStack) {
    struct Case {
        u32 base;
        u64 cycles;
    } const cases[] = {
        // MOV (S+1), BL (S+Nt+St+3), ADD (S+1), STR to EWRAM (N+6+1), BX LR, BX R5 to IWRAM (S+3).
        {0x03001700, 1 + 3 + 1 + (0 + 6 + 1) + 3 + 3},
        {0x02020700, 6 + (5 + 10 + 3) + 6 + (5 + 6 + 1) + (5 + 10 + 3) + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        place_words(c.base, std::vector<u32>(std::begin(kvtest::kCallWords), std::end(kvtest::kCallWords)));
        g_hook_bases.clear();
        const u32 depth = runtime_call_stack_depth();
        g_cpu.R[0] = kOut;
        g_cpu.R[3] = 41;
        EXPECT_EQ(run(c.base), c.cycles);
        EXPECT_EQ(m.read32(kOut), 42u);
        EXPECT_EQ(g_cpu.R[15], kPark);
        EXPECT_EQ(runtime_call_stack_depth(), depth);
        EXPECT_EQ(entered(), (std::vector<u32>{c.base, c.base + 12, c.base + 8}));
    }
}

TEST_F(TemplateStep, ThumbTemplate) {
    const u32 base = 0x02020400;
    for (u32 i = 0; i < 8; ++i) bus_write_u16(base + 2 * i, kvtest::kMixHalves[i]);
    bus_write_u32(base + 16, kvtest::kMixLiteral);
    g_cpu.R[0] = kOut;
    g_cpu.R[1] = 0x20000001;  // bit 29 is the carry out of LSLS #3
    // 3 ALU (S+1), literal load (N+M+2), 3 stores (N+M+1), BX to ARM IWRAM
    // (S+3); 16-bit fetches from EWRAM: N = S = 2; a word access M = 6.
    EXPECT_EQ(run(base, true), 3 * 3 + (2 + 6 + 2) + 3 * (2 + 6 + 1) + (2 + 3));
    EXPECT_EQ(m.read32(kOut), 0x20000009u) << "(r1 << 3) + r1";
    EXPECT_EQ(m.read32(kOut + 4), base + 8);
    EXPECT_EQ(m.read32(kOut + 8), kvtest::kMixLiteral);
    EXPECT_EQ(g_cpu.cpsr & CPSR_T_BIT, 0u);
    EXPECT_EQ(g_cpu.cpsr & (CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT), 0u) << "ADDS cleared LSLS's carry";
}

TEST_F(TemplateStep, LiveImmediatesExecuteWithTheLiveValue) {
    struct Case {
        u32 mov_field;  // rotate and imm8 of the MOV
        u32 add_field;  // of the ADD
        u32 r2, r1;
    } const cases[] = {
        {0x301, 0x003, 0x04000000, 10 + 0x04000000 + 3},  // imm8 0x01, rotate field 3
        {0x0FF, 0x010, 0xFF, 10 + 0xFF + 0x10},
        {0x787, 0x000, 0x021C0000, 10 + 0x021C0000},
    };
    const u32 base = 0x03001300;
    place_scale(base);
    for (const NativeProgram* program : {&kvtest::ram_template_program(), &ramt_native_program}) {
        runtime_select_native_program(program);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mov_field);
            bus_write_u32(base, (kvtest::kScaleWords[0] & 0xFFFFF000u) | c.mov_field);
            bus_write_u32(base + 8, (kvtest::kScaleWords[2] & 0xFFFFF000u) | c.add_field);
            g_cpu.R[0] = kOut;
            g_cpu.R[1] = 10;
            run(base);
            EXPECT_EQ(g_cpu.R[2], c.r2);
            EXPECT_EQ(m.read32(kOut), c.r1);
        }
    }
}

// A dispatch into the middle resumes at that instruction without the hook;
// a yield there and the next dispatch resume at it again.
TEST_F(TemplateStep, ResumeAtTheThirdInstruction) {
    const u32 base = 0x03001400;
    place_words(base, std::vector<u32>(std::begin(kvtest::kSumWords), std::end(kvtest::kSumWords)));
    runtime_fp_reset();
    g_runtime_insn_trace = 1;
    g_cpu.R[0] = kOut;
    g_cpu.R[3] = 0x33;
    run(base + 8);
    u64 seen[4];
    EXPECT_EQ(runtime_fp_query_pc(base + 4, 4, seen), 0u);
    EXPECT_EQ(runtime_fp_query_pc(base + 8, 4, seen), 1u);
    EXPECT_TRUE(entered().empty());
    EXPECT_EQ(m.read32(kOut), 0x33u);
    EXPECT_EQ(m.read32(kOut + 4), 0x133u);

    // From the start: the hook with the base; a yield at the third instruction.
    g_cpu.R[1] = 1;
    g_cpu.R[2] = 2;
    run(base, false, base + 8);
    EXPECT_EQ(entered(), std::vector<u32>{base});
    EXPECT_EQ(g_cpu.R[15], base + 8);
    EXPECT_EQ(m.read32(kOut), 0x33u) << "the store has not run";
    run(base + 8);
    EXPECT_EQ(entered(), std::vector<u32>{base});
    EXPECT_EQ(m.read32(kOut), 1u);  // (1 + 2) ^ (1 << 1)
    EXPECT_EQ(g_runtime_resume_pc, 0u);
}

TEST_F(TemplateStep, AResumeValueThatIsNoLabelIsAFreshEntry) {
    const u32 base = 0x03001500;
    place_words(base, std::vector<u32>(std::begin(kvtest::kSumWords), std::end(kvtest::kSumWords)));
    u32& live_base = g_runtime_native_ram_base;  // what dispatch would have set
    for (const u32 resume : {0x03000000u, 0x03000006u, 0x03000018u, 0x08000008u, base + 8}) {
        SCOPED_TRACE(resume);
        g_hook_bases.clear();
        runtime_fp_reset();
        g_runtime_insn_trace = 1;
        g_runtime_break_pc.store(kPark);
        g_cpu.R[0] = kOut;
        g_cpu.R[14] = kPark;
        live_base = base;
        g_runtime_resume_pc = resume;
        kvtest::ram_aot_2();
        u64 seen[2];
        EXPECT_EQ(g_runtime_resume_pc, 0u);
        EXPECT_EQ(entered(), std::vector<u32>{base});
        EXPECT_EQ(runtime_fp_query_pc(base, 2, seen), 1u);
    }
    // A one-instruction template does not look at the resume address.
    live_base = kPark;
    g_runtime_resume_pc = 0x03000004;
    g_runtime_break_pc.store(0);
    kvtest::ram_aot_7();
    EXPECT_EQ(g_runtime_resume_pc, 0x03000004u);
    g_runtime_resume_pc = 0;
}

// A copy that matched once is trusted without a compare while the pages it
// lies on see no write. Every way of writing work RAM counts: a write that
// leaves the copy as it was makes it compare again and match, one that
// changes its second instruction gets it refused.
TEST_F(TemplateStep, EveryWayOfWritingACopyMakesItCompareAgain) {
    using Write = std::function<void(u32 at, u32 word)>;
    constexpr u32 kScratch = 0x02030000;
    gba::GbaBus& bus = m.guest.bus();
    // The eight words at `at` with the first replaced, at kScratch.
    const auto stage = [&bus](u32 at, u32 word) {
        for (u32 i = 0; i < 8; ++i) bus_write_u32(kScratch + 4 * i, i == 0 ? word : bus.read32(at + 4 * i));
    };
    std::vector<u8> state;
    struct Case {
        const char* path;
        Write prepare;  // before the copy is first matched, or null
        Write write;
    };
    const Case cases[] = {
        {"store by guest code", nullptr, [](u32 at, u32 word) { bus_write_u32(at, word); }},
        {"bus store", nullptr, [&bus](u32 at, u32 word) { bus.write32(at, word); }},
        {"DMA 3", nullptr,
         [&](u32 at, u32 word) {
             stage(at, word);
             bus_write_u32(0x040000D4, kScratch);
             bus_write_u32(0x040000D8, at);
             bus_write_u32(0x040000DC, 0x84000001);  // enabled, words, at once, one unit
         }},
        {"BIOS CpuSet", nullptr,
         [&](u32 at, u32 word) {
             stage(at, word);
             g_cpu.R[0] = kScratch, g_cpu.R[1] = at, g_cpu.R[2] = 1u | 1u << 26;
             ASSERT_TRUE(gba::bios_hle_call(0x0B));
         }},
        {"BIOS CpuFastSet", nullptr,
         [&](u32 at, u32 word) {
             stage(at, word);
             g_cpu.R[0] = kScratch, g_cpu.R[1] = at, g_cpu.R[2] = 8;
             ASSERT_TRUE(gba::bios_hle_call(0x0C));
         }},
        {"RAM copy", nullptr,
         [&](u32 at, u32 word) {
             stage(at, word);
             ASSERT_TRUE(bus.dma_copy_ram(kScratch, at, 4));
         }},
        {"state load",
         [&](u32 at, u32 word) {
             const u32 old = bus.read32(at);
             bus_write_u32(at, word);
             korvane::debug::SnapshotWriter writer;
             bus.serialize(writer);
             state = std::move(writer.buffer);
             bus_write_u32(at, old);
         },
         [&](u32, u32) {
             korvane::debug::SnapshotReader reader(state.data(), state.data() + state.size());
             ASSERT_TRUE(bus.deserialize(reader));
         }},
    };
    const u32 base = 0x03001800;
    for (const Case& c : cases) {
        for (const bool change : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (change ? ", changed" : ", unchanged"));
            place_words(base, std::vector<u32>(std::begin(kvtest::kSumWords), std::end(kvtest::kSumWords)));
            const u32 word = change ? 0xE3A03077u /* mov r3, #0x77 */ : kvtest::kSumWords[1];
            if (c.prepare) c.prepare(base + 4, word);
            ASSERT_EQ(runtime_has_static_entry(base, 0), 1);
            ASSERT_EQ(runtime_has_static_entry(base, 0), 1) << "matched again without a write";
            c.write(base + 4, word);
            EXPECT_EQ(bus.read32(base + 4), word);
            EXPECT_EQ(runtime_has_static_entry(base, 0), change ? 0 : 1);
        }
    }
}

u32 g_observed_r15;
u64 g_observed_cycles;
void observe(u32, int) {
    g_observed_r15 = g_cpu.R[15];
    g_observed_cycles = g_runtime_cycles;
}

// A trusted copy is entered without the full resolve while addresses are
// observed, unless it is at one of them: the observer hears of every
// dispatch to its addresses, and the copy runs the same either way.
TEST_F(TemplateStep, ObservedAddressesAreToldOnTheTrustedPath) {
    const u32 base = 0x03001700;
    place_scale(base);
    g_runtime_dispatch_observer = observe;
    struct Case {
        const char* what;
        std::vector<u32> observed;
        bool told;
    } const cases[] = {
        {"nothing observed", {}, false},
        {"the copy's entry observed", {base}, true},
        {"another address observed", {base + 4}, false},
        {"the entry fourth of four", {0x03000000, 0x03000004, 0x03000008, base}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.observed.size(); ++i) g_runtime_observed_pcs[i] = c.observed[i];
        g_runtime_observed_pc_count = static_cast<u32>(c.observed.size());
        for (int pass = 0; pass < 2; ++pass) {  // the first matches the copy, the second trusts it
            g_observed_r15 = 0;
            g_cpu.R[0] = kOut;
            g_cpu.R[1] = 5;
            run(base);
            EXPECT_EQ(g_observed_r15 != 0, c.told) << "pass " << pass;
            EXPECT_EQ(g_cpu.R[15], kPark);
            EXPECT_EQ(m.read32(kOut), 5u + 1u + 3u);
        }
    }
    g_runtime_observed_pc_count = 0;
    g_runtime_dispatch_observer = nullptr;
}

// The third instruction stores over the fourth, which the CPU has fetched
// already: the template leaves through dispatch at it, charging nothing for
// it, and the fourth runs as it was fetched. The same with the translator's
// templates, whose guards read the copy in place.
TEST_F(TemplateStep, RewritingTheFourthInstructionLeavesAtIt) {
    // The interpreter runs the fourth, and dispatch goes on from the fifth
    // to the park.
    const u32 base = 0x03001600;
    const NativeProgram* const programs[] = {&kvtest::ram_template_program(), &ramt_native_program};
    for (const NativeProgram* program : programs) {
        SCOPED_TRACE(program == &ramt_native_program ? "translated" : "by hand");
        runtime_select_native_program(program);
        place_words(base, std::vector<u32>(std::begin(kvtest::kSumWords), std::end(kvtest::kSumWords)));
        g_runtime_observed_pcs[0] = base + 12;
        g_runtime_observed_pc_count = 1;
        g_runtime_dispatch_observer = observe;
        g_observed_r15 = 0;
        g_cpu.R[0] = base + 12;
        g_cpu.R[1] = 0;
        g_cpu.R[2] = 0xE3A03077;  // r3 = mov r3, #0x77: the new fourth instruction
        const u64 before = g_runtime_cycles;
        run(base);
        EXPECT_EQ(g_observed_r15, base + 12);
        EXPECT_EQ(g_observed_cycles - before, 1u + 1u + 2u) << "ADD, EOR, STR to IWRAM";
        EXPECT_EQ(g_cpu.R[3], 0xE3A03077u | 0x100u) << "the old fourth instruction (orr r3, r3, #0x100) ran";
        EXPECT_EQ(m.read32(base + 12), 0xE3A03077u) << "memory holds the new one";
        EXPECT_EQ(m.read32(base + 16), 0xE3A03177u) << "the fifth stored what the fourth left";
        EXPECT_EQ(g_cpu.R[15], kPark);
    }
}

}  // namespace
