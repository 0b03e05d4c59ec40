// Guest-PC dispatch against synthetic built-in tables (dispatch_fake.cpp),
// with recording fakes for every source of the resolve order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_arm_context.h"
#include "tests/src/runtime/core/dispatch_fake.h"
#include "tests/src/runtime/core/ram_template_program.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using dispatch_fake::log;
using dispatch_fake::note;

namespace {

// ---- A live code view over IWRAM and a small window of cartridge space ----

constexpr u32 kIwram = 0x03000000, kIwramSize = 0x8000;
constexpr u32 kRomWindow = 0x08100000, kRomWindowSize = 0x1000;
u8 g_iwram[kIwramSize];
u8 g_rom[kRomWindowSize];
int g_view_calls;

const u8* code_view(u32 addr, u32 len) {
    ++g_view_calls;
    if (addr >= kIwram && addr - kIwram + len <= kIwramSize) return &g_iwram[addr - kIwram];
    if (addr >= kRomWindow && addr - kRomWindow + len <= kRomWindowSize) return &g_rom[addr - kRomWindow];
    return nullptr;
}

void poke32(u32 addr, u32 w) {
    u8* p = addr >= kRomWindow ? &g_rom[addr - kRomWindow] : &g_iwram[addr - kIwram];
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(w >> (8 * i));
}

void poke_words(u32 addr, const std::vector<u32>& words) {
    for (size_t i = 0; i < words.size(); ++i) poke32(addr + 4 * static_cast<u32>(i), words[i]);
}

// ---- Native RAM templates built at run time ----

struct TemplateSet {
    std::vector<std::vector<u8>> code;
    std::vector<std::vector<u8>> masks;
    std::vector<NativeRamTemplate> templates;
    std::vector<NativeRamEntry> entries;

    // An ARM template of `words`; `live_imm` marks words whose 12-bit immediate is free.
    void add_arm(const std::vector<u32>& words, RuntimeGuestFn ram_fn, RuntimeGuestFn rom_fn = nullptr,
                 const std::vector<bool>& live_imm = {}) {
        std::vector<u8> bytes, mask;
        for (size_t i = 0; i < words.size(); ++i) {
            const bool imm = i < live_imm.size() && live_imm[i];
            for (int b = 0; b < 4; ++b) {
                bytes.push_back(static_cast<u8>(words[i] >> (8 * b)));
                mask.push_back(imm ? static_cast<u8>(0xFFFFF000u >> (8 * b)) : 0xFF);
            }
        }
        const u32 index = static_cast<u32>(templates.size());
        for (size_t i = 0; i < words.size(); ++i) {
            const bool imm = i < live_imm.size() && live_imm[i];
            const u64 key = imm ? u64{words[i] & 0xFFFFF000u} * 2 : u64{words[i]} * 2;
            entries.push_back({key, index, static_cast<u32>(4 * i)});
        }
        code.push_back(bytes);
        masks.push_back(live_imm.empty() ? std::vector<u8>{} : mask);
        templates.push_back({nullptr, static_cast<u32>(bytes.size()), 0, ram_fn, rom_fn, nullptr});
    }

    // Fixes the pointers and sorts the index (key, longest first, index, offset).
    void finish() {
        for (size_t i = 0; i < templates.size(); ++i) {
            templates[i].bytes = code[i].data();
            templates[i].mask = masks[i].empty() ? nullptr : masks[i].data();
        }
        std::sort(entries.begin(), entries.end(), [this](const NativeRamEntry& a, const NativeRamEntry& b) {
            if (a.key != b.key) return a.key < b.key;
            const u32 sa = templates[a.template_index].size, sb = templates[b.template_index].size;
            if (sa != sb) return sa > sb;
            if (a.template_index != b.template_index) return a.template_index < b.template_index;
            return a.offset < b.offset;
        });
    }

