// What the overlay compile tests share: a scratch cache folder, the runtime
// table, units written with the marker body, and the compiler as a script
// that counts its runs (KORVANE_HEAL_TCC) around the shipped tcc or a fake.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/overlay/overlay_callbacks_fill.h"
#include "src/runtime/overlay/overlay_compile.h"
#include "tests/src/armv4t/finder/finder_fixture.h"
#include "tests/src/runtime/overlay/overlay_unit.h"
#include "tests/support/test_support.h"

namespace kvtest {

// Eight upper-case digits with leading zeros, the form the cache names use: 0x120 gives
// "00000120".
inline std::string hex8(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The compiler is chosen through a process-wide environment variable, so kits that live together
// share it: the one built last sets it, and destruction in reverse order hands back each earlier
// value.
struct CompileKit {
    TempDir dir;
    // Initialised from `dir`, so it must stay declared after it. The folder itself is not created
    // here.
    std::string cache = dir.file("cache/tcc");
    korvane::HealBackend backend = korvane::HealBackend::tcc;
    // The unit writer ignores its list of immediates and writes the marker body; tests replace
    // `toolchain.unit` to use another generator.
    korvane::OverlayToolchain toolchain{KV_BUILD_DIR, [](u32 pc, bool thumb, const u8* image, u64 size, u32 base,
                                           const std::vector<u32>&) {
                                            return korvane::build_overlay_unit(pc, thumb, image, size, base,
                                                                               marker_body);
                                        },
                                        {}};
    GbaOverlayRuntime table{};

    CompileKit() {
        korvane::fill_overlay_callbacks(&table);
        // `exec` puts the real compiler in the shell's place, so its exit status is what the
        // caller sees, and "$@" passes the arguments on unsplit.
        use_compiler("exec '" + shipped_tcc() + "' \"$@\"\n");
    }
    ~CompileKit() {
        // An unset variable differs from an empty one, so it is removed again instead of being set
        // to "".
        if (saved_tcc_) {
            korvane::platform::env_set("KORVANE_HEAL_TCC", *saved_tcc_);
        } else {
            korvane::platform::env_unset("KORVANE_HEAL_TCC");
        }
        // Built functions write to the global CPU state; clearing it keeps one test's registers
        // out of the next.
        g_cpu = ArmCpuState{};
    }
    CompileKit(const CompileKit&) = delete;
    CompileKit& operator=(const CompileKit&) = delete;

    static std::string shipped_tcc() { return std::string(KV_BUILD_DIR) + "/overlay_toolchain/tcc/tcc"; }

    // The tcc program becomes a script that counts its run, then runs `body`.
    void use_compiler(const std::string& body) {
        const std::string script = dir.file("bin/tcc");
        // The count is written before `body`, so a run that fails or exits early still counts.
        write_script(script, "echo run >> '" + dir.file("compiler runs") + "'\n" + body);
        use_compiler_path(script);
    }
    void use_compiler_path(const std::string& path) { korvane::platform::env_set("KORVANE_HEAL_TCC", path); }
    // Each run appended one line; no file yet means no runs.
    int compiler_runs() const {
        if (!file_exists(dir.file("compiler runs"))) return 0;
        std::istringstream lines(read_text(dir.file("compiler runs")));
        int n = 0;
        for (std::string line; std::getline(lines, line);) ++n;
        return n;
    }

    // The item points into the fixture's bytes, so the fixture must outlive it.
    korvane::OverlayWorkItem item(const FinderFixture& f, u32 pc, bool thumb) const {
        return {pc, thumb, f.bytes.data(), f.bytes.size(), f.base, {}, {}};
    }
    korvane::OverlayUnit unit(const korvane::OverlayWorkItem& item) const {
        // A snapshot that isn't empty takes the place of the image for both bytes and size; `stem`
        // must choose the same way.
        const bool snapshot = !item.ram_snapshot.empty();
        const u8* bytes = snapshot ? item.ram_snapshot.data() : item.image;
        const u64 size = snapshot ? item.ram_snapshot.size() : item.image_size;
        return toolchain.unit(item.pc, item.thumb, bytes, size, item.image_base, item.work_ram_immediates);
    }
    std::string unit_text(const korvane::OverlayWorkItem& item) const { return unit(item).text; }
    // The cache path of the item's files, less their suffix.
    std::string stem(const korvane::OverlayWorkItem& item) const {
        // Runs the unit writer again, so a writer that counts its calls or throws does so here
        // too.
        const korvane::OverlayUnit u = unit(item);
        const bool snapshot = !item.ram_snapshot.empty();
        const u32 crc = korvane::overlay_checksum(u.depends_on, snapshot ? item.ram_snapshot.data() : item.image,
                                                  snapshot ? item.ram_snapshot.size() : item.image_size,
                                                  item.image_base);
        return cache + "/" + korvane::overlay_cache_stem(item.pc, crc, item.thumb);
    }
    static std::string name(const std::string& stem, const std::string& suffix) {
        return std::filesystem::path(stem + suffix).filename().string();
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        std::error_code ec;
        // With `ec`, a missing cache folder gives an empty set instead of an exception.
        for (const auto& e : std::filesystem::directory_iterator(cache, ec)) names.insert(e.path().filename().string());
        return names;
    }

    // A library built from `text` by the shipped tcc outside the cache, not
    // counted as a compile.
    std::string build_library(const korvane::OverlayWorkItem& item, const std::string& text, const std::string& name) {
        // Goes round the counting script, so this build leaves `compiler_runs` alone.
        korvane::platform::env_set("KORVANE_HEAL_TCC", shipped_tcc());
        const std::string folder = dir.file("built");
        std::filesystem::create_directories(folder);
        std::string log;
        const std::string lib = build_overlay(korvane::HealBackend::tcc, folder, name, text, KV_BUILD_DIR, &log);
        // Returns to the kit's script, not to a path set earlier with `use_compiler_path`.
        korvane::platform::env_set("KORVANE_HEAL_TCC", dir.file("bin/tcc"));
        EXPECT_FALSE(lib.empty()) << "for " << hex8(item.pc) << ": " << log;
        return lib;
    }

    bool compile(const korvane::OverlayWorkItem& item, bool allow_compile, korvane::OverlayCompiled* out,
                 std::string* error) const {
        // Cache, backend and toolchain are read at each call, so tests can change them after
        // construction.
        return korvane::overlay_compile_one(item, cache, &table, allow_compile, backend, out, error, toolchain);
    }

private:
    // Initialised before the constructor's body sets the variable, so it holds the value from
    // before this kit.
    std::optional<std::string> saved_tcc_ = korvane::platform::env_get("KORVANE_HEAL_TCC");
};

}  // namespace kvtest
