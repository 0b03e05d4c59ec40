// The N64 controller store: the gamepad binding store (pad_binds.h) with the
// N64 pad record, in input.ini beside the N64 input.cfg. Each call is the
// store operation of the same name with this record (`source` is the
// store's label); results and file rules are the store's. Only the four
// d-pad actions are healed as pad directions, never the C buttons or the
// stick. Main thread only.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

struct LyxPadBindsSpec;
// 18 actions: A B Z start, the d-pad, L R, the C buttons and the stick's
// directions; a 15 % deadzone.
extern const struct LyxPadBindsSpec kN64PadSpec;

void lyx_n64_pad_binds_init(const char* path);
void lyx_n64_pad_binds_source(const char* path, const char* guid, int action, char* out, int size);
bool lyx_n64_pad_binds_set(const char* path, const char* guid, int action, int kind, int code, int direction);
bool lyx_n64_pad_binds_reset(const char* path, const char* guid);
bool lyx_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
bool lyx_n64_pad_binds_save_profile(const char* path, const char* key, const char* display_name, int name_custom,
                                    int deadzone);
bool lyx_n64_pad_binds_rename(const char* path, const char* key, const char* display_name);
bool lyx_n64_pad_binds_delete(const char* path, const char* key);
int lyx_n64_pad_binds_known_count(const char* path);
int lyx_n64_pad_binds_known_at(const char* path, int index, char* key, int key_size, char* name, int name_size);
void lyx_n64_pad_binds_name(const char* path, const char* guid, char* out, int size);
int lyx_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int lyx_n64_pad_binds_deadzone(const char* path, const char* guid);
// "input.ini" in the folder of `reference` (the N64 input.cfg path).
void lyx_n64_pad_binds_path(const char* reference, char* out, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif
