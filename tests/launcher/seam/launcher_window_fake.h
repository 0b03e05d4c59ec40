// A scripted launcher window for the pre-boot's tests: the test says what
// the window does with the records it is handed and what it answers. Without
// a script the window answers "not shown" (2) and touches nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "launcher/core/launcher_ng_capi.h"

namespace kvtest {

struct LauncherWindowCall {
    std::string title;
    RecompLauncherCSettings* settings;
    const RecompLauncherCConfig* config;
    std::string rom_in;
    char* rom_out;
    std::size_t rom_out_size;
};

using LauncherWindowScript = std::function<int(const LauncherWindowCall&)>;

// Replaces the script and counts the window's runs from 0.
void set_launcher_window_script(LauncherWindowScript script);

// How often the window ran since the last set_launcher_window_script.
int launcher_window_runs();

}  // namespace kvtest
