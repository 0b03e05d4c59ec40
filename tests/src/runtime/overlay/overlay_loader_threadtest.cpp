#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_work_samples.h"
#include "src/runtime/overlay/overlay_adoption.h"
#include "tests/src/runtime/overlay/overlay_compile_kit.h"
#include "tests/src/runtime/overlay/overlay_loader_kit.h"

namespace {

using korvane::OverlayAdoptionMode;

// A stop while the worker compiles waits for that compile; the final drain
// makes its result active, or parks it while a recording runs. A shutdown
// after a long run compiles the request queued behind it too, into the
// cache, so the next start loads both; one right after the start (its budget
// is half the time the service ran) and a new start drop it from the
// in-flight set, and a later request compiles it.
TEST(OverlayLoaderThreads, StopDuringACompile) {
    struct Case {
        bool shutdown;
        OverlayAdoptionMode mode;
        bool long_run;
    } cases[] = {
        {true, OverlayAdoptionMode::immediate, true},
        {true, OverlayAdoptionMode::parked, true},
        {true, OverlayAdoptionMode::immediate, false},
        // (A start loads what the cache holds whatever the mode.)
        {false, OverlayAdoptionMode::immediate, true},
    };
    for (const Case& c : cases) {
        const bool shutdown = c.shutdown;
        const OverlayAdoptionMode mode = c.mode;
        const bool compiles_queued = shutdown && c.long_run;
        SCOPED_TRACE(std::string(shutdown ? "shutdown, " : "new start, ") +
                     (mode == OverlayAdoptionMode::parked ? "parked" : "immediate") +
                     (c.long_run ? "" : ", right after the start"));
        kvtest::LoaderKit kit;
        const std::string started = kit.dir.file("started");
        const std::string go = kit.dir.file("go");
        kvtest::write_script(kit.dir.file("tcc"), "touch '" + started + "'\nwhile [ ! -e '" + go +
                                                      "' ]; do sleep 0.01; done\nexec '" +
                                                      std::string(KV_BUILD_DIR) +
                                                      "/overlay_toolchain/tcc/tcc' \"$@\"\n");
        kit.set("KORVANE_HEAL_TCC", kit.dir.file("tcc"));
        kit.start();
        if (c.long_run) korvane::overlay_service().started_ns -= 60'000'000'000;  // as if it ran a minute
        korvane::overlay_set_adoption_mode(mode);
        const u32 first = kit.image.at("arm_after_pool");
        const u32 second = kit.image.at("thumb_only");
        EXPECT_FALSE(korvane::overlay_request_compile(first, false));
        const i64 deadline = korvane::platform::steady_ns() + 30'000'000'000;
        while (!kvtest::file_exists(started) && korvane::platform::steady_ns() < deadline) {
            korvane::platform::yield_cpu();
        }
        ASSERT_TRUE(kvtest::file_exists(started)) << "the worker never started the compiler";
        EXPECT_FALSE(korvane::overlay_request_compile(second, true));

        // The compiler goes on only once the stop has begun.
        if (!c.long_run) korvane::overlay_service().started_ns = korvane::platform::steady_ns();
        const std::string sha1 = kit.sha1;
        std::thread stopper([shutdown, sha1] {
            if (shutdown) {
                korvane::overlay_loader_shutdown();
            } else {
                korvane::overlay_loader_init("", sha1.c_str(), nullptr);
            }
        });
        while (!korvane::overlay_service().stop.load()) korvane::platform::yield_cpu();
        kvtest::write_text(go, "");
        stopper.join();
        if (!shutdown) korvane::overlay_drain_ready();

        std::vector<u64> finished{korvane::overlay_key(first, false)};
        if (compiles_queued) finished.push_back(korvane::overlay_key(second, true));
        if (mode == OverlayAdoptionMode::parked) {
            EXPECT_FALSE(korvane::overlay_query(first, false, nullptr)) << "parked, not active";
            std::vector<u64> adopted = korvane::overlay_adopt_parked();
            std::sort(adopted.begin(), adopted.end());
            std::sort(finished.begin(), finished.end());
            EXPECT_EQ(adopted, finished);
            korvane::overlay_set_adoption_mode(OverlayAdoptionMode::immediate);
        }
        EXPECT_TRUE(korvane::overlay_query(first, false, nullptr)) << "the finished compile is kept";
        EXPECT_EQ(korvane::overlay_query(second, true, nullptr), compiles_queued);
        u64 inflight = 9, failed = 9;
        korvane::overlay_counters(nullptr, nullptr, &inflight, &failed);
        EXPECT_EQ(inflight, 0u);
        EXPECT_EQ(failed, 0u);

        if (shutdown) {
            EXPECT_EQ(overlay_try_dispatch(first, 0), 0) << "the service is off";
            korvane::overlay_service().healed.clear();
            const std::string line = kit.start();
            EXPECT_NE(line.find(compiles_queued ? "warm_loaded=2" : "warm_loaded=1"), std::string::npos) << line;
        }
        if (!compiles_queued) {
            EXPECT_FALSE(korvane::overlay_request_compile(second, true));
            EXPECT_TRUE(kit.drain_until_active(second, true));
        }
        EXPECT_EQ(kit.run(second, true), second);
    }
}

// The second tier: from its first frame on, the tcc-built entry with the
// most calls, at least kSecondTierCalls, goes to the worker, which builds it
// again with the system compiler into that compiler's folder; at a drain its
// library takes the entry's place, its call count kept, and runs as the old
// one did. An entry below the count stays with tcc, and nothing is taken
// while overlays are parked, nor counted in frames of a run that has time
// to spare at its pace. Work-RAM code the same, while RAM holds it.
TEST(OverlayLoaderThreads, SecondTierRebuildsTheHottestEntry) {
    if (!korvane::gcc_toolchain_available()) GTEST_SKIP() << "no system compiler on PATH";
    kvtest::LoaderKit kit(
        std::map<std::string, std::string>{{"KORVANE_HEAL_BACKEND", ""}, {"KORVANE_RAM_OVERLAY_HEAL", "1"}});
    kit.start();
    korvane::OverlayService& s = korvane::overlay_service();
    ASSERT_TRUE(s.second_tier) << "tcc first, a system compiler on PATH";
    const u32 hot = kit.image.at("arm_after_pool"), cool = kit.image.at("thumb_only");
    const korvane::OverlayKey hot_key = korvane::overlay_key(hot, false), cool_key = korvane::overlay_key(cool, true);
    korvane::overlay_request_compile(hot, false);
    ASSERT_TRUE(kit.drain_until_active(hot, false));
    korvane::overlay_request_compile(cool, true);
    ASSERT_TRUE(kit.drain_until_active(cool, true));
    s.healed.at(hot_key).calls = korvane::kSecondTierCalls;
    s.healed.at(cool_key).calls = korvane::kSecondTierCalls - 1;
    const RuntimeGuestFn tcc_fn = s.healed.at(hot_key).fn;

    for (u32 frame = 0; frame < 2 * korvane::kSecondTierFirstFrame; ++frame) korvane::overlay_second_tier_frame(false);
    EXPECT_FALSE(s.second_tier_busy) << "frames of a run with time to spare do not count";
    for (u32 frame = 1; frame < korvane::kSecondTierFirstFrame; ++frame) korvane::overlay_second_tier_frame(true);
    EXPECT_FALSE(s.second_tier_busy) << "nothing before its first frame";
    korvane::overlay_set_adoption_mode(OverlayAdoptionMode::parked);
    for (u32 frame = 0; frame < korvane::kSecondTierPickFrames; ++frame) korvane::overlay_second_tier_frame(true);
    EXPECT_FALSE(s.second_tier_busy) << "nothing while parked";
    korvane::overlay_set_adoption_mode(OverlayAdoptionMode::immediate);
    korvane::overlay_second_tier_frame(true);
    ASSERT_TRUE(s.second_tier_busy);

    const i64 deadline = korvane::platform::steady_ns() + 120'000'000'000;
    while (s.second_tier_busy && korvane::platform::steady_ns() < deadline) {
        korvane::overlay_drain_ready();
        korvane::platform::yield_cpu();
    }
    const korvane::HealedEntry& rebuilt = s.healed.at(hot_key);
    EXPECT_EQ(rebuilt.backend, korvane::HealBackend::gcc);
    EXPECT_NE(rebuilt.fn, tcc_fn);
    EXPECT_EQ(rebuilt.calls, korvane::kSecondTierCalls);
    EXPECT_EQ(kit.run(hot, false), hot);
    EXPECT_EQ(s.healed.at(cool_key).backend, korvane::HealBackend::tcc);
    bool built = false;
    for (const auto& e : std::filesystem::directory_iterator(kit.folder(korvane::HealBackend::gcc))) {
        built = built || e.path().filename().string().starts_with(kvtest::hex8(hot));
    }
    EXPECT_TRUE(built);
    // Taken once a start: the next look hands nothing on.
    for (u32 frame = 0; frame < korvane::kSecondTierPickFrames; ++frame) korvane::overlay_second_tier_frame(true);
    EXPECT_FALSE(s.second_tier_busy);

    // Work-RAM code is built from a snapshot of what RAM holds; it keeps
    // watching the same bytes, and once they are rewritten it does not run.
    std::copy(kit.image.bytes.begin(), kit.image.bytes.end(), kit.bus->iwram);
    const u32 ram = 0x03000000 + cool - 0x08000000;
    const korvane::OverlayKey ram_key = korvane::overlay_key(ram, true);
    ASSERT_TRUE(korvane::overlay_request_compile(ram, true));
    s.healed.at(ram_key).calls = korvane::kSecondTierCalls;
    const auto watched = s.healed.at(ram_key).ram;
    ASSERT_NE(watched, nullptr);
    for (u32 frame = 0; frame < korvane::kSecondTierPickFrames; ++frame) korvane::overlay_second_tier_frame(true);
    ASSERT_TRUE(s.second_tier_busy);
    while (s.second_tier_busy && korvane::platform::steady_ns() < deadline) {
        korvane::overlay_drain_ready();
        korvane::platform::yield_cpu();
    }
    EXPECT_EQ(s.healed.at(ram_key).backend, korvane::HealBackend::gcc);
    EXPECT_EQ(s.healed.at(ram_key).ram, watched);
    EXPECT_EQ(kit.run(ram, true), ram);
    kit.bus->iwram[ram - 0x03000000] ^= 0x01;  // movs r0, #0x10
    EXPECT_EQ(overlay_try_dispatch(ram, 1), 0) << "rewritten code does not run the old function";

    // The next start binds the system compiler's library of those bytes
    // when the code is compiled there again, and builds nothing more.
    kit.bus->iwram[ram - 0x03000000] ^= 0x01;
    kit.start();
    const u64 compiled = s.ram_compiles_timed;
    ASSERT_TRUE(korvane::overlay_request_compile(ram, true));
    EXPECT_EQ(s.healed.at(ram_key).backend, korvane::HealBackend::gcc);
    EXPECT_EQ(s.ram_compiles_timed, compiled) << "loaded, not compiled";
    EXPECT_EQ(kit.run(ram, true), ram);
}

// A function that never returns is called once: the second tier also takes
// the entry the guest is found working in (the work samples), at least
// kSecondTierSamples times and a kSecondTierShare-th of all, before one
// picked for its calls. A halted guest leaves no sample.
TEST(OverlayLoaderThreads, SecondTierTakesTheEntryTheGuestWorksIn) {
    if (!korvane::gcc_toolchain_available()) GTEST_SKIP() << "no system compiler on PATH";
    kvtest::LoaderKit kit(std::map<std::string, std::string>{{"KORVANE_HEAL_BACKEND", ""}});
    kit.start();
    korvane::OverlayService& s = korvane::overlay_service();
    ASSERT_TRUE(s.second_tier);
    const u32 working = kit.image.at("arm_after_pool"), called = kit.image.at("thumb_only");
    const korvane::OverlayKey working_key = korvane::overlay_key(working, false);
    const korvane::OverlayKey called_key = korvane::overlay_key(called, true);
    korvane::overlay_request_compile(working, false);
    ASSERT_TRUE(kit.drain_until_active(working, false));
    korvane::overlay_request_compile(called, true);
    ASSERT_TRUE(kit.drain_until_active(called, true));
    s.healed.at(called_key).calls = korvane::kSecondTierCalls;
    // The guest's registers and the bus's halt, as the test found them.
    struct Restore {
        ArmCpuState cpu = g_cpu;
        gba::GbaBus* bus;
        bool halted = bus->io.halted;
        ~Restore() {
            g_cpu = cpu;
            bus->io.halted = halted;
        }
    } restore{g_cpu, kit.bus.get()};
    g_cpu.R[15] = working;
    g_cpu.cpsr &= ~CPSR_T_BIT;
    const i64 deadline = korvane::platform::steady_ns() + 120'000'000'000;
    const auto finish = [&] {
        while (s.second_tier_busy && korvane::platform::steady_ns() < deadline) {
            korvane::overlay_drain_ready();
            korvane::platform::yield_cpu();
        }
    };
    // Frames of a guest halted at every sample.
    kit.bus->io.halted = true;
    for (u32 frame = 0; frame < korvane::kSecondTierFirstFrame; ++frame) {
        korvane::take_work_sample();
        korvane::overlay_second_tier_frame(true);
    }
    ASSERT_TRUE(s.second_tier_busy);
    finish();
    EXPECT_EQ(s.healed.at(called_key).backend, korvane::HealBackend::gcc) << "picked for its calls";
    EXPECT_EQ(s.healed.at(working_key).samples, 0u);

    kit.bus->io.halted = false;
    const u64 taken = korvane::g_work_samples.taken;
    for (u32 sample = 0; sample < korvane::kSecondTierSamples; ++sample) korvane::take_work_sample();
    ASSERT_EQ(korvane::g_work_samples.taken, taken + korvane::kSecondTierSamples) << "a bound bus";
    for (u32 frame = 0; frame < korvane::kSecondTierPickFrames; ++frame) korvane::overlay_second_tier_frame(true);
    EXPECT_EQ(s.healed.at(working_key).samples, korvane::kSecondTierSamples);
    ASSERT_TRUE(s.second_tier_busy) << "found working often enough";
    finish();
    EXPECT_EQ(s.healed.at(working_key).backend, korvane::HealBackend::gcc);
    EXPECT_EQ(kit.run(working, false), working);
}

// A second-tier build that fails leaves the tcc library running; after two
// failures in a row the second tier stays off for the rest of the start.
TEST(OverlayLoaderThreads, SecondTierStopsAfterTwoFailedBuilds) {
    if (!korvane::gcc_toolchain_available()) GTEST_SKIP() << "no system compiler on PATH";
    kvtest::LoaderKit kit(std::map<std::string, std::string>{{"KORVANE_HEAL_BACKEND", ""}});
    kvtest::write_script(kit.dir.file("failing-cc"), "echo 'cc: broken' >&2\nexit 1\n");
    kit.set("KORVANE_HEAL_CXX", kit.dir.file("failing-cc"));
    kit.start();
    korvane::OverlayService& s = korvane::overlay_service();
    ASSERT_TRUE(s.second_tier);
    const u32 pcs[] = {kit.image.at("arm_after_pool"), kit.image.at("arm_cold")};
    for (const u32 pc : pcs) {
        korvane::overlay_request_compile(pc, false);
        ASSERT_TRUE(kit.drain_until_active(pc, false));
        s.healed.at(korvane::overlay_key(pc, false)).calls = korvane::kSecondTierCalls;
    }
    for (u32 frame = 1; frame < korvane::kSecondTierFirstFrame; ++frame) korvane::overlay_second_tier_frame(true);
    const i64 deadline = korvane::platform::steady_ns() + 60'000'000'000;
    for (u32 build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        EXPECT_TRUE(s.second_tier);
        for (u32 frame = 0; frame < korvane::kSecondTierPickFrames && !s.second_tier_busy; ++frame) {
            korvane::overlay_second_tier_frame(true);
        }
        ASSERT_TRUE(s.second_tier_busy);
        while (s.second_tier_busy && korvane::platform::steady_ns() < deadline) {
            korvane::overlay_drain_ready();
            korvane::platform::yield_cpu();
        }
        for (const u32 pc : pcs) {
            EXPECT_EQ(s.healed.at(korvane::overlay_key(pc, false)).backend, korvane::HealBackend::tcc);
            EXPECT_EQ(kit.run(pc, false), pc);
        }
    }
    EXPECT_FALSE(s.second_tier);
}

}  // namespace
