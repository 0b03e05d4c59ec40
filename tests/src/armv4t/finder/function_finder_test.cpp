// The finder's declarations, image reads, plausibility and prologue tests and
// collision bookkeeping, on assembled fixture images.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/armv4t/finder/function_finder.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;

using kvtest::kIwram;
constexpr u64 kNoAddress = 0xFFFFFFFFFFull;

struct QueryCase {
    const char* fixture;
    const char* what;
    std::function<u64(FunctionFinder&, const FinderFixture&)> query;
    u64 expected;
};

u64 mapped(const FunctionFinder& f, u32 address) {
    u32 out = 0;
    return f.map_addr_to_source(address, out) ? out : kNoAddress;
}

TEST(FunctionFinder, ImageQueriesOnFixtures) {
    const FinderFixture& queries = finder_fixture("image_queries");
    // The tail routine's two words are the image's last eight bytes.
    ASSERT_EQ(queries.at("arm_tail"), queries.end() - 8);

    const QueryCase cases[] = {
        // Code copies.
        {"image_queries", "two copies covering an address: the first declared maps it",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.add_code_copy(kIwram, x.at("arm_tail"), 0x100, "first");
             f.add_code_copy(kIwram, x.base, 0x100, "second");
             return mapped(f, kIwram + 4);
         },
         0x08000054},
        {"image_queries", "the first copy maps outside the image: the read fails, the second is not tried",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.add_code_copy(kIwram, x.end() + 0x100, 0x100, "first");
             f.add_code_copy(kIwram, x.base, 0x100, "second");
             return u64{f.can_read_at(kIwram, 2)} * 2 + (mapped(f, kIwram) == kNoAddress);
         },
         1},
        {"image_queries", "an address past a copy's end is taken as it is",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.add_code_copy(x.base, x.at("arm_tail"), 4, "one word");
             return mapped(f, x.base + 4);
         },
         0x08000004},
        // Plausibility.
        {"image_queries", "ARM entry 8 bytes before the end, thorough",
         [](FunctionFinder& f, const FinderFixture& x) { return f.looks_like_code(x.at("arm_tail"), CpuMode::Arm, true); },
         1},
        {"image_queries", "the same entry inside a data range",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.add_data_range(x.at("arm_tail"), x.end(), "tail");
             return f.looks_like_code(x.at("arm_tail"), CpuMode::Arm, true);
         },
         0},
        {"image_queries", "odd Thumb address",
         [](FunctionFinder& f, const FinderFixture& x) {
             return f.looks_like_code(x.at("thumb_push_lr") + 1, CpuMode::Thumb, false);
         },
         0},
        {"image_queries", "ARM address with bit 1 or bit 0 set",
         [](FunctionFinder& f, const FinderFixture& x) {
             return u64{f.looks_like_code(x.at("arm_prologue") + 2, CpuMode::Arm, false)} +
                    f.looks_like_code(x.at("arm_prologue") + 1, CpuMode::Arm, false);
         },
         0},
        {"image_queries", "undefined fifth instruction, thorough",
         [](FunctionFinder& f, const FinderFixture& x) {
             return f.looks_like_code(x.at("arm_undefined_fifth"), CpuMode::Arm, true);
         },
         0},
        {"image_queries", "undefined fifth instruction, not thorough",
         [](FunctionFinder& f, const FinderFixture& x) {
             return f.looks_like_code(x.at("arm_undefined_fifth"), CpuMode::Arm, false);
         },
         1},
        {"image_queries", "an address past the image's end",
         [](FunctionFinder& f, const FinderFixture& x) { return f.looks_like_code(x.end(), CpuMode::Arm, false); },
         0},
        {"bios_vectors", "an image at address 0: the reset vector decodes",
         [](FunctionFinder& f, const FinderFixture&) { return f.looks_like_code(0, CpuMode::Arm, true); },
         1},
        // Prologues.
        {"image_queries", "MOV ip, sp; STMDB sp!, {r4, lr}",
         [](FunctionFinder& f, const FinderFixture& x) { return f.is_arm_func_prologue(x.at("arm_prologue")); },
         1},
        {"image_queries", "STMDB sp!, {r4}",
         [](FunctionFinder& f, const FinderFixture& x) { return f.is_arm_func_prologue(x.at("arm_push_no_lr")); },
         0},
        {"image_queries", "STMIA sp!, {r4, lr}",
         [](FunctionFinder& f, const FinderFixture& x) { return f.is_arm_func_prologue(x.at("arm_stmia")); },
         0},
        {"bios_vectors", "a branch, then the push",
         [](FunctionFinder& f, const FinderFixture& x) { return f.is_arm_func_prologue(x.at("reset_vector")); },
         1},
        {"image_queries", "Thumb 0xB500",
         [](FunctionFinder& f, const FinderFixture& x) { return f.is_thumb_func_prologue(x.at("thumb_push_lr")); },
         1},
        {"image_queries", "Thumb 0xB410",
         [](FunctionFinder& f, const FinderFixture& x) { return f.is_thumb_func_prologue(x.at("thumb_push_r4")); },
         0},
        // Reads.
        {"image_queries", "read_u32_public on the last 3 bytes",
         [](FunctionFinder& f, const FinderFixture& x) { return f.read_u32_public(x.end() - 3); }, 0},
        {"image_queries", "read_u32_public on the last word (BX lr)",
         [](FunctionFinder& f, const FinderFixture& x) { return f.read_u32_public(x.end() - 4); }, 0xE12FFF1E},
        {"image_queries", "read_u16 through a copy",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.add_code_copy(kIwram, x.at("thumb_push_lr"), 2, "push");
             return f.read_u16(kIwram);
         },
         0xB500},
        // The setter test.
        {"setter_block", "a setter, window empty",
         [](FunctionFinder& f, const FinderFixture& x) {
             u32 ram = 0;
             return f.is_thumb_ram_leaf(x.at("setter_a"), &ram) ? ram : kNoAddress;
         },
         kNoAddress},
        {"setter_block", "a setter, window set: its RAM slot",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.set_callback_window(x.base, x.end());
             u32 ram = 0;
             return f.is_thumb_ram_leaf(x.at("setter_b"), &ram) ? ram : kNoAddress;
         },
         0x03001004},
        {"setter_block", "loads its slot address but stores nothing",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.set_callback_window(x.base, x.end());
             return f.is_thumb_ram_leaf(x.at("loads_no_store"));
         },
         0},
        {"setter_block", "a setter whose return lies past the window's end",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.set_callback_window(x.base, x.at("setter_a") + 4);
             return f.is_thumb_ram_leaf(x.at("setter_a"));
         },
         0},
        // Declarations and collisions.
        {"image_queries", "an empty data range holds nothing",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.add_data_range(x.base, x.base, "empty");
             return f.addr_in_data_range(x.base);
         },
         0},
        {"image_queries", "a relative table declares its bytes as data",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.add_thumb_relative_table(x.base + 0x10, 2, 5, x.base + 4);
             const DataRange* r = f.find_data_range(x.base + 0x19);
             return r && r->start == x.base + 0x10 && r->end == x.base + 0x1A &&
                    r->name == "Thumb relative jump_table" && !f.addr_in_data_range(x.base + 0x1A) &&
                    f.thumb_relative_tables.size() == 1;
         },
         1},
        {"image_queries", "a collision while speculative only sets the flag",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.add_data_range(x.base, x.base + 8, "data");
             f.speculative_walk = true;
             f.record_collision(x.base + 4, x.base + 0x40, "tfunc", "branch");
             return f.collisions.empty() && f.speculative_collision;
         },
         1},
        {"image_queries", "a collision otherwise names the range it fell into",
         [](FunctionFinder& f, const FinderFixture& x) {
             f.add_data_range(x.base, x.base + 8, "data");
             f.record_collision(x.base + 4, 0, "seed_name", "seed");
             const Collision& c = f.collisions.at(0);
             return !f.speculative_collision && c.address == x.base + 4 && c.owner == 0 &&
                    c.owner_name == "seed_name" && c.kind == "seed" && c.range_start == x.base &&
                    c.range_end == x.base + 8 && c.range_name == "data";
         },
         1},
    };
    for (const QueryCase& c : cases) {
        const FinderFixture& fixture = finder_fixture(c.fixture);
        FunctionFinder finder = fixture.finder();
        EXPECT_EQ(c.query(finder, fixture), c.expected) << c.fixture << ": " << c.what;
    }
}

TEST(FunctionFinder, ConstructionAndSeeds) {
    const FinderFixture& x = finder_fixture("image_queries");
    FunctionFinder f = x.finder();
    EXPECT_FALSE(f.callback_window_open());
    EXPECT_TRUE(f.harvest_pool_pointers);
    EXPECT_TRUE(f.entries_every_instruction);

    const FunctionSeed pinned{x.base, CpuMode::Thumb, "p", 0, false, true};
    const FunctionSeed plain{x.base, CpuMode::Arm, "", 0, false, false};
    f.add_seed(pinned);
    f.add_seed(plain);
    f.add_seed(pinned);  // kept: the run loop keeps the first of each key
    EXPECT_EQ(f.seeds, (std::vector<FunctionSeed>{pinned, plain, pinned}));
    EXPECT_EQ(f.pinned_keys, (std::unordered_set<u64>{seed_key(x.base, CpuMode::Thumb)}));

    f.add_exclude(x.base, "first");
    f.add_exclude(x.base, "second");
    EXPECT_EQ(f.exclude_reasons.at(x.base), "second");
}

}  // namespace
}  // namespace korvane
