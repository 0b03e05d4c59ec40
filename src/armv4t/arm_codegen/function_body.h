// The function body emitter: one discovered guest function, and the image it
// was found in, become the text between the braces of one translated
// function that takes no arguments and returns nothing.
//
// The emitter chooses the code ranges and their order, writes the entry
// prologue (resume switch, mod function-entry check, entry hook), the
// labels, one comment per instruction, the native-region blocks, the RAM
// template guards and the tail dispatch that closes each range; the
// statements of each instruction come from ArmCodegen::emit_instr under a
// context filled from the emitter's own analyses (loops that may spin idle,
// BX returns, calls whose callee never reads the link register, labels).
//
// Pure text generation: no state is kept between calls and no global is
// touched, so calls may run on any thread at once.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "src/armv4t/finder/function_finder.h"
#include "src/platform/types.h"

namespace korvane {

// The body text of `fn`, whose code lies in `image` (`size` bytes, byte 0 at
// guest address `base`). `names` maps seed keys to names of translated
// functions that may be called directly; `patched` holds the addresses of
// instructions whose immediates are read at run time; `mod_entry_keys` the
// seed keys at which mod function hooks may sit (null: empty). With
// `ram_template` every address is relative to the live RAM copy's base and
// each instruction is guarded by a comparison with the live code; with
// `native_regions` straight-line cartridge code gets native region blocks.
// Every entry of `fn` must be an instruction inside one of its ranges and
// inside the image. `calls_through_dispatch` is the code generator's call
// switch: the offline translator sets it, so that every BL reaches its callee
// through dispatch; overlays leave it off. `straight_runs` (the offline
// translator's too) adds the quick copy of every straight run of
// register-only instructions (ArmCodegen::emit_straight_run) outside native
// regions; in a RAM template the run checks the live bytes of all its
// instructions where it is entered and after a settle, and its exits land on
// guards. `work_ram_immediates` (overlays of work-RAM code; null: none) holds
// the ARM instructions whose immediate field is read from work RAM when they
// run (ArmCodegen's CodegenCtx::work_ram_immediate_pcs); they stay out of
// straight runs. An std::invalid_argument from the code generator passes
// through.
std::string emit_function_body_str(const Function& fn, const u8* image, u64 size, u32 base,
                                   const std::unordered_map<u64, std::string>& names,
                                   const std::unordered_set<u32>* patched,
                                   const std::unordered_set<u64>* mod_entry_keys, bool ram_template,
                                   bool native_regions, bool calls_through_dispatch = false,
                                   bool straight_runs = false,
                                   const std::unordered_set<u32>* work_ram_immediates = nullptr);

// Writes the body (RAM-template mode off) to `out` with one fwrite; false
// when the write fails or comes up short.
bool emit_function_body(FILE* out, const Function& fn, const u8* image, u64 size, u32 base,
                        const std::unordered_map<u64, std::string>& names, const std::unordered_set<u32>* patched,
                        const std::unordered_set<u64>* mod_entry_keys, bool native_regions,
                        bool calls_through_dispatch = false, bool straight_runs = false);

}  // namespace korvane
