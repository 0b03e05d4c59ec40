#include "src/runtime/overlay/overlay_adoption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "tests/src/runtime/overlay/overlay_compile_kit.h"
#include "tests/src/runtime/overlay/overlay_loader_kit.h"

namespace {

using korvane::OverlayAdoptionMode;
using korvane::overlay_key;
using kvtest::LoaderKit;
using Keys = std::vector<u64>;

// The guest entries the tests move around, by name: fixture functions in ROM,
// copies of one in EWRAM and IWRAM, and entries that have no code.
class Entries {
public:
    explicit Entries(const LoaderKit& kit) {
        const u32 thumb = kit.image.at("thumb_only");
        add("arm_literal", kit.image.at("arm_literal"), false);
        add("arm_after_pool", kit.image.at("arm_after_pool"), false);
        add("thumb_only", thumb, true);
        add("thumb_switch", kit.image.at("thumb_switch"), true);
        add("ewram_thumb", 0x02000000 + thumb - 0x08000000, true);
        add("iwram_thumb", 0x03000000 + thumb - 0x08000000, true);
        add("literal_as_thumb", kit.image.at("arm_literal"), true);
        add("no_code", 0x0E000000, false);
        add("bios_without_image", 0x00000100, true);
    }

    u64 key(const std::string& name) const { return by_name_.at(name); }
    u32 pc(const std::string& name) const { return static_cast<u32>(key(name) >> 1); }
    bool thumb(const std::string& name) const { return (key(name) & 1) != 0; }

    Keys keys(const std::vector<std::string>& names) const {
        Keys out;
        for (const std::string& n : names) out.push_back(key(n));
        return out;
    }

