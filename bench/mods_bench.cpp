#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench.h"
#include "src/runtime/mods/mod_runtime.h"

namespace {

// A manifest with 8 features of 4 integer options each.
std::string bench_manifest(const std::string& id, const std::string& version) {
    std::string m = "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Package " + id +
                    "\"\nauthor = \"Bench\"\ndescription = \"A generated package\"\n[[target]]\n"
                    "game_id = \"brindle\"\nrom_sha1 = \"0123456789abcdef0123456789abcdef01234567\"\n";
    for (int f = 0; f < 8; ++f) {
        const std::string feature = "feature-" + std::to_string(f);
        m += "[[feature]]\nid = \"" + feature + "\"\nname = \"Feature " + std::to_string(f) +
             "\"\ndescription = \"Does something\"\ndefault_enabled = " + (f % 2 ? "true" : "false") + "\n";
        for (int o = 0; o < 4; ++o) {
            m += "[[option]]\nfeature = \"" + feature + "\"\nid = \"option-" + std::to_string(o) +
                 "\"\nlabel = \"Option\"\ntype = \"integer\"\nmin = 0\nmax = 100\nstep = 5\ndefault = 50\n";
        }
    }
    return m;
}

}  // namespace

// Opening a catalog of 500 package versions: the launcher scans again after
// every install and removal.
KV_BENCH(mod_catalog_scan) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kv-mods-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {0, "scans/s", 20.0};
    const fs::path mods_dir = pattern;
    for (int p = 0; p < 100; ++p) {
        const std::string id = "package-" + std::to_string(p);
        for (int v = 0; v < 5; ++v) {
            const std::string version = "1." + std::to_string(v);
            fs::create_directories(mods_dir / "packages" / id / version);
            std::ofstream(mods_dir / "packages" / id / version / "manifest.toml") << bench_manifest(id, version);
        }
    }
    bool ok = true;
    const double s = kvbench::best_seconds(5, [&] {
        std::string error;
        ok = korvane::mod_runtime_initialize(mods_dir.string(), "brindle", "0123456789abcdef0123456789abcdef01234567",
                                             &error) && ok;
    });
    std::error_code ec;
    fs::remove_all(mods_dir, ec);
    if (!ok) std::fprintf(stderr, "mod_catalog_scan: initialisation failed\n");
    return {ok ? 1.0 / s : 0.0, "scans/s", 20.0};
}
