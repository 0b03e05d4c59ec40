#include "launcher/binds/n64_pad_binds.h"

#include "launcher/binds/pad_binds.h"

namespace {

const char* const kN64PadKeys[18] = {
    "a",      "b",    "z",       "start",    "dpad_up",  "dpad_down",  "dpad_left",  "dpad_right",  "l",
    "r",      "c_up", "c_down",  "c_left",   "c_right",  "stick_up",   "stick_down", "stick_left",  "stick_right",
};
const char* const kN64PadDefaults[18] = {
    "a",       "b",       "lefttrigger+", "start",   "dpup",   "dpdown", "dpleft", "dpright", "leftshoulder",
    "rightshoulder", "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+",
};

}  // namespace

extern "C" {

const LyxPadBindsSpec kN64PadSpec = {
    kN64PadKeys,
    kN64PadDefaults,
    18,
    4,
    15,
    0,
    "; fellwick input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n",
    nullptr,
    4,
};

void lyx_n64_pad_binds_init(const char* path) { lyx_pad_binds_init(&kN64PadSpec, path); }
void lyx_n64_pad_binds_source(const char* path, const char* guid, int action, char* out, int size) {
    lyx_pad_binds_label(&kN64PadSpec, path, guid, action, out, size);
}
bool lyx_n64_pad_binds_set(const char* path, const char* guid, int action, int kind, int code, int direction) {
    return lyx_pad_binds_set(&kN64PadSpec, path, guid, action, kind, code, direction);
}
bool lyx_n64_pad_binds_reset(const char* path, const char* guid) {
    return lyx_pad_binds_reset(&kN64PadSpec, path, guid);
}
bool lyx_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
    return lyx_pad_binds_remember(&kN64PadSpec, path, guid, name, deadzone);
}
bool lyx_n64_pad_binds_save_profile(const char* path, const char* key, const char* display_name, int name_custom,
                                    int deadzone) {
    return lyx_pad_binds_save_profile(&kN64PadSpec, path, key, display_name, name_custom, deadzone);
}
bool lyx_n64_pad_binds_rename(const char* path, const char* key, const char* display_name) {
    return lyx_pad_binds_rename(&kN64PadSpec, path, key, display_name);
}
bool lyx_n64_pad_binds_delete(const char* path, const char* key) {
    return lyx_pad_binds_delete(&kN64PadSpec, path, key);
}
int lyx_n64_pad_binds_known_count(const char* path) { return lyx_pad_binds_known_count(&kN64PadSpec, path); }
int lyx_n64_pad_binds_known_at(const char* path, int index, char* key, int key_size, char* name, int name_size) {
    return lyx_pad_binds_known_at(&kN64PadSpec, path, index, key, key_size, name, name_size);
}
void lyx_n64_pad_binds_name(const char* path, const char* guid, char* out, int size) {
    lyx_pad_binds_name(&kN64PadSpec, path, guid, out, size);
}
int lyx_n64_pad_binds_name_is_custom(const char* path, const char* guid) {
    return lyx_pad_binds_name_is_custom(&kN64PadSpec, path, guid);
}
int lyx_n64_pad_binds_deadzone(const char* path, const char* guid) {
    return lyx_pad_binds_deadzone(&kN64PadSpec, path, guid);
}
void lyx_n64_pad_binds_path(const char* reference, char* out, int size) {
    lyx_pad_binds_sibling_path(reference, "input.ini", out, size);
}

}  // extern "C"