    // Keys as names, one space apart, in the order given.
    std::string names(const Keys& keys) const {
        std::string out;
        for (const u64 k : keys) {
            const auto it = std::find_if(by_name_.begin(), by_name_.end(), [&](const auto& e) { return e.second == k; });
            out += (out.empty() ? "" : " ") + (it == by_name_.end() ? kvtest::hex8(static_cast<u32>(k >> 1)) : it->first);
        }
        return out;
    }

private:
    void add(const std::string& name, u32 pc, bool thumb) { by_name_[name] = overlay_key(pc, thumb); }
    std::map<std::string, u64> by_name_;
};

u64 counter(int which) {
    u64 values[4] = {};
    korvane::overlay_counters(&values[0], &values[1], &values[2], &values[3]);
    return values[which];
}

// One replay's life, step by step: what each call answers, which overlays are
// active afterwards, and whether the step compiled on the game thread. The
// fixture functions also lie in EWRAM and IWRAM; RAM healing is off.
TEST(OverlayAdoption, ParkedAdoptionAndReplayControl) {
    LoaderKit kit;
    const Entries e(kit);
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->ewram);
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram);
    kit.start();

    auto mode = [](OverlayAdoptionMode m) {
        return [m] {
            korvane::overlay_set_adoption_mode(m);
            return std::string();
        };
    };
    auto request = [&](const std::string& name) {
        return [&, name] {
            const bool now = korvane::overlay_request_compile(e.pc(name), e.thumb(name));
            return std::string(now ? "true" : "false") + " inflight=" + std::to_string(counter(2)) +
                   " failed=" + std::to_string(counter(3));
        };
    };
    auto drain = [&] {
        return kit.drain_all() ? std::string() : std::string("the worker is still busy");
    };
    auto run = [&](const std::string& name) {
        return [&, name] {
            if (kit.run(e.pc(name), e.thumb(name)) != e.pc(name)) return std::string("not run");
            u64 calls = 0;
            korvane::overlay_query(e.pc(name), e.thumb(name), &calls);
            return "calls=" + std::to_string(calls);
        };
    };
    auto adopt = [&] { return "adopted: " + e.names(korvane::overlay_adopt_parked()); };
    auto set_active = [&](std::vector<std::string> names) {
        return [&, names] {
            std::string error = "untouched";
            const bool ok = korvane::overlay_replay_set_active(e.keys(names), &error);
            return ok ? "true, " + error : "false, " + error;
        };
    };
    auto stop = [] {
        korvane::overlay_loader_shutdown();
        return std::string();
    };

    struct Step {
        const char* what;
        std::function<std::string()> act;
        std::string answer;
        std::string active;
        bool compiles;
    };
    const Step steps[] = {
        {"recording starts", mode(OverlayAdoptionMode::parked), "", "", false},
        {"a miss goes to the worker", request("arm_after_pool"), "false inflight=1 failed=0", "", false},
        {"and another", request("thumb_only"), "false inflight=2 failed=0", "", false},
        {"finished results are parked", drain, "", "", false},
        {"a parked result does not run", run("arm_after_pool"), "not run", "", false},
        {"adopting activates both", adopt, "adopted: arm_after_pool thumb_only", "arm_after_pool thumb_only", false},
        {"nothing left to adopt", adopt, "adopted: ", "arm_after_pool thumb_only", false},
        {"an adopted overlay runs", run("arm_after_pool"), "calls=1", "arm_after_pool thumb_only", false},
        {"a third miss", request("thumb_switch"), "false inflight=1 failed=0", "arm_after_pool thumb_only", false},
        {"is parked too", drain, "", "arm_after_pool thumb_only", false},
        {"leaving parked mode adopts it", mode(OverlayAdoptionMode::immediate), "",
         "arm_after_pool thumb_only thumb_switch", false},

        {"an empty set pools everything", set_active({}), "true, untouched", "", false},
        {"a pooled overlay does not run", run("arm_after_pool"), "not run", "", false},
        {"playback starts", mode(OverlayAdoptionMode::replay_controlled), "", "", false},
        {"a ROM miss is dropped", request("arm_literal"), "false inflight=0 failed=0", "", false},
        {"every time", request("arm_literal"), "false inflight=0 failed=0", "", false},
        {"pooled overlays come back uncompiled", set_active({"thumb_only", "arm_after_pool"}), "true, untouched",
         "arm_after_pool thumb_only", false},
        {"with their call counts", run("arm_after_pool"), "calls=2", "arm_after_pool thumb_only", false},
        {"others compile now, RAM from a snapshot though RAM healing is off",
         set_active({"arm_after_pool", "arm_literal", "iwram_thumb"}), "true, untouched",
         "iwram_thumb arm_literal arm_after_pool", true},
        {"a new overlay starts counting at 0", run("arm_literal"), "calls=1", "iwram_thumb arm_literal arm_after_pool",
         false},
        {"the RAM overlay matches live RAM", run("iwram_thumb"), "calls=1", "iwram_thumb arm_literal arm_after_pool",
         false},
        {"once that RAM code is rewritten it no longer runs",
         [&] {
             kit.bus->iwram[e.pc("iwram_thumb") - 0x03000000] ^= 0x01;  // movs r0, #0x10
             return run("iwram_thumb")();
         },
         "not run", "iwram_thumb arm_literal arm_after_pool", false},
        {"entries without code are missing, in the order given",
         set_active({"no_code", "bios_without_image", "arm_after_pool"}),
         "false, cannot make native here: 0x0E000000(arm) 0x00000100(thumb)", "arm_after_pool", false},
        {"with RAM healing a RAM miss still compiles at once",
         [&] {
             kit.set("KORVANE_RAM_OVERLAY_HEAL", "1");
             return request("ewram_thumb")();
         },
         "true inflight=0 failed=0", "ewram_thumb arm_after_pool", true},

        {"the service stops", stop, "", "ewram_thumb arm_after_pool", false},
        {"pooled overlays still come back; nothing compiles",
         set_active({"thumb_only", "no_code", "literal_as_thumb"}),
         "false, cannot make native here: 0x0E000000(arm) 0x08000000(thumb) (self-heal recompile is disabled)",
         "thumb_only", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const u64 compile_ns = korvane::overlay_game_thread_compile_ns();
        EXPECT_EQ(step.act(), step.answer);
        EXPECT_EQ(e.names(korvane::overlay_active_keys()), step.active);
        EXPECT_EQ(korvane::overlay_game_thread_compile_ns() > compile_ns, step.compiles);
    }
}

