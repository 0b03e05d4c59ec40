// Callee register effects on assembled Thumb callees: what survives a call,
// what makes a summary invalid, the limits, and the cache.
#include <gtest/gtest.h>

#include <string>

#include "src/armv4t/finder/function_finder.h"
#include "tests/src/armv4t/finder/finder_fixture.h"

namespace korvane {
namespace {

using kvtest::FinderFixture;
using kvtest::finder_fixture;
using Effects = FunctionFinder::ThumbCallEffects;

using kvtest::T;
constexpr u16 kAll = 0x7FFF;  // r0-r14
constexpr u16 bit(unsigned r) { return static_cast<u16>(1u << r); }

void expect_effects(const Effects& got, const Effects& want, const std::string& what) {
    EXPECT_EQ(got.valid, want.valid) << what;
    EXPECT_EQ(got.preserved, want.preserved) << what;
    EXPECT_EQ(got.writes_caller_stack, want.writes_caller_stack) << what;
}

TEST(CalleeEffects, SummariesOfSmallCallees) {
    const FinderFixture& x = finder_fixture("callback_analyses");
    const Effects invalid{};
    struct Case {
        const char* label;
        Effects effects;
    };
    const Case cases[] = {
        {"fx_push_pop", {true, kAll & ~bit(0), false}},
        {"fx_bx_lr", {true, kAll, false}},
        {"fx_mov_pc_lr", {true, kAll, false}},
        {"fx_to_arm", {true, kAll & ~bit(1), false}},
        {"fx_two_paths", {true, kAll & ~bit(1) & ~bit(2), false}},
        {"fx_local_frame", {true, kAll & ~bit(1), false}},
        {"fx_writes_caller", {true, kAll, true}},
        // The callee's summary reaches its callers: r0 and lr are lost.
        {"fx_calls_push_pop", {true, kAll & ~bit(0) & ~bit(14), false}},
        // A callee that writes into its caller's frame makes the caller do so too.
        {"fx_calls_writer", {true, kAll & ~bit(3) & ~bit(14), true}},
        {"fx_endless", invalid},
        {"fx_recursive", invalid},
        {"fx_calls_recursive", invalid},
        {"fx_unbalanced", invalid},
        {"fx_indirect", invalid},
        {"fx_swi", invalid},
    };
    for (const Case& c : cases) {
        FunctionFinder f = x.finder();
        expect_effects(f.thumb_call_effects(x.at(c.label), T, 0), c.effects, c.label);
        EXPECT_TRUE(f.call_effects_in_progress.empty()) << c.label;
    }
}

TEST(CalleeEffects, LimitsOfDepthCodeSlotsAndSteps) {
    const FinderFixture& x = finder_fixture("callback_analyses");
    const FinderFixture& far = finder_fixture("call_effects_far");
    const u16 lr_lost = kAll & ~bit(14);
    struct Case {
        const FinderFixture& fixture;
        const char* label;
        bool valid;
        u16 preserved;
    };
    const Case cases[] = {
        {x, "chain_1", true, lr_lost},   // eleven calls deep
        {x, "chain_0", false, 0},        // twelve
        {far, "far_fits", true, kAll},   // returns 4,094 bytes on
        {far, "far_past", false, 0},     // 4,096 bytes on
        {x, "fx_128_slots", true, kAll},
        {x, "fx_129_slots", false, 0},
        {x, "fx_eight_diamonds", true, static_cast<u16>(kAll & ~0x1FE)},  // 256 paths
        {x, "fx_ten_diamonds", false, 0},  // 1,024 paths: more than 2,048 steps
    };
    for (const Case& c : cases) {
        FunctionFinder f = c.fixture.finder();
        expect_effects(f.thumb_call_effects(c.fixture.at(c.label), T, 0), {c.valid, c.preserved, false}, c.label);
    }

    FunctionFinder f = x.finder();
    EXPECT_TRUE(f.thumb_call_effects(x.at("fx_bx_lr"), T, 11).valid);
    EXPECT_FALSE(f.thumb_call_effects(x.at("fx_push_pop"), T, 12).valid);
    EXPECT_FALSE(f.call_effects_cache.contains(seed_key(x.at("fx_push_pop"), T))) << "a refusal is not cached";
    EXPECT_FALSE(f.thumb_call_effects(x.at("fx_bx_lr") + 1, T, 0).valid) << "misaligned";
    EXPECT_FALSE(f.thumb_call_effects(x.at("fx_bx_lr") + 2, CpuMode::Arm, 0).valid) << "misaligned for ARM";
    EXPECT_FALSE(f.thumb_call_effects(x.end() + 0x100, T, 0).valid) << "outside the image";
    f.add_data_range(x.at("fx_push_pop"), x.at("fx_push_pop") + 2, "data");
    EXPECT_FALSE(f.thumb_call_effects(x.at("fx_push_pop"), T, 0).valid) << "in a data range";
}

TEST(CalleeEffects, SecondRequestsAnswerFromTheCache) {
    const FinderFixture& x = finder_fixture("callback_analyses");
    FunctionFinder f = x.finder();
    const u32 caller = x.at("fx_calls_push_pop");
    const u32 callee = x.at("fx_push_pop");
    const u32 recursive = x.at("fx_recursive");
    ASSERT_TRUE(f.thumb_call_effects(caller, T, 0).valid);
    ASSERT_FALSE(f.thumb_call_effects(recursive, T, 0).valid);

    // The nested callee was summarised on the way; both answers, the invalid
    // one too, are kept, and a second request reads them without exploring.
    for (const u32 at : {caller, callee, recursive}) {
        ASSERT_TRUE(f.call_effects_cache.contains(seed_key(at, T))) << std::hex << at;
        const Effects marker{true, 0x1234, true};
        f.call_effects_cache[seed_key(at, T)] = marker;
        expect_effects(f.thumb_call_effects(at, T, 0), marker, "cached");
    }
}

}  // namespace
}  // namespace korvane
