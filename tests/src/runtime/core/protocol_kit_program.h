// The protocol kit image (tests/roms/protocol_kit.s) translated by hand into
// native functions, the way generated code is written: the native program
// that runs it, and the entries the tests name.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "src/runtime/core/runtime_arm.h"

namespace kvtest {

// One translation of the kit the protocol tests run: the hand translation,
// and wherever it is linked in, the translator's.
struct KitTranslation {
    std::string name;
    const NativeProgram* program = nullptr;
    RuntimeGuestFn park = nullptr;      // the function at kKitPark
    RuntimeGuestFn arm_work = nullptr;  // the function at kKitArmWork
    bool case2_translated = false;      // the switch case that no branch names has a function
};

inline void PrintTo(const KitTranslation& t, std::ostream* os) { *os << t.name; }

// The translations linked into this executable; each registers itself
// during static construction.
std::vector<KitTranslation>& kit_translations();

// Every instruction of the kit's functions has its dispatch row; crt0 and
// the switch case at 0x08001198 have none, so they go through the miss path.
const NativeProgram& protocol_kit_program();

// Guest addresses of the kit.
inline constexpr u32 kKitMain = 0x08001000;
inline constexpr u32 kKitFrame = 0x08001050;      // one instruction: BL arm_work
inline constexpr u32 kKitAfterSwi = 0x0800107C;
inline constexpr u32 kKitPark = 0x0800108C;       // B .
inline constexpr u32 kKitArmWork = 0x08001090;
inline constexpr u32 kKitDelay = 0x080010F0;      // counting loop back to its own entry
inline constexpr u32 kKitThumbWork = 0x08001154;
inline constexpr u32 kKitSwitch = 0x0800116C;     // the Thumb switch idiom
inline constexpr u32 kKitTable = 0x08001180;      // four table words
inline constexpr u32 kKitCase0 = 0x08001190;
inline constexpr u32 kKitCase1 = 0x08001194;
inline constexpr u32 kKitCase2 = 0x08001198;      // no translated entry
inline constexpr u32 kKitJoin = 0x0800119A;
inline constexpr u32 kKitThumbLeaf = 0x080011B4;
inline constexpr u32 kKitPrivCompare = 0x080011C0;  // CMP with Rd = 15

}  // namespace kvtest
