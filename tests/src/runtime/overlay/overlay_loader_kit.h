// What the overlay service tests share: a bus whose ROM is the overlay
// fixture image, the service compiling with the shipped tcc and the marker
// body into a scratch cache, and the process's switches put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "machine/core/gba_bus.h"
#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/overlay/overlay_cache.h"
#include "src/runtime/overlay/overlay_loader.h"
#include "src/runtime/overlay/overlay_ready.h"
#include "src/runtime/overlay/overlay_service.h"
#include "tests/src/armv4t/finder/finder_fixture.h"
#include "tests/src/runtime/overlay/overlay_unit.h"
#include "tests/support/test_support.h"

namespace kvtest {

class LoaderKit {
public:
    TempDir dir;
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    const FinderFixture& image = finder_fixture("overlay_functions");
    const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";

    explicit LoaderKit(std::map<std::string, std::string> env = {}) {
        env.emplace("KORVANE_HEAL_CACHE", root());
        env.emplace("KORVANE_HEAL_BACKEND", "tcc");
        env.emplace("KORVANE_HEAL_TCC", std::string(KV_BUILD_DIR) + "/overlay_toolchain/tcc/tcc");
        for (const char* name : {"KORVANE_STRICT_STATIC", "KORVANE_SELFHEAL_RECOMPILE", "KORVANE_SYNC_OVERLAY_HEAL",
                                 "KORVANE_RAM_OVERLAY_HEAL", "KORVANE_SELFHEAL_VERBOSE"}) {
            env.emplace(name, std::string());
        }
        for (const auto& [name, value] : env) set(name, value);
        bus->rom = image.bytes.data();
        bus->rom_size = image.bytes.size();
        korvane::set_active_bus(bus.get());
        korvane::OverlayService& s = korvane::overlay_service();
        s.healed.clear();
        s.inflight.clear();
        s.failed.clear();
        s.parked.clear();
        s.pool.clear();
        s.ram_compiles.clear();
        s.ram_misses.clear();
        s.ram_versions.clear();
        s.ram_settling.clear();
        s.ram_page_rewrites.clear();
        s.ram_run = nullptr;
        s.adoption = korvane::OverlayAdoptionMode::immediate;
        s.native_calls_total = 0;
        s.toolchain =
            korvane::OverlayToolchain{KV_BUILD_DIR, [](u32 pc, bool thumb, const u8* bytes, u64 size, u32 base,
                                         const std::vector<u32>&) {
                                          return korvane::build_overlay_unit(pc, thumb, bytes, size, base, marker_body);
                                      },
                                      {}};
    }
    ~LoaderKit() {
        korvane::overlay_loader_shutdown();
        korvane::overlay_service().adoption = korvane::OverlayAdoptionMode::immediate;
        korvane::overlay_service().toolchain.reset();
        korvane::set_active_bus(nullptr);
        for (const auto& [name, value] : saved_) {
            if (value) {
                korvane::platform::env_set(name.c_str(), *value);
            } else {
                korvane::platform::env_unset(name.c_str());
            }
        }
        g_cpu = ArmCpuState{};
    }
    LoaderKit(const LoaderKit&) = delete;
    LoaderKit& operator=(const LoaderKit&) = delete;

    // Sets a switch for the rest of the test ("" unsets it).
    void set(const std::string& name, const std::string& value) {
        if (!saved_.count(name)) saved_[name] = korvane::platform::env_get(name.c_str());
        if (value.empty()) {
            korvane::platform::env_unset(name.c_str());
        } else {
            korvane::platform::env_set(name.c_str(), value);
        }
    }

    std::string root() const { return dir.file("cache"); }
    std::string folder(korvane::HealBackend backend) const {
        return korvane::overlay_cache_dir(root() + "/" + sha1, backend);
    }

    // Starts the service and returns its start line.
    std::string start(const gba::GbaBios* bios = nullptr) {
        testing::internal::CaptureStdout();
        korvane::overlay_loader_init("", sha1.c_str(), bios);
        return testing::internal::GetCapturedStdout();
    }

    // Drains until (pc, thumb) is active or the worker has nothing left.
    bool drain_until_active(u32 pc, bool thumb) {
        const i64 deadline = korvane::platform::steady_ns() + 30'000'000'000;
        while (korvane::platform::steady_ns() < deadline) {
            korvane::overlay_drain_ready();
            if (korvane::overlay_query(pc, thumb, nullptr)) return true;
            u64 inflight = 0;
            korvane::overlay_counters(nullptr, nullptr, &inflight, nullptr);
            if (inflight == 0) return false;
            korvane::platform::yield_cpu();
        }
        return false;
    }

    // Drains until the worker has nothing left in flight; false when it is
    // still busy after the deadline.
    bool drain_all() {
        const i64 deadline = korvane::platform::steady_ns() + 30'000'000'000;
        while (korvane::platform::steady_ns() < deadline) {
            korvane::overlay_drain_ready();
            u64 inflight = 0;
            korvane::overlay_counters(nullptr, nullptr, &inflight, nullptr);
            if (inflight == 0) return true;
            korvane::platform::yield_cpu();
        }
        return false;
    }

    // Runs the active overlay and answers the start address it wrote to r0
    // (0 when none ran).
    u32 run(u32 pc, bool thumb) {
        g_cpu.R[0] = 0;
        return overlay_try_dispatch(pc, thumb ? 1 : 0) == 1 ? g_cpu.R[0] : 0;
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

inline u64 failed_count() {
    u64 failed = 0;
    korvane::overlay_counters(nullptr, nullptr, nullptr, &failed);
    return failed;
}

}  // namespace kvtest