    void register_builtin() {
        finish();
        runtime_register_native_ram_templates(templates.data(), static_cast<u32>(templates.size()),
                                              entries.data(), static_cast<u32>(entries.size()));
    }
};

struct NativeCall {
    const char* name;
    u32 resume_pc;
    u32 base;
};
std::vector<NativeCall> g_native_calls;

void native_short() { g_native_calls.push_back({"short", g_runtime_resume_pc, g_runtime_native_ram_base}); g_runtime_resume_pc = 0; }
void native_long() { g_native_calls.push_back({"long", g_runtime_resume_pc, g_runtime_native_ram_base}); g_runtime_resume_pc = 0; }
void native_rom() { g_native_calls.push_back({"rom", g_runtime_resume_pc, g_runtime_native_ram_base}); g_runtime_resume_pc = 0; }
void native_other() { g_native_calls.push_back({"other", g_runtime_resume_pc, g_runtime_native_ram_base}); g_runtime_resume_pc = 0; }
void native_logged() { note("native %08X", g_runtime_native_ram_base); g_runtime_resume_pc = 0; }

constexpr u32 kMovR0 = 0xE3A00001;  // mov r0, #1
constexpr u32 kBxLr = 0xE12FFF1E;   // bx lr
constexpr u32 kAddR1 = 0xE2811004;  // add r1, r1, #4
constexpr u32 kNop = 0xE1A00000;    // mov r0, r0

// ---- Hooks that record ----

int g_force_answer, g_ram_hook_answer;
void observer(u32 pc, int thumb) { note("observer %08X %c", pc, thumb ? 'T' : 'A'); }
int force_hook(u32 pc, int thumb) {
    note("force %08X %c", pc, thumb ? 'T' : 'A');
    return g_force_answer;
}
int ram_hook(u32 pc, int thumb) {
    note("ramhook %08X %c", pc, thumb ? 'T' : 'A');
    return g_ram_hook_answer;
}
void entry_hook(u32 pc) { note("entry %08X", pc); }

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        g_cpu = {};
        g_cpu.cpsr = 0x1F;
        g_runtime_resume_pc = 0;
        g_runtime_fn_entry_hook = nullptr;
        g_runtime_trace_enabled = 0;
        g_runtime_force_interp_hook = nullptr;
        g_runtime_ram_dispatch_hook = nullptr;
        g_runtime_dispatch_observer = nullptr;
        g_runtime_observed_pc_count = 0;
        g_runtime_ram_code_view = nullptr;
        g_force_answer = g_ram_hook_answer = 0;
        dispatch_fake::overlay_answer = 0;
        runtime_select_native_program(nullptr);  // programs of a test are its locals
        runtime_register_native_ram_templates(nullptr, 0, nullptr, 0);
        korvane::runtime_set_resumable_context(nullptr);
        korvane::runtime_set_return_yield(false);
        runtime_init(nullptr);
        std::memset(g_iwram, 0, sizeof(g_iwram));
        std::memset(g_rom, 0, sizeof(g_rom));
        g_view_calls = 0;
        g_native_calls.clear();
        log().clear();
    }
    void TearDown() override {
        runtime_select_native_program(nullptr);  // programs of a test are its locals
        runtime_register_native_ram_templates(nullptr, 0, nullptr, 0);
        korvane::runtime_set_resumable_context(nullptr);
        g_runtime_trace_enabled = 0;
    }
    static void thumb(bool on) { g_cpu.cpsr = on ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT); }
};

// ---- Resolve order ----

struct OrderCase {
    const char* name;
    bool force;            // force-interpret hook answers
    bool templates;        // a template for the live code at 0x03000100 is registered
    bool template_matches; // ... and the live code is that template's
    bool ram_hook;         // RAM dispatch hook answers
    bool overlay;          // overlay answers
    std::vector<std::string> expected;
};

