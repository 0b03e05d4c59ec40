// The gamepad binding store: which controller button or axis direction drives
// each action of a console profile, kept in input.ini. The game window reads
// it each time it opens a controller.
#pragma once

#include "src/platform/types.h"

extern "C" {

// The read-only description of one profile's actions. Stores are told apart
// by the identity of this record, so it must outlive every call that uses it.
struct LyxPadBindsSpec {
    const char* const* keys;        // action names, lower case
    const char* const* defaults;    // default binding token per action; null: unbound
    i32 count;                      // number of actions (at most 24 are used)
    i32 cardinal_count;             // consecutive actions that are the four pad directions
    i32 default_deadzone;           // percent, for devices without a profile
    i32 column_width;               // key padding when writing; 0 or less: automatic
    const char* header;             // written atop a file with no foreign content
    const char* const* known_prefixes;  // null-terminated; null: none
    i32 first_cardinal;             // index of the first cardinal action
};

// Opens the store of that pad record for the file at `path` ("input.ini" when null).
void lyx_pad_binds_init(const LyxPadBindsSpec* spec, const char* path);

// Deadzone in percent (0..100) of the mapping that applies to the controller
// whose GUID text is `guid`; the record's default when none applies.
i32 lyx_pad_binds_deadzone(const LyxPadBindsSpec* spec, const char* path, const char* guid);

// Writes the binding token of `action` for that controller into `out` (cut
// to `size` - 1 characters): an SDL controller button name, an SDL axis name
// followed by '+' or '-', or "(unbound)". Nothing without a buffer.
void lyx_pad_binds_label(const LyxPadBindsSpec* spec, const char* path, const char* guid, i32 action, char* out,
                         i32 size);

}  // extern "C"
