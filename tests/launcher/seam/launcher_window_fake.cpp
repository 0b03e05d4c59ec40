// Linked ahead of the core library: its recomp_launcher_run_window replaces
// the launcher entry's.
#include "tests/launcher/seam/launcher_window_fake.h"

#include <utility>

#include "launcher/core/launcher_entry.h"

namespace {

kvtest::LauncherWindowScript& window_script() {
    static kvtest::LauncherWindowScript script;
    return script;
}
int g_window_runs = 0;

}  // namespace

namespace kvtest {

void set_launcher_window_script(LauncherWindowScript script) {
    window_script() = std::move(script);
    g_window_runs = 0;
}

int launcher_window_runs() { return g_window_runs; }

}  // namespace kvtest

extern "C" int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                                          const RecompLauncherCConfig* config, void*, const char* rom_in,
                                          char* rom_out, size_t rom_out_size) {
    ++g_window_runs;
    if (!window_script()) return RECOMP_LAUNCHER_NOT_SHOWN;
    return window_script()({title != nullptr ? title : "", settings, config, rom_in != nullptr ? rom_in : "", rom_out,
                            rom_out_size});
}