TEST_F(Dispatch, SourcesAreTriedInOrderAndTheFirstThatAnswersWins) {
    const std::vector<OrderCase> cases = {
        {"force hook", true, true, true, true, true,
         {"observer 03000100 A", "force 03000100 A", "bridge 03000100 A stop=0 limit=0"}},
        {"native RAM", false, true, true, true, true,
         {"observer 03000100 A", "force 03000100 A", "native 03000100"}},
        {"RAM hook", false, true, false, true, true,
         {"observer 03000100 A", "force 03000100 A", "ramhook 03000100 A"}},
        // The yield check before each translated instruction asks the force hook too.
        {"static row without templates", false, false, false, false, true,
         {"observer 03000100 A", "force 03000100 A", "ramhook 03000100 A", "force 03000100 A", "fn 03000100",
          "force 03000104 A", "fn 03000104"}},
        {"code-view gate skips the static row", false, true, false, false, true,
         {"observer 03000100 A", "force 03000100 A", "ramhook 03000100 A", "overlay 03000100 A"}},
        {"miss last", false, true, false, false, false,
         {"observer 03000100 A", "force 03000100 A", "ramhook 03000100 A", "overlay 03000100 A",
          "miss 03000100"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_runtime_observed_pcs[0] = 0x03000100;
        g_runtime_observed_pc_count = 1;
        g_runtime_dispatch_observer = observer;
        g_runtime_force_interp_hook = force_hook;
        g_runtime_ram_dispatch_hook = ram_hook;
        g_runtime_ram_code_view = code_view;
        g_force_answer = c.force;
        g_ram_hook_answer = c.ram_hook;
        dispatch_fake::overlay_answer = c.overlay;
        TemplateSet set;
        if (c.templates) {
            set.add_arm({kMovR0, kBxLr}, native_logged);
            set.register_builtin();
        }
        if (c.template_matches) poke_words(0x03000100, {kMovR0, kBxLr});
        runtime_dispatch(0x03000100);
        EXPECT_THAT(log(), ElementsAreArray(c.expected));
        TearDown();
    }
}

TEST_F(Dispatch, MissReceivesTheTargetWithBitZeroAndArmRowsServeOnlyArm) {
    runtime_dispatch(0x08000201);  // ARM state: only a Thumb row exists at 0x08000200
    EXPECT_THAT(log(), ElementsAre("overlay 08000200 A", "miss 08000201"));
    log().clear();
    runtime_dispatch(0x08000301);  // ARM state: the ARM row at 0x08000300
    EXPECT_THAT(log(), ElementsAre("fn 08000300"));
    log().clear();
    runtime_dispatch_with_exchange(0x08000301);  // now Thumb: no Thumb row at 0x08000300
    EXPECT_TRUE(g_cpu.cpsr & CPSR_T_BIT);
    EXPECT_THAT(log(), ElementsAre("overlay 08000300 T", "miss 08000301"));
}

TEST_F(Dispatch, ExchangeClearsThumbForAnEvenTarget) {
    thumb(true);
    runtime_dispatch_with_exchange(0x08000300);
    EXPECT_FALSE(g_cpu.cpsr & CPSR_T_BIT);
    EXPECT_THAT(log(), ElementsAre("fn 08000300"));
}

TEST_F(Dispatch, ResumableRowsResumeMidFunctionWithoutTheEntryHook) {
    g_runtime_fn_entry_hook = entry_hook;
    thumb(true);
    runtime_dispatch(0x08000202);
    EXPECT_THAT(log(), ElementsAre("fn 08000202 T", "fn 08000204 T"));
    EXPECT_EQ(g_runtime_resume_pc, 0u);
    log().clear();
    runtime_dispatch(0x08000200);
    EXPECT_THAT(log(), ElementsAre("entry 08000200", "fn 08000200 T", "fn 08000202 T", "fn 08000204 T"));
}

TEST_F(Dispatch, AnEntryRowClearsAStaleResumeAddress) {
    g_runtime_resume_pc = 0x08000202;
    thumb(true);
    runtime_dispatch(0x08000200);
    EXPECT_THAT(log(), ElementsAre("fn 08000200 T", "fn 08000202 T", "fn 08000204 T"));
    g_runtime_resume_pc = 0x12345678;
    thumb(false);
    runtime_dispatch(0x08000300);  // a one-instruction function never reads it; dispatch cleared it
    EXPECT_EQ(g_runtime_resume_pc, 0u);
}

TEST_F(Dispatch, DuplicateBiosKeysTakeTheFirstRow) {
    runtime_dispatch(0x1AC);
    EXPECT_THAT(log(), ElementsAre("routine 000001A0", "fn 000001AC", "fn 000001B0", "fn 000001B4"));
    log().clear();
    runtime_dispatch(0x1A8);
    EXPECT_THAT(log(), ElementsAre("routine 000001A8", "fn 000001A8", "fn 000001AC", "fn 000001B0",
                                   "fn 000001B4"));
}

TEST_F(Dispatch, BiosAddressesKeepTheirStateAndIgnoreTheSelectedProgram) {
    const NativeProgram empty{nullptr, 0, nullptr, 0, nullptr, 0};
    runtime_select_native_program(&empty);
    runtime_dispatch(0x300);
    thumb(true);
    runtime_dispatch(0x300);
    EXPECT_THAT(log(), ElementsAre("fn 00000300", "fn 00000300 T"));
}

// ---- Native programs ----

void program_fn() { note("program 08000300"); }
void other_program_fn() { note("other 08000300"); }

TEST_F(Dispatch, TheSelectedProgramsTableReplacesTheBuiltInOne) {
    const DispatchEntry rows[] = {{0x08000300, 0, 0, 0, program_fn}};
    const DispatchEntry other_rows[] = {{0x08000300, 0, 0, 0, other_program_fn}};
    const NativeProgram program{rows, 1, nullptr, 0, nullptr, 0};
    const NativeProgram other{other_rows, 1, nullptr, 0, nullptr, 0};
    const NativeProgram empty{nullptr, 0, nullptr, 0, nullptr, 0};

    runtime_dispatch(0x08000300);
    runtime_select_native_program(&program);
    runtime_dispatch(0x08000300);
    runtime_select_native_program(&other);  // the lookup cache must not hand back the first program's row
    runtime_dispatch(0x08000300);
    runtime_select_native_program(&empty);
    runtime_dispatch(0x08000300);
    runtime_select_native_program(nullptr);
    runtime_dispatch(0x08000300);
    EXPECT_THAT(log(), ElementsAre("fn 08000300", "program 08000300", "other 08000300", "overlay 08000300 A",
                                   "miss 08000300", "fn 08000300"));
}

TEST_F(Dispatch, SelectingNullRestoresTheRegisteredTemplateSet) {
    g_runtime_ram_code_view = code_view;
    TemplateSet builtin;
    builtin.add_arm({kMovR0, kBxLr}, native_logged);
    builtin.register_builtin();
    poke_words(0x03000200, {kMovR0, kBxLr});

    const NativeProgram program{nullptr, 0, nullptr, 0, nullptr, 0};
    runtime_dispatch(0x03000200);
    runtime_select_native_program(&program);
    runtime_dispatch(0x03000200);
    runtime_select_native_program(nullptr);
    runtime_dispatch(0x03000200);
    EXPECT_THAT(log(), ElementsAre("native 03000200", "overlay 03000200 A", "miss 03000200", "native 03000200"));
}

// ---- Native RAM templates ----

TEST_F(Dispatch, NativeRamMatchAtAnOffsetResumesInTheTemplate) {
    g_runtime_ram_code_view = code_view;
    std::vector<u32> words;
    for (u32 i = 0; i < 18; ++i) words.push_back(0xE1A00000u | (i << 12) | i);  // mov ri, ri-ish: distinct words
    TemplateSet set;
    set.add_arm(words, native_long, native_rom);
    set.register_builtin();
    poke_words(0x03001000, words);
    poke_words(kRomWindow + 0x100, words);

    runtime_dispatch(0x03001040);
    runtime_dispatch(0x03001000);
    runtime_dispatch(kRomWindow + 0x140);
    runtime_dispatch(0x03001008);  // the third instruction
    ASSERT_EQ(g_native_calls.size(), 4u);
    EXPECT_EQ(g_native_calls[3].resume_pc, 0x03000008u);
    EXPECT_STREQ(g_native_calls[0].name, "long");
    EXPECT_EQ(g_native_calls[0].resume_pc, 0x03000040u);
    EXPECT_EQ(g_native_calls[0].base, 0x03001000u);
    EXPECT_EQ(g_native_calls[1].resume_pc, 0u);
    EXPECT_STREQ(g_native_calls[2].name, "rom");
    EXPECT_EQ(g_native_calls[2].resume_pc, 0x08000040u);
    EXPECT_EQ(g_native_calls[2].base, kRomWindow + 0x100);
}

TEST_F(Dispatch, LongestTemplateWinsAndAMismatchFallsBackToTheShorter) {
    g_runtime_ram_code_view = code_view;
    TemplateSet set;
    set.add_arm({kMovR0}, native_short);
    set.add_arm({kMovR0, kBxLr}, native_long);
    set.register_builtin();

    poke_words(0x03000300, {kMovR0, kBxLr});
    runtime_dispatch(0x03000300);
    poke_words(0x03000400, {kMovR0, kNop});
    runtime_dispatch(0x03000400);
    ASSERT_EQ(g_native_calls.size(), 2u);
    EXPECT_STREQ(g_native_calls[0].name, "long");
    EXPECT_STREQ(g_native_calls[1].name, "short");
}

TEST_F(Dispatch, LiveImmediateMatchesThroughTheMaskedKey) {
    g_runtime_ram_code_view = code_view;
    TemplateSet set;
    set.add_arm({kAddR1, kBxLr}, native_long, nullptr, {true, false});
    set.register_builtin();
    poke_words(0x03000500, {(kAddR1 & 0xFFFFF000u) | 0x4FF, kBxLr});  // the game patched the immediate
    runtime_dispatch(0x03000500);
    poke_words(0x03000600, {0xE2822004, kBxLr});  // another register: Rd/Rn must match
    runtime_dispatch(0x03000600);
    ASSERT_EQ(g_native_calls.size(), 1u);
    EXPECT_EQ(g_native_calls[0].base, 0x03000500u);
    EXPECT_THAT(log(), ElementsAre("overlay 03000600 A", "miss 03000600"));
}

TEST_F(Dispatch, RewrittenRamCodeRecordsACodeMismatchAndMisses) {
    g_runtime_ram_code_view = code_view;
    g_runtime_trace_enabled = 1;
    TemplateSet set;
    set.add_arm({kMovR0, kBxLr}, native_logged);
    set.register_builtin();
    poke_words(0x03000700, {kMovR0, kBxLr});
    runtime_dispatch(0x03000700);  // fills the cache
    g_iwram[0x704] = 0x1F;         // the game rewrites the routine's second word
    runtime_dispatch(0x03000700);
    EXPECT_THAT(log(), ElementsAre("native 03000700", "overlay 03000700 A", "miss 03000700"));

    RuntimeTraceEntry events[8];
    const u32 n = runtime_trace_copy_recent(events, 8);
    const RuntimeTraceEntry* mismatch = nullptr;
    for (u32 i = 0; i < n; ++i)
        if (events[i].kind == RUNTIME_TRACE_CODE_MISMATCH) mismatch = &events[i];
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(mismatch->pc, 0x03000700u);
    EXPECT_EQ(mismatch->addr, 0x03000704u);
    EXPECT_EQ(mismatch->value, 0x1Fu);
    EXPECT_EQ(mismatch->aux, kBxLr & 0xFFu);
}

TEST_F(Dispatch, StaticEntryQueryFollowsDispatchWithoutRunningAnything) {
    EXPECT_EQ(runtime_has_static_entry(0x1A0, 0), 1);
    EXPECT_EQ(runtime_has_static_entry(0x1A0, 1), 0);
    EXPECT_EQ(runtime_has_static_entry(0x08000203, 1), 1);
    EXPECT_EQ(runtime_has_static_entry(0x03000100, 0), 1);  // no templates: the IWRAM row counts

    g_runtime_ram_code_view = code_view;
    TemplateSet set;
    set.add_arm({kMovR0, kBxLr}, native_logged);
    set.register_builtin();
    EXPECT_EQ(runtime_has_static_entry(0x03000100, 0), 0);  // live RAM code never counts as static
    poke_words(0x03000100, {kMovR0, kBxLr});
    EXPECT_EQ(runtime_has_static_entry(0x03000100, 0), 1);  // a template matches
    EXPECT_TRUE(log().empty());
}

TEST_F(Dispatch, BetweenEquallyLongMatchesTheLowerIndexWins) {
    g_runtime_ram_code_view = code_view;
    poke_words(0x03000800, {0xE3A00007, kBxLr});  // mov r0, #7: both live immediates match it
    for (const bool short_first : {true, false}) {
        SCOPED_TRACE(short_first);
        g_native_calls.clear();
        TemplateSet set;
        set.add_arm({kMovR0, kBxLr}, short_first ? native_short : native_other, nullptr, {true});
        set.add_arm({0xE3A00002, kBxLr}, short_first ? native_other : native_short, nullptr, {true});
        set.register_builtin();
        runtime_dispatch(0x03000800);
        ASSERT_EQ(g_native_calls.size(), 1u);
        EXPECT_STREQ(g_native_calls[0].name, short_first ? "short" : "other");
    }
}

// A view that shows the IWRAM bytes at every address, so that only the
// lookup's own rules can refuse a match.
const u8* view_everywhere(u32 addr, u32 len) {
    static u8 wrapped[64];
    if (len > sizeof(wrapped)) return nullptr;
    for (u32 i = 0; i < len; ++i) wrapped[i] = g_iwram[(addr + i) & (kIwramSize - 1)];
    return wrapped;
}

TEST_F(Dispatch, AddressesThatNeverMatchATemplate) {
    struct Case {
        const char* name;
        u32 pc;
        bool view;
    } const cases[] = {
        {"ARM address not a multiple of 4", 0x03000402, true},
        {"BIOS region", 0x00000100, true},
        {"I/O region", 0x04000100, true},
        {"VRAM region", 0x06000100, true},
        {"save memory region", 0x0E000100, true},
        {"template start below the region", 0x03000000, true},
        {"no bound bus", 0x03000900, false},
    };
    // The template's code with its second word at offset 0x100 (every region
    // shows it) and at 0x03000000, its first word then at 0x02FFFFFC.
    poke_words(0x03000100 - 4, {kNop, kMovR0, kBxLr});
    poke_words(0x030003FE, {kNop, kMovR0, kBxLr});
    poke_words(0x03007FFC, {kNop});
    poke_words(0x03000000, {kMovR0, kBxLr});
    poke_words(0x03000900 - 4, {kNop, kMovR0, kBxLr});
    TemplateSet set;
    set.add_arm({kNop, kMovR0, kBxLr}, native_long, native_rom);
    set.register_builtin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log().clear();
        g_runtime_ram_code_view = c.view ? view_everywhere : nullptr;
        runtime_dispatch(c.pc);
        EXPECT_TRUE(g_native_calls.empty());
        EXPECT_EQ(runtime_has_static_entry(c.pc, 0), 0);
    }
    g_runtime_ram_code_view = view_everywhere;
    runtime_dispatch(0x03000100);  // the same code where it may match
    ASSERT_EQ(g_native_calls.size(), 1u);
    EXPECT_EQ(g_native_calls[0].base, 0x030000FCu);
}

// Without a code view a template entered anyway leaves at its first guard,
// uncharged, through dispatch.
TEST_F(Dispatch, TemplateWithoutACodeViewLeavesAtItsFirstGuard) {
    g_runtime_native_ram_base = 0x03000900;
    const u64 before = g_runtime_cycles;
    kvtest::ram_aot_2();
    EXPECT_EQ(g_cpu.R[15], 0x03000900u);
    EXPECT_EQ(g_runtime_cycles, before);
    EXPECT_THAT(log(), ElementsAre("overlay 03000900 A", "miss 03000900"));
}

TEST_F(Dispatch, InstructionMatchHelpers) {
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x03000000, 0, 4), 0);  // no code view
    g_runtime_ram_code_view = code_view;
    poke_words(0x03000010, {0xE3A004FF});
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x03000010, 0xE3A004FF, 4), 1);
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x03000010, 0x04FF, 2), 1);
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x03000010, 0xE3A004FE, 4), 0);
    EXPECT_EQ(runtime_native_ram_instruction_matches_masked(0x03000010, 0xE3A00123, 4, 0xFFFFF000), 1);
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x04000000, 0, 4), 0);  // no bytes there
    g_view_calls = 0;
    EXPECT_EQ(runtime_native_ram_instruction_matches(0x03000010, 0xE3A004FF, 3), 0);
    EXPECT_EQ(g_view_calls, 0);
    EXPECT_EQ(runtime_native_arm_immediate(0x03000010), 0xFF000000u);  // 0xFF ror 8
    poke_words(0x03000014, {0xE3A00042});
    EXPECT_EQ(runtime_native_arm_immediate(0x03000014), 0x42u);
}

