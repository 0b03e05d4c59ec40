// Dispatch tables and native RAM templates of the translated game and BIOS.
//
// This build carries no translation: both tables are empty and no template is
// registered, so every guest address goes to the miss path. The translator
// replaces this unit with the generated tables.
#include "src/runtime/core/runtime_arm.h"

extern "C" {

// One zero row keeps the arrays well-formed; the lengths say they are empty.
const DispatchEntry kDispatchTable[1] = {};
const u32 kDispatchTableLen = 0;
const DispatchEntry kBiosDispatchTable[1] = {};
const u32 kBiosDispatchTableLen = 0;
// No translated BIOS: no BIOS digest, and no table to switch off.
const char kBiosDispatchTableSha1[1] = "";
// No translated game: no cartridge digest, nothing for the session runner to check.
const char kTranslatedRomSha1[1] = "";

}  // extern "C"

namespace {

const bool kTemplatesRegistered = [] {
    runtime_register_native_ram_templates(nullptr, 0, nullptr, 0);
    return true;
}();

}  // namespace
