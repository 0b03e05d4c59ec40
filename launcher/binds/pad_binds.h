// The gamepad binding store: which controller button or axis direction drives
// each action of a console profile, kept in input.ini: a default mapping
// ("[mapping]"), up to 16 profiles ("[mapping.<key>]", keyed by a gamepad's
// GUID text or a chosen name, each with its own deadzone and display name)
// and "[gamepads]", the display names. Every other line of the file is kept
// when it is rewritten. The launcher edits it; the game window reads it each
// time it opens a controller. Main thread only.
#pragma once

#include "src/platform/types.h"

// Stores kept at once, one per spec record.
#define LYX_PAD_MAX_STORES 4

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

// The launcher's copy of the GBA pad's record: "up", "down", "left", "right",
// "a", "b", "l", "r", "start", "select" on the pad's d-pad, face buttons,
// shoulders, start and back, then the ten "<action>_alt" second bindings,
// unbound; a 20 % deadzone.
extern const char* const kLyxGbaPadKeys[20];
extern const char* const kLyxGbaPadDefaults[20];
extern const LyxPadBindsSpec kLyxGbaPadSpec;

// Every call names the spec record and the file ("input.ini" in the working
// folder when `path` is null). A call with the path the store was loaded
// from uses the loaded store; any other path (or none) reloads it. Profile
// keys and gamepad identities are compared lower-cased, cut to 39 characters.
// Calls that change the store write the file at once (through a temporary
// file) and return whether it was written; a change that could not be
// written stays in memory, with one line on standard error.

// Reloads the spec's store from the file, always. Opening creates a missing
// file and rewrites one whose pad directions had to be mended.
void lyx_pad_binds_init(const LyxPadBindsSpec* spec, const char* path);

// Deadzone in percent (0..100) of the mapping that applies to the controller
// whose GUID text is `guid`; the record's default when none applies.
i32 lyx_pad_binds_deadzone(const LyxPadBindsSpec* spec, const char* path, const char* guid);

// Writes the binding token of `action` for that controller into `out` (cut
// to `size` - 1 characters): an SDL controller button name, an SDL axis name
// followed by '+' or '-', or "(unbound)". Nothing without a buffer.
void lyx_pad_binds_label(const LyxPadBindsSpec* spec, const char* path, const char* guid, i32 action, char* out,
                         i32 size);

// The three reads above, one entry each.
typedef struct LyxPadBindsReader {
    void (*init)(const LyxPadBindsSpec* spec, const char* path);
    i32 (*deadzone)(const LyxPadBindsSpec* spec, const char* path, const char* guid);
    void (*label)(const LyxPadBindsSpec* spec, const char* path, const char* guid, i32 action, char* out, i32 size);
} LyxPadBindsReader;

// Replaces the three reads for the whole process (a test program serves them
// from memory); null restores the store's. The table must outlive its
// installation.
void lyx_pad_binds_set_reader(const LyxPadBindsReader* reader);

// Binds `action` of the controller's profile (created from "[mapping]" when
// it has none): `kind` 1 an SDL controller button `code`, 2 an SDL axis
// `code` pushed to its negative end (`direction` < 0) or its positive end;
// any other kind unbinds it. "[mapping]" itself never changes.
bool lyx_pad_binds_set(const LyxPadBindsSpec* spec, const char* path, const char* guid, i32 action, i32 kind,
                       i32 code, i32 direction);

// Every binding of the controller's profile back to the record's defaults;
// its deadzone and names stay.
bool lyx_pad_binds_reset(const LyxPadBindsSpec* spec, const char* path, const char* guid);

// Records a connected controller: its device name (not "Gamepad", and never
// over a name the user chose) and, when `deadzone` is 0 or more, its
// deadzone (at most 100). Written even when nothing changed.
bool lyx_pad_binds_remember(const LyxPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                            i32 deadzone);

// Finds or creates the profile `key`: sets its display name when one is
// given, whether the user chose it, and its deadzone (0..100; negative: the
// record's default).
bool lyx_pad_binds_save_profile(const LyxPadBindsSpec* spec, const char* path, const char* key,
                                const char* display_name, i32 name_custom, i32 deadzone);

// The user's name for profile `key` (both non-empty), found or created.
bool lyx_pad_binds_rename(const LyxPadBindsSpec* spec, const char* path, const char* key, const char* display_name);

// Removes profile `key`; false, writing nothing, when there is none.
bool lyx_pad_binds_delete(const LyxPadBindsSpec* spec, const char* path, const char* key);

// The profiles in use, in slot order: their number, and the index-th one's
// key and shown name (its display name, else "Controller …" and the key's
// last 8 characters, else "Controller"); 1 when it exists.
i32 lyx_pad_binds_known_count(const LyxPadBindsSpec* spec, const char* path);
i32 lyx_pad_binds_known_at(const LyxPadBindsSpec* spec, const char* path, i32 index, char* key, i32 key_size,
                           char* name, i32 name_size);

// The display name of the controller's profile ("" when none), and whether
// the user chose it.
void lyx_pad_binds_name(const LyxPadBindsSpec* spec, const char* path, const char* guid, char* out, i32 size);
i32 lyx_pad_binds_name_is_custom(const LyxPadBindsSpec* spec, const char* path, const char* guid);

// `name` in the folder of `reference` (up to its last '/' or '\'), or `name`
// alone when `reference` is null or has neither; cut to `size` - 1.
void lyx_pad_binds_sibling_path(const char* reference, const char* name, char* out, i32 size);

}  // extern "C"
