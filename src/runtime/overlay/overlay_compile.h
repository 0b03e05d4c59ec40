// One overlay compile: from a missed guest entry to a loaded native function,
// through the overlay cache.
//
// Files of one function in the cache folder share the stem
// "%08X_%08X_%c" (entry address, checksum of the guest bytes the body is
// written from, "t" for Thumb or "a" for ARM): stem + ".so" the library,
// ".c" its unit, ".log" the compiler's output, ".so.bad" a library that
// could not be loaded, moved aside, ".ranges" the function's end and the
// guest ranges the body was written from (first line "end %08X", then one
// "%08X %08X" line per range, start and end), which let a request that
// names the checksum bind the library without finding the function again.
// A compile writes the unit and the library
// under private names first (".c.<pid>-<n>.tmp", ".so.<pid>-<n>.tmp") and
// renames them into place, so compiles of one function in two threads or
// processes meet only there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/core/runtime_arm_vocab.h"
#include "src/runtime/overlay/overlay_backend.h"
#include "src/runtime/overlay/overlay_callbacks.h"
#include "src/runtime/overlay/overlay_source_unit.h"

namespace korvane {

// One compile request.
struct OverlayWorkItem {
    u32 pc = 0;                   // guest entry address
    bool thumb = false;           // Thumb entry (else ARM)
    const u8* image = nullptr;    // the code image the entry lies in; not owned
    u64 image_size = 0;
    u32 image_base = 0;           // guest address of the first byte
    std::vector<u8> ram_snapshot; // when not empty: the code bytes, in place of
                                  // `image`, at the same base
    // The checksum of a cached library to try first (the warm load reads it
    // from the library's name): bound through its ".ranges" when the bytes
    // there still give this checksum.
    std::optional<u32> cached_checksum;
    // A folder of another compiler's libraries (`preferred_backend`'s) whose
    // library of the same unit binds before the cache folder's is looked at
    // or compiled; empty: none.
    std::string preferred_dir{};
    HealBackend preferred_backend = HealBackend::gcc;
    // Work-RAM code only: the ARM instructions whose immediate field the
    // overlay reads when they run, ascending; the snapshot holds them with
    // that field zero, so that one library serves every value of it.
    std::vector<u32> work_ram_immediates{};
};

// A loaded overlay; written only when the compile succeeds.
struct OverlayCompiled {
    u32 pc = 0;
    bool thumb = false;
    u32 crc = 0;   // checksum of the guest bytes the body is written from
    u32 end = 0;   // one past the function's main range
    void* module = nullptr;        // stays loaded until the process ends
    RuntimeGuestFn fn = nullptr;   // the library's entry for the function
    std::vector<GuestRange> depends_on;  // the guest bytes `crc` covers
    // The unit's found_from_here (empty when a cached library was bound
    // through its ranges, without a search).
    std::vector<u64> found_from_here;
    HealBackend backend = HealBackend::tcc;  // the compiler its library came from
    std::vector<u32> work_ram_immediates;    // those of the request inside depends_on
};

// What a compile takes from its surroundings: the program's folder (for the
// shipped compiler and header), the writer of units, and (when set) what
// lets a compile go on without us: a compiler still running when it answers
// true is left to finish by itself, and its library is renamed into place
// when it succeeds, for a later start to find.
struct OverlayToolchain {
    std::string exe_dir;
    OverlayUnitWriter unit;
    std::function<bool()> let_go;
};

// The program's own folder and the code generator.
OverlayToolchain default_overlay_toolchain();

// "%08X_%08X_%c": 19 characters.
std::string overlay_cache_stem(u32 pc, u32 crc, bool thumb);

// CRC-32 of the bytes of `ranges` one after another (ranges inside the
// `size` bytes at `image`, guest address `base`), followed by the addresses
// of `work_ram_immediates` (4 bytes each, little-endian), when there are any.
u32 overlay_checksum(const std::vector<GuestRange>& ranges, const u8* image, u64 size, u32 base,
                     const std::vector<u32>& work_ram_immediates = {});

// Loads the function's library from `cache_dir`, or with `allow_compile`
// builds it there first with `backend`. True with `*out` filled; false with
// the reason in `*error` (when given) and `*out` untouched. A library that
// cannot be loaded at all is moved aside (".bad") and, when compiling is
// allowed, built again in the same call. An exception of the unit writer
// ends as a failed compile with its text.
bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir, const GbaOverlayRuntime* table,
                         bool allow_compile, HealBackend backend, OverlayCompiled* out, std::string* error);
bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir, const GbaOverlayRuntime* table,
                         bool allow_compile, HealBackend backend, OverlayCompiled* out, std::string* error,
                         const OverlayToolchain& toolchain);

}  // namespace korvane
