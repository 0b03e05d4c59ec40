// A scripted launcher window in place of the launcher entry's, installed when
// the test program starts.
#include "tests/launcher/seam/launcher_window_fake.h"

#include <utility>

#include "launcher/core/launcher_entry.h"

namespace {

kvtest::LauncherWindowScript& window_script() {
    static kvtest::LauncherWindowScript script;
    return script;
}
int g_window_runs = 0;
int g_preserve_sdl = -1;

}  // namespace

namespace kvtest {

void set_launcher_window_script(LauncherWindowScript script) {
    window_script() = std::move(script);
    g_window_runs = 0;
    g_preserve_sdl = -1;
}

int launcher_window_runs() { return g_window_runs; }

}  // namespace kvtest

namespace {

void scripted_set_preserve_sdl(int preserve_sdl) { g_preserve_sdl = preserve_sdl; }

int scripted_run_window(const char* title, RecompLauncherCSettings* settings, const RecompLauncherCConfig* config,
                        void*, const char* rom_in, char* rom_out, size_t rom_out_size) {
    ++g_window_runs;
    if (!window_script()) return RECOMP_LAUNCHER_NOT_SHOWN;
    return window_script()({title != nullptr ? title : "", settings, config, rom_in != nullptr ? rom_in : "", rom_out,
                            rom_out_size, g_preserve_sdl});
}

const RecompLauncherWindow kScriptedWindow{scripted_run_window, scripted_set_preserve_sdl};
const bool scripted_window_installed = (recomp_launcher_set_window(&kScriptedWindow), true);

}  // namespace
