// The PlayStation controller store: the gamepad binding store (pad_binds.h)
// with the PlayStation pad record, in input.ini beside the PlayStation
// keybinds.ini. Each call is the store operation of the same name with this
// record; results and file rules are the store's. A file without any "ls_"
// or "rs_" line is rewritten when opened, gaining the eight stick actions.
// Main thread only.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

struct LyxPadBindsSpec;
// 24 actions: the d-pad, the face buttons, L1 L2 R1 R2 L3 R3, start,
// select and the two sticks' directions; a 10 % deadzone.
extern const struct LyxPadBindsSpec kPsxPadSpec;

void lyx_psx_pad_binds_init(const char* path);
void lyx_psx_pad_binds_label(const char* path, const char* guid, int action, char* out, int size);
bool lyx_psx_pad_binds_set(const char* path, const char* guid, int action, int kind, int code, int direction);
bool lyx_psx_pad_binds_reset(const char* path, const char* guid);
bool lyx_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
bool lyx_psx_pad_binds_save_profile(const char* path, const char* key, const char* display_name, int name_custom,
                                    int deadzone);
bool lyx_psx_pad_binds_rename(const char* path, const char* key, const char* display_name);
bool lyx_psx_pad_binds_delete(const char* path, const char* key);
int lyx_psx_pad_binds_known_count(const char* path);
int lyx_psx_pad_binds_known_at(const char* path, int index, char* key, int key_size, char* name, int name_size);
void lyx_psx_pad_binds_name(const char* path, const char* guid, char* out, int size);
int lyx_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int lyx_psx_pad_binds_deadzone(const char* path, const char* guid);

#ifdef __cplusplus
} /* extern "C" */
#endif