TEST_F(Dispatch, LiveImmediateWithoutCodeIsFatal) {
    EXPECT_DEATH(runtime_native_arm_immediate(0x03000010),
                 "runtime_arm: unimplemented op native immediate view at pc=0x03000010");
}

// ---- Suspension and the multiplayer context ----

TEST_F(Dispatch, SuspendedDispatchRunsNothingAndHoldsThePc) {
    korvane::runtime_set_return_yield(true);
    g_cpu.R[15] = 0x08000202;
    EXPECT_TRUE(korvane::runtime_suspend_dispatch());
    g_cpu.R[15] = 0;
    runtime_dispatch(0x08000300);
    EXPECT_EQ(g_cpu.R[15], 0x08000202u);
    g_cpu.R[15] = 0;
    runtime_call_push_return(0x08000404);
    runtime_call_cancel_return(0x08000404);  // while suspended only R15 is restored
    EXPECT_EQ(g_cpu.R[15], 0x08000202u);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
    EXPECT_TRUE(korvane::runtime_dispatch_suspended());
    EXPECT_TRUE(log().empty());

    korvane::runtime_set_return_yield(false);
    EXPECT_FALSE(korvane::runtime_dispatch_suspended());
    EXPECT_THROW(korvane::runtime_suspend_dispatch(), RuntimeDispatchYield);
}

