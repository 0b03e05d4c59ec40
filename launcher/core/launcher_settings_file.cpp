// The settings file of the "SUPER NINTENDO" profile, until that profile's
// keys are read and written: this program's GBA profile never reaches it, so
// both operations leave the settings block and config.ini alone.
#include "launcher/core/launcher_settings_file.h"

extern "C" void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCConfig* config) {
    (void)settings;
    (void)config;
}

extern "C" void launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* before,
                                       const RecompLauncherCConfig* config) {
    (void)current;
    (void)before;
    (void)config;
}
