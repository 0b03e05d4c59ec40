// One entry of a game's table of compiled native programs: the prepared ROM
// image it serves, the program to make active for it, the battery-save
// namespace that keeps its saves apart from the plain game's, and the mod
// feature whose enabled state selects it.
#pragma once

#include "src/runtime/core/runtime_arm_vocab.h"

namespace korvane {

struct ModNativeProgramProfile {
    // 40 lower-case hexadecimal digits of the prepared image; null: entry unused.
    const char* sha1 = nullptr;
    const NativeProgram* program = nullptr;
    // Lower-case letters, digits and "-", not empty: "game.<namespace>.sav".
    const char* save_namespace = nullptr;
    // The mod feature that selects this program (both null: none).
    const char* package_id = nullptr;
    const char* feature_id = nullptr;
};

}  // namespace korvane