int throwing_ram_hook(u32, int) {
    korvane::runtime_suspend_dispatch();  // the return-yield flag is clear while the hook runs
    return 1;
}

TEST_F(Dispatch, RamHookRunsWithReturnYieldClearedAndRestoresItOnThrow) {
    korvane::runtime_set_return_yield(true);
    g_runtime_ram_dispatch_hook = throwing_ram_hook;
    EXPECT_THROW(runtime_dispatch(0x03000100), RuntimeDispatchYield);
    g_runtime_ram_dispatch_hook = nullptr;
    EXPECT_TRUE(korvane::runtime_suspend_dispatch());  // restored: suspends instead of throwing
}

int g_intercept_answer, g_gate_answer;
int intercept(u32 pc, int) { note("intercept %08X", pc); return g_intercept_answer; }
int gate(u32 pc, int) { note("gate %08X", pc); return g_gate_answer; }
void notify(u32 pc) { note("notify %08X", pc); }

TEST_F(Dispatch, ResumableContextInterceptsGatesAndRefusesFallbacks) {
    RuntimeArmContext context;
    context.dispatch_intercept = intercept;
    context.ram_dispatch_gate = gate;
    context.ram_dispatch_notify = notify;
    korvane::runtime_set_resumable_context(&context);
    EXPECT_TRUE(korvane::runtime_has_resumable_context());

    g_intercept_answer = 1;
    runtime_dispatch(0x08000300);
    EXPECT_THAT(log(), ElementsAre("intercept 08000300"));

    g_intercept_answer = 0;
    g_runtime_ram_dispatch_hook = ram_hook;
    log().clear();
    g_gate_answer = 0;
    runtime_dispatch(0x03000100);  // gate closed: the hook is skipped, the static row runs
    g_gate_answer = 1;
    g_ram_hook_answer = 1;
    runtime_dispatch(0x03000100);
    EXPECT_THAT(log(), ElementsAre("intercept 03000100", "gate 03000100", "fn 03000100", "fn 03000104",
                                   "intercept 03000100", "gate 03000100", "notify 03000100",
                                   "ramhook 03000100 A"));

    try {
        thumb(true);
        runtime_dispatch(0x08000600);
        ADD_FAILURE() << "a missing entry must throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "multiplayer native dispatch entry is missing: 08000600 (Thumb)");
    }
    g_runtime_force_interp_hook = force_hook;
    g_force_answer = 1;
    try {
        runtime_dispatch(0x08000200);
        ADD_FAILURE() << "a force-interpret request must throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "multiplayer requires native dispatch coverage");
    }
    korvane::runtime_set_resumable_context(nullptr);
    EXPECT_FALSE(korvane::runtime_has_resumable_context());
}