// A background result meets an entry that replay control compiled on the
// game thread while the result was in flight. Immediate mode replaces the
// entry (count back to 0); parked mode keeps it until adoption; under replay
// control the result only goes to the pool. Without that entry the result
// ends up active, parked or pooled, and making it active later compiles
// nothing.
TEST(OverlayAdoption, BackgroundResultAfterASynchronousCompile) {
    struct Case {
        OverlayAdoptionMode mode;
        bool compiled_meanwhile;
        bool active_after_drain;
        u64 calls_after_drain;
        u64 calls_when_wanted;
    } cases[] = {
        {OverlayAdoptionMode::immediate, true, true, 0, 0},
        {OverlayAdoptionMode::immediate, false, true, 0, 0},
        {OverlayAdoptionMode::parked, true, true, 1, 0},
        {OverlayAdoptionMode::parked, false, false, 0, 0},
        {OverlayAdoptionMode::replay_controlled, true, true, 1, 1},
        {OverlayAdoptionMode::replay_controlled, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode)
                                        << (c.compiled_meanwhile ? ", compiled meanwhile" : ""));
        LoaderKit kit;
        kit.start();
        const u32 pc = kit.image.at("thumb_switch");
        const u64 key = overlay_key(pc, true);
        ASSERT_FALSE(korvane::overlay_request_compile(pc, true));
        korvane::overlay_set_adoption_mode(c.mode);
        if (c.compiled_meanwhile) {
            ASSERT_TRUE(korvane::overlay_replay_set_active({key}, nullptr));
            EXPECT_EQ(kit.run(pc, true), pc);
        }
        ASSERT_TRUE(kit.drain_all());
        u64 calls = 99;
        EXPECT_EQ(korvane::overlay_query(pc, true, &calls), c.active_after_drain);
        if (c.active_after_drain) {
            EXPECT_EQ(calls, c.calls_after_drain);
        }

        korvane::overlay_set_adoption_mode(OverlayAdoptionMode::immediate);
        const u64 compile_ns = korvane::overlay_game_thread_compile_ns();
        EXPECT_TRUE(korvane::overlay_replay_set_active({key}, nullptr));
        EXPECT_EQ(korvane::overlay_game_thread_compile_ns(), compile_ns) << "the result was kept";
        ASSERT_TRUE(korvane::overlay_query(pc, true, &calls));
        EXPECT_EQ(calls, c.calls_when_wanted);
    }
}

// A compile that fails under replay control names the key and leaves it
// out of the failed set: the next call compiles it.
TEST(OverlayAdoption, FailedReplayCompileIsTriedAgain) {
    LoaderKit kit;
    kvtest::write_script(kit.dir.file("broken-tcc"), "exit 1\n");
    kit.start();
    const u32 pc = kit.image.at("arm_after_pool");
    const u64 key = overlay_key(pc, false);
    kit.set("KORVANE_HEAL_TCC", kit.dir.file("broken-tcc"));
    std::string error;
    EXPECT_FALSE(korvane::overlay_replay_set_active({key}, &error));
    EXPECT_EQ(error, "cannot make native here: " + ("0x" + kvtest::hex8(pc)) + "(arm)");
    EXPECT_EQ(kvtest::failed_count(), 0u);
    EXPECT_FALSE(korvane::overlay_query(pc, false, nullptr));

    kit.set("KORVANE_HEAL_TCC", std::string(KV_BUILD_DIR) + "/overlay_toolchain/tcc/tcc");
    EXPECT_TRUE(korvane::overlay_replay_set_active({key}, nullptr));
    EXPECT_EQ(kit.run(pc, false), pc);
}

}  // namespace
