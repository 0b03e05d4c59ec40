// The register facts of a function walk on assembled fixture images: the
// targets they resolve, the facts a walk leaves behind, and the seeds and
// records the harvesting rules make of them.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "src/armv4t/cpu/arm_decoder.h"
#include "src/armv4t/finder/function_finder.h"
#include "src/armv4t/finder/function_walk.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;

using kvtest::T;
using kvtest::A;
using kvtest::kIwram;

FunctionSeed walk_seed(u32 address, CpuMode mode, bool speculative) {
    return FunctionSeed{address, mode, "", 0, speculative, false};
}

// A label, or a place a few bytes after it.
struct At {
    const char* label;
    u32 offset = 0;
};

std::vector<u32> addresses(const FinderFixture& x, const std::vector<At>& places) {
    std::vector<u32> out;
    for (const At& p : places) out.push_back(x.at(p.label) + p.offset);
    return out;
}

const char* fixture_of(CpuMode mode) { return mode == T ? "walk_facts_thumb" : "walk_facts_arm"; }

TEST(WalkRegisterFacts, ResolvesComputedLoadedAndPoppedTargets) {
    struct Case {
        CpuMode mode;
        const char* entry;
        const char* what;
        std::vector<At> calls;        // `call_targets`
        std::vector<At> other_seeds;  // `pending_seeds`, in the other set
    };
    const Case cases[] = {
        {T, "push_pop_known", "PUSH {r4, lr} with lr known, POP {r4, pc}", {{"thumb_target"}}, {}},
        {T, "push_pop_unknown", "the same with lr unknown", {}, {}},
        {T, "push_pop_moved", "sp moved between the push and the pop", {}, {}},
        {T, "mov_pc", "MOV pc, r0 with r0 known", {{"thumb_target"}}, {}},
        {T, "pc_aligned", "Thumb ADR at 4n + 2 reads pc as 4n + 4", {}, {{"pc_aligned_arm"}}},
        {A, "ldr_pc_literal", "LDR pc from a literal", {{"arm_leaf"}}, {}},
        {A, "rotated_load", "a load from 4n + 2 rotates the word by 16", {{"image_start"}}, {}},
        {A, "adr_arm", "ARM ADR reads pc as the address + 8", {{"adr_arm_target"}}, {}},
        {A, "add_pc_register", "ADD pc, pc, r1: the address + 8 + r1", {{"add_pc_register_target"}}, {}},
        {A, "mov_pc_register", "MOV pc, r1", {{"arm_leaf"}}, {}},
        {A, "add_pc_thumb", "ADD pc, r1, #1 with an odd result: Thumb", {}, {{"thumb_code"}}},
        {A, "alias_slot", "STR r0, [r3, #4] then LDR pc, [r3, #4] with r3 = r2 in RAM", {{"arm_leaf"}}, {}},
        {A, "alias_clobbered", "r2 changes between the store and the load", {}, {}},
        {A, "slot_strb", "a byte store forgets every slot", {}, {}},
        {A, "slot_unknown_store", "a store of an unknown value forgets every slot", {}, {}},
        {A, "slot_writeback", "a written-back base forgets its slots", {}, {}},
        {A, "stored_pc", "STR pc stores the address + 12", {{"stored_pc_resume"}}, {}},
        {A, "ldm_forgets", "LDM reloads the register", {}, {}},
        {A, "push_pop_arm", "STMDB sp!, {r4, lr}; LDMIA sp!, {r4, pc}", {{"arm_leaf"}}, {}},
        {A, "nine_slots_first", "the ninth store took the first slot", {}, {}},
        {A, "nine_slots_second", "the second slot is still there", {{"arm_leaf", 4}}, {}},
        {A, "nine_slots_ninth", "the ninth store is there", {{"arm_leaf", 32}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        const FinderFixture& x = finder_fixture(fixture_of(c.mode));
        FunctionFinder f = x.finder();
        f.discover_one(x.at(c.entry), c.mode, "", 0, false);
        ASSERT_EQ(f.functions.size(), 1u);
        EXPECT_EQ(f.functions[0].call_targets, addresses(x, c.calls));
        std::vector<FunctionSeed> seeds;
        const CpuMode other = c.mode == T ? A : T;
        for (u32 a : addresses(x, c.other_seeds)) seeds.push_back(walk_seed(a, other, false));
        EXPECT_EQ(f.pending_seeds, seeds);
    }
}

// The facts a walk leaves once it ends; each case checks what its rule made.
using FactsCheck = std::function<void(const FunctionWalk&, const FinderFixture&)>;

TEST(WalkRegisterFacts, FactsTheWalkLeaves) {
    struct Case {
        CpuMode mode;
        const char* entry;
        const char* what;
        bool window;
        FactsCheck check;
    };
    const Case cases[] = {
        {T, "pool_thumb", "a literal x + 1: r0 known, stamped pc-relative", false,
         [](const FunctionWalk& w, const FinderFixture& x) {
             EXPECT_TRUE(w.facts.values[0].known);
             EXPECT_EQ(w.facts.values[0].value, x.at("thumb_target") + 1);
             EXPECT_EQ(w.facts.literal_stamp[0], 1u);
         }},
        {T, "literal_stamp", "ADR stamps; a later MOVS clears the stamp", false,
         [](const FunctionWalk& w, const FinderFixture& x) {
             EXPECT_EQ(w.facts.values[1].value, x.at("table"));
             EXPECT_EQ(w.facts.literal_stamp[1], 1u);
             EXPECT_EQ(w.facts.values[2].value, 0u);
             EXPECT_EQ(w.facts.literal_stamp[2], 0u);
         }},
        {A, "alias_slot", "MOV r3, r2: r3 known and aliased; the store keyed on r2", false,
         [](const FunctionWalk& w, const FinderFixture& x) {
             EXPECT_TRUE(w.facts.values[3].known);
             EXPECT_EQ(w.facts.values[3].value, 0x03000200u);
             EXPECT_TRUE(w.facts.aliases[3].known);
             EXPECT_EQ(w.facts.aliases[3].base, 2);
             EXPECT_EQ(w.facts.aliases[3].offset, 0);
             int used = 0;
             for (const StackSlot& s : w.facts.slots) {
                 if (!s.used) continue;
                 ++used;
                 EXPECT_EQ(s.base, 2);
                 EXPECT_EQ(s.offset, 4);
                 EXPECT_EQ(s.value, x.at("arm_leaf"));
             }
             EXPECT_EQ(used, 1);
         }},
        {T, "bound_hi", "CMP r0, #5; BHI: r0 <= 5, stamped now", false,
         [](const FunctionWalk& w, const FinderFixture&) {
             EXPECT_TRUE(w.facts.bounds[0].known);
             EXPECT_EQ(w.facts.bounds[0].max_value, 5u);
             EXPECT_EQ(w.facts.bounds[0].stamp, w.generation);
         }},
        {T, "bound_cs", "CMP r1, #5; BCS: r1 <= 4", false,
         [](const FunctionWalk& w, const FinderFixture&) {
             EXPECT_TRUE(w.facts.bounds[1].known);
             EXPECT_EQ(w.facts.bounds[1].max_value, 4u);
         }},
        {T, "bound_then_call", "the bound outlives a call, dated before it", false,
         [](const FunctionWalk& w, const FinderFixture&) {
             EXPECT_TRUE(w.facts.bounds[0].known);
             EXPECT_EQ(w.facts.bounds[0].stamp, 1u);
             EXPECT_EQ(w.generation, 3u);  // one per BL half
         }},
        {T, "bound_then_load", "a load into the register clears its bound", false,
         [](const FunctionWalk& w, const FinderFixture&) { EXPECT_FALSE(w.facts.bounds[0].known); }},
        {T, "shifted_table", "LSLS r1, r0, #2 of a bounded r0, added to a table", false,
         [](const FunctionWalk& w, const FinderFixture& x) {
             const ShiftedIndex& s = w.facts.shifted[1];
             EXPECT_TRUE(s.valid);
             EXPECT_EQ(s.shift, 2);
             EXPECT_TRUE(s.has_bound);
             EXPECT_EQ(s.bound, 3u);
             EXPECT_EQ(s.source, 0);
             EXPECT_TRUE(s.linked);
             const TableBase& t = w.facts.tables[3];
             EXPECT_TRUE(t.valid);
             EXPECT_EQ(t.base, x.at("table"));
             EXPECT_EQ(t.scale, 4u);
             EXPECT_TRUE(t.has_bound);
             EXPECT_EQ(t.bound, 3u);
         }},
        {T, "late_bound_table", "a shifted index takes its source's later bound", false,
         [](const FunctionWalk& w, const FinderFixture&) {
             EXPECT_FALSE(w.facts.shifted[1].has_bound);
             EXPECT_TRUE(w.facts.tables[3].has_bound);
             EXPECT_EQ(w.facts.tables[3].bound, 3u);
         }},
        {T, "open_table", "a table plus an unknown register: scale unknown", false,
         [](const FunctionWalk& w, const FinderFixture& x) {
             const TableBase& t = w.facts.tables[3];
             EXPECT_TRUE(t.valid);
             EXPECT_EQ(t.base, x.at("table"));
             EXPECT_EQ(t.scale, 0u);
             EXPECT_FALSE(t.has_bound);
         }},
        {A, "shifted_table_arm", "ADD r3, r2, r1, LSL #2 with r1 <= 7", false,
         [](const FunctionWalk& w, const FinderFixture& x) {
             const TableBase& t = w.facts.tables[3];
             EXPECT_TRUE(t.valid);
             EXPECT_EQ(t.base, x.at("table_arm"));
             EXPECT_EQ(t.scale, 4u);
             EXPECT_TRUE(t.has_bound);
             EXPECT_EQ(t.bound, 7u);
         }},
        {T, "byte_shapes", "byte loads, a scaled byte, a byte-indexed table; window empty", false,
         [](const FunctionWalk& w, const FinderFixture& x) {
             const RegisterFacts& f = w.facts;
             EXPECT_TRUE(f.byte_marks[1].byte);
             EXPECT_FALSE(f.byte_marks[1].is_signed);
             EXPECT_TRUE(f.byte_indices[1].valid);
             EXPECT_EQ(f.byte_indices[1].origin, x.at("byte_shapes"));
             EXPECT_EQ(f.byte_indices[1].scale, 1u);
             EXPECT_TRUE(f.byte_indices[2].valid);
             EXPECT_EQ(f.byte_indices[2].origin, x.at("byte_shapes"));
             EXPECT_EQ(f.byte_indices[2].scale, 4u);
             EXPECT_TRUE(f.byte_bases[4].valid);
             EXPECT_EQ(f.byte_bases[4].base, x.at("table"));
             EXPECT_EQ(f.byte_bases[4].stride, 4u);
             EXPECT_TRUE(f.byte_marks[6].byte);  // LSRS #24
             EXPECT_FALSE(f.byte_marks[6].is_signed);
             EXPECT_TRUE(f.byte_marks[5].byte);  // LDRSB: a signed mark, no index
             EXPECT_TRUE(f.byte_marks[5].is_signed);
             EXPECT_FALSE(f.byte_indices[5].valid);
             EXPECT_TRUE(f.byte_marks[7].byte);  // ASRS #24
             EXPECT_TRUE(f.byte_marks[7].is_signed);
         }},
        {T, "byte_shapes", "with the window set LDRSB gives a signed byte index", true,
         [](const FunctionWalk& w, const FinderFixture& x) {
             EXPECT_TRUE(w.facts.byte_indices[5].valid);
             EXPECT_TRUE(w.facts.byte_indices[5].is_signed);
             EXPECT_EQ(w.facts.byte_indices[5].origin, x.at("byte_signed_load") - 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        const FinderFixture& x = finder_fixture(fixture_of(c.mode));
        FunctionFinder f = x.finder();
        if (c.window) f.set_callback_window(x.base, x.end());
        FunctionWalk walk(f);
        ASSERT_TRUE(walk.begin(x.at(c.entry), c.mode, "", 0, false));
        walk.walk();
        c.check(walk, x);
    }
}

TEST(WalkRegisterFacts, BoundsOfBranchTargetsAndEntries) {
    const FinderFixture& x = finder_fixture("walk_facts_thumb");
    struct Case {
        const char* entry;
        const char* what;
        std::vector<std::pair<const char*, FunctionFinder::SeedBound>> seed_bounds;
    };
    const Case cases[] = {
        {"bound_ls", "BLS t: t starts with r0 <= 5", {{"bound_ls_target", {0, 5}}}},
        {"bound_cc", "BCC t after CMP r2, #5: r2 <= 4", {{"bound_cc_target", {2, 4}}}},
        {"bound_cc_zero", "CMP r0, #0; BCC: nothing", {}},
        {"bound_eq", "BEQ: nothing", {}},
        {"bound_gap", "an instruction between CMP and branch: nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        FunctionFinder f = x.finder();
        FunctionWalk walk(f);
        ASSERT_TRUE(walk.begin(x.at(c.entry), T, "", 0, false));
        walk.walk();
        EXPECT_EQ(f.seed_bounds.size(), c.seed_bounds.size());
        for (const auto& [label, bound] : c.seed_bounds) {
            ASSERT_TRUE(f.seed_bounds.contains(x.at(label)));
            EXPECT_EQ(f.seed_bounds.at(x.at(label)).reg, bound.reg);
            EXPECT_EQ(f.seed_bounds.at(x.at(label)).max_value, bound.max_value);
        }
        for (const RegBound& b : walk.facts.bounds) EXPECT_FALSE(b.known);
    }

    // The walk of the target starts with the bound, dated at its first generation.
    FunctionFinder f = x.finder();
    f.discover_one(x.at("bound_ls"), T, "", 0, false);
    FunctionWalk target(f);
    ASSERT_TRUE(target.begin(x.at("bound_ls_target"), T, "", 0, false));
    EXPECT_TRUE(target.facts.bounds[0].known);
    EXPECT_EQ(target.facts.bounds[0].max_value, 5u);
    EXPECT_EQ(target.facts.bounds[0].stamp, 1u);
}

TEST(WalkRegisterFacts, LiteralCodePointersBecomePoolSeeds) {
    struct Case {
        CpuMode mode;
        const char* entry;
        const char* what;
        std::vector<FunctionSeed> (*expected)(const FinderFixture&);
        bool harvest = true;
        const char* data = nullptr;  // a data range over this label's first bytes
    };
    const auto none = [](const FinderFixture&) { return std::vector<FunctionSeed>{}; };
    const auto thumb_target = [](const FinderFixture& x) {
        return std::vector<FunctionSeed>{walk_seed(x.at("thumb_target"), T, true)};
    };
    const Case cases[] = {
        {T, "pool_thumb", "an odd literal x + 1: a speculative Thumb walk_seed at x", thumb_target},
        {T, "pool_thumb", "none while pool pointers are not harvested", none, false},
        {T, "pool_thumb", "none into data", none, true, "thumb_target"},
        {A, "pool_arm_function", "a literal ARM prologue: an ARM walk_seed",
         [](const FinderFixture& x) { return std::vector<FunctionSeed>{walk_seed(x.at("arm_function"), A, true)}; }},
        {A, "pool_arm_leaf", "ARM code without a prologue: none", none},
        {A, "pool_odd_half", "a literal 4n + 2: none", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        const FinderFixture& x = finder_fixture(fixture_of(c.mode));
        FunctionFinder f = x.finder();
        f.harvest_pool_pointers = c.harvest;
        if (c.data) f.add_data_range(x.at(c.data), x.at(c.data) + 4, "data");
        f.discover_one(x.at(c.entry), c.mode, "", 0, false);
        EXPECT_EQ(f.pending_pool_seeds, c.expected(x));
        EXPECT_EQ(f.stats.pool_pointer_seeds, c.expected(x).size());
    }
}

TEST(WalkRegisterFacts, InterruptHandlerStoredToItsPointerIsACertainEntry) {
    struct Case {
        CpuMode mode;
        const char* entry;
        const char* what;
        const char* handler;  // nullptr: no walk_seed
    };
    const Case cases[] = {
        {T, "irq_install", "a Thumb handler: one walk_seed", "irq_handler"},
        {T, "irq_install_twice", "stored twice: still one walk_seed", "irq_handler"},
        {T, "irq_wrong_slot", "stored to 0x03007FF8: none", nullptr},
        {T, "irq_not_cartridge", "a RAM address: none", nullptr},
        {A, "irq_install_arm", "an ARM handler", "arm_function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        const FinderFixture& x = finder_fixture(fixture_of(c.mode));
        FunctionFinder f = x.finder();
        f.discover_one(x.at(c.entry), c.mode, "", 0, false);
        std::vector<FunctionSeed> expected;
        if (c.handler) expected.push_back(walk_seed(x.at(c.handler), c.mode, false));
        EXPECT_EQ(f.pending_callback_seeds, expected);
        if (c.handler) {
            EXPECT_TRUE(f.callback_keys.contains(seed_key(x.at(c.handler), c.mode)));
        }
    }
}

TEST(WalkRegisterFacts, BranchContextsWithinSixtyFourBytes) {
    const FinderFixture& x = finder_fixture("walk_facts_thumb");
    struct Case {
        const char* entry;
        const char* what;
        std::vector<const char*> sites;
        bool copied = false;  // walked at a RAM address from its image bytes
    };
    const Case cases[] = {
        {"context_forward", "MOVS r0, #1; B forward", {"context_forward"}},
        {"context_no_immediate", "no MOV of an immediate", {}},
        {"context_backward", "a backward B", {}},
        {"context_far", "the B lies beyond 64 bytes", {}},
        {"context_after_call", "the window restarts after the call", {"context_after_call_resume"}},
        {"context_forward", "code not at its own address", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        FunctionFinder f = x.finder();
        if (c.copied) {
            f.discover_one(kIwram, T, "", x.at(c.entry), false);
        } else {
            f.discover_one(x.at(c.entry), T, "", 0, false);
        }
        std::set<u32> sites;
        for (const char* label : c.sites) sites.insert(x.at(label));
        EXPECT_EQ(f.deferred_callback_sites, sites);
    }
}

TEST(WalkRegisterFacts, RelativeTableOffsetsNeedTheWindowAndTheVeneer) {
    const FinderFixture& x = finder_fixture("walk_facts_thumb");
    struct Case {
        const char* entry;
        const char* what;
        bool window;
        std::set<u32> offsets;
    };
    const Case cases[] = {
        {"relative_call", "LDR, ADD, BL to BX of the sum: offset 8", true, {8}},
        {"relative_call", "window empty: nothing", false, {}},
        {"relative_wrong_veneer", "the veneer branches through another register", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        FunctionFinder f = x.finder();
        if (c.window) f.set_callback_window(x.base, x.end());
        f.discover_one(x.at(c.entry), T, "", 0, false);
        EXPECT_EQ(f.relative_offsets, c.offsets);
        EXPECT_EQ(f.relative_tables_dirty, !c.offsets.empty());
    }
}

TEST(WalkRegisterFacts, CopyLoopOfCodePointersSeedsTheCallbacks) {
    const FinderFixture& x = finder_fixture("walk_facts_thumb");
    struct Case {
        const char* entry;
        const char* what;
        bool window;
        bool seeds;
    };
    const Case cases[] = {
        {"copy_loop", "three pointers copied from a table to IWRAM", true, true},
        {"copy_loop", "window empty: nothing", false, false},
        {"fill_loop", "a constant stored, no table read: nothing", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        FunctionFinder f = x.finder();
        if (c.window) f.set_callback_window(x.base, x.end());
        f.discover_one(x.at(c.entry), T, "", 0, false);
        if (!c.seeds) {
            EXPECT_EQ(f.stats.copy_loop_callback_seeds, 0u);
            continue;
        }
        EXPECT_EQ(f.pending_callback_seeds,
                  (std::vector<FunctionSeed>{walk_seed(x.at("callback_a"), T, true), walk_seed(x.at("callback_b"), T, true),
                                             walk_seed(x.at("callback_c"), T, true)}));
        EXPECT_EQ(f.stats.copy_loop_callback_seeds, 3u);
    }
}

TEST(WalkRegisterFacts, LoopRewritingCopiedCodeIsARamCodePatch) {
    const FinderFixture& x = finder_fixture("walk_facts_arm");
    struct Case {
        const char* entry;
        const char* what;
        bool copy;  // the RAM code is declared as a copy of the image
        bool patch;
    };
    const Case cases[] = {
        {"ram_patch", "LDR; CMP; STREQ of a STR over copied code", true, true},
        {"ram_patch", "RAM that holds no copy", false, false},
        {"ram_patch_not_store", "the replacement is no STR", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
        FunctionFinder f = x.finder();
        if (c.copy) f.add_code_copy(kIwram, x.at("arm_leaf"), 16, "copy");
        f.discover_one(x.at(c.entry), A, "", 0, false);
        std::vector<std::array<u32, 3>> patches;
        for (const RamCodePatch& p : f.ram_code_patches) patches.push_back({p.code_base, p.match, p.replacement});
        std::vector<std::array<u32, 3>> expected;
        if (c.patch) expected.push_back({kIwram, 0xE3A00000u, 0xE5810000u});
        EXPECT_EQ(patches, expected);
    }
}

TEST(WalkRegisterFacts, MayClobberRegister) {
    struct Case {
        u32 word;
        const char* what;
        u16 clobbered;  // bit n: rn
    };
    const Case cases[] = {
        {0xE5910000, "LDR r0, [r1]", 0x0001},
        {0xE4910004, "LDR r0, [r1], #4", 0x0003},
        {0xE5810000, "STR r0, [r1]", 0x0000},
        {0xE5A10004, "STR r0, [r1, #4]!", 0x0002},
        {0xE8BD4010, "LDMIA sp!, {r4, lr}", 0x6010},
        {0xE92D4010, "STMDB sp!, {r4, lr}", 0x2000},
        {0xE0810392, "UMULL r0, r1, r2, r3", 0x0003},
        {0xE1A00001, "MOV r0, r1", 0x0001},
        {0xE3500005, "CMP r0, #5", 0x0000},
        {0xE12FFF1E, "BX lr", 0x0000},
        {0xEB000000, "BL", 0xFFFF},
        {0xEF000000, "SWI", 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const armv4t::Instr in = armv4t::ArmDecoder::decode(c.word, 0x08000000);
        u16 mask = 0;
        for (u8 r = 0; r < 16; ++r) {
            if (may_clobber_register(in, r)) mask = static_cast<u16>(mask | (1u << r));
        }
        EXPECT_EQ(mask, c.clobbered);
    }
}

}  // namespace
}  // namespace korvane