// ---- Calls and returns across translated functions ----

// Thumb callee at 0x08000500: one instruction, BX LR in its return form.
void gf_tfunc_08000500() {
    g_cpu.R[15] = 0x08000500;
    if (runtime_should_yield()) return;
    note("callee");
    const u32 v = g_cpu.R[14];
    g_cpu.R[15] = v & ~1u;
    g_cpu.cpsr = (v & 1u) ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
    runtime_tick(3);
    if (runtime_call_should_return(g_cpu.R[15])) return;
    runtime_dispatch_with_exchange(v);
}

// Thumb caller at 0x08000400: BL 0x08000500 (second half at 0x08000402).
void gf_tfunc_08000400() {
    g_cpu.R[15] = 0x08000402;
    if (runtime_should_yield()) return;
    const u32 ret = 0x08000404;
    g_cpu.R[14] = ret | 1u;
    g_cpu.R[15] = 0x08000500;
    runtime_call_push_return(ret);
    runtime_tick(3);
    runtime_dispatch(0x08000500);
    if (g_cpu.R[15] != ret) {
        runtime_call_cancel_return(ret);
        return;
    }
    note("back at %08X depth=%u", g_cpu.R[15], runtime_call_stack_depth());
}

void gf_tfunc_08000404() { note("return address dispatched"); }

TEST_F(Dispatch, ABlReturnsToItsNativeFrameThroughTheCallReturnStack) {
    const DispatchEntry rows[] = {
        {0x08000400, 1, 0, 0, gf_tfunc_08000400},
        {0x08000404, 1, 0, 0, gf_tfunc_08000404},
        {0x08000500, 1, 0, 0, gf_tfunc_08000500},
    };
    const NativeProgram program{rows, 3, nullptr, 0, nullptr, 0};
    runtime_select_native_program(&program);
    thumb(true);
    runtime_dispatch(0x08000400);
    EXPECT_THAT(log(), ElementsAre("callee", "back at 08000404 depth=0"));

    // Without a waiting frame the return address is dispatched instead.
    log().clear();
    g_cpu.R[14] = 0x08000405;
    runtime_dispatch(0x08000500);
    EXPECT_THAT(log(), ElementsAre("callee", "return address dispatched"));
}

}  // namespace
