#include "launcher/binds/psx_pad_binds.h"

#include "launcher/binds/pad_binds.h"

namespace {

const char* const kPsxPadKeys[24] = {
    "up",    "down",  "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",    "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",  "rs_down", "rs_left", "rs_right",
};
const char* const kPsxPadDefaults[24] = {
    "dpup",   "dpdown",  "dpleft",  "dpright", "y",       "b",       "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+",  "leftx-",  "leftx+",  "righty-", "righty+", "rightx-", "rightx+",
};
const char* const kPsxPadPrefixes[] = {"ls_", "rs_", nullptr};

}  // namespace

extern "C" {

const LyxPadBindsSpec kPsxPadSpec = {
    kPsxPadKeys,
    kPsxPadDefaults,
    24,
    4,
    10,
    9,
    "; Dunmere input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n",
    kPsxPadPrefixes,
    0,
};

void lyx_psx_pad_binds_init(const char* path) { lyx_pad_binds_init(&kPsxPadSpec, path); }
void lyx_psx_pad_binds_label(const char* path, const char* guid, int action, char* out, int size) {
    lyx_pad_binds_label(&kPsxPadSpec, path, guid, action, out, size);
}
bool lyx_psx_pad_binds_set(const char* path, const char* guid, int action, int kind, int code, int direction) {
    return lyx_pad_binds_set(&kPsxPadSpec, path, guid, action, kind, code, direction);
}
bool lyx_psx_pad_binds_reset(const char* path, const char* guid) {
    return lyx_pad_binds_reset(&kPsxPadSpec, path, guid);
}
bool lyx_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
    return lyx_pad_binds_remember(&kPsxPadSpec, path, guid, name, deadzone);
}
bool lyx_psx_pad_binds_save_profile(const char* path, const char* key, const char* display_name, int name_custom,
                                    int deadzone) {
    return lyx_pad_binds_save_profile(&kPsxPadSpec, path, key, display_name, name_custom, deadzone);
}
bool lyx_psx_pad_binds_rename(const char* path, const char* key, const char* display_name) {
    return lyx_pad_binds_rename(&kPsxPadSpec, path, key, display_name);
}
bool lyx_psx_pad_binds_delete(const char* path, const char* key) {
    return lyx_pad_binds_delete(&kPsxPadSpec, path, key);
}
int lyx_psx_pad_binds_known_count(const char* path) { return lyx_pad_binds_known_count(&kPsxPadSpec, path); }
int lyx_psx_pad_binds_known_at(const char* path, int index, char* key, int key_size, char* name, int name_size) {
    return lyx_pad_binds_known_at(&kPsxPadSpec, path, index, key, key_size, name, name_size);
}
void lyx_psx_pad_binds_name(const char* path, const char* guid, char* out, int size) {
    lyx_pad_binds_name(&kPsxPadSpec, path, guid, out, size);
}
int lyx_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
    return lyx_pad_binds_name_is_custom(&kPsxPadSpec, path, guid);
}
int lyx_psx_pad_binds_deadzone(const char* path, const char* guid) {
    return lyx_pad_binds_deadzone(&kPsxPadSpec, path, guid);
}

}  // extern "C"
