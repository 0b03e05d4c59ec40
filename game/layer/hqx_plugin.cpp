#include "game/layer/hqx_plugin.h"

#include <cstring>

#include "src/runtime/host/hqx_filter.h"
#include "src/runtime/mods/mod_plugins.h"

namespace sunvault {

namespace {

constexpr const char* kPluginId = "sunvault.presentation.hqx";

// The registry takes callbacks without a result.
void activate_hqx_callback() { activate_hqx(); }
void reset_hqx_callback() { reset_hqx(); }

bool register_sunvault_hqx() {
    gba_mod_register_reset_callback(reset_hqx_callback);
    gba_mod_register_activation_plugin(kPluginId, activate_hqx_callback);
    return true;
}

[[maybe_unused]] const bool registered = register_sunvault_hqx();

}  // namespace

bool activate_hqx() {
    const char* scale = gba_mod_option_value(kPluginId, "hqx", "scale");
    unsigned hqx = 2;
    if (scale != nullptr && std::strcmp(scale, "hq3x") == 0) hqx = 3;
    if (scale != nullptr && std::strcmp(scale, "hq4x") == 0) hqx = 4;
    return korvane::set_hqx_scale(hqx);
}

bool reset_hqx() { return korvane::set_hqx_scale(0); }

}  // namespace sunvault
