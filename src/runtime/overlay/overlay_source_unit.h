// The source text of one overlay unit: the frame that exports a library's
// contract functions around the body of one guest function.
//
// The unit is found and written from a code image: a function finder seeded
// with the one entry finds the function, the code generator writes its body.
// Besides the text, a unit build reports the function's end and the guest
// byte ranges the body depends on, which name the library in the cache.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "src/armv4t/finder/function_finder.h"
#include "src/platform/types.h"

namespace korvane {

// Guest addresses [start, end).
struct GuestRange {
    u32 start = 0;
    u32 end = 0;

    bool operator==(const GuestRange&) const = default;
};

// Writes the body of a found function from the image it was found in. May
// throw for code it cannot lower.
using OverlayBodyWriter = std::function<std::string(const Function& fn, const u8* image, u64 size, u32 base)>;

// The code generator's body for an overlay: no function names, no patched
// immediates, the mod function-entry check for this function's own entry
// only, no RAM template, no native regions; straight runs as translated code
// has them, made lean for tcc (lean_overlay_body).
std::string overlay_function_body(const Function& fn, const u8* image, u64 size, u32 base,
                                  const std::vector<u32>& work_ram_immediates = {});

struct OverlayUnit {
    std::string text;  // empty when no function of the requested set starts at the
                       // entry (a walk that met no instruction counts as none)
    u32 end = 0;       // one past the function's main range (0 when none was found)
    // Everything the body was written from, ascending, merged and clipped to
    // the image: the main range, the extra blocks, the jump tables dispatched
    // from them and the literals they load pc-relative.
    std::vector<GuestRange> depends_on;
    // The entries (seed keys, as the overlay service numbers them) of the
    // other functions the finder found from this one: where its code may
    // hand control on, directly or further down.
    std::vector<u64> found_from_here;
    // Set in place of `text` by a writer that leaves the text for later: a
    // compile that finds its library cached needs only the range and the
    // sources, and writing a body costs more than finding its function.
    std::function<std::string()> write_text;

    bool found() const { return !text.empty() || write_text != nullptr; }
};

// The unit's text: `text`, or what `write_text` writes (an exception of the
// code generator passes out). The image the unit was found in must still be
// there.
std::string overlay_unit_source(const OverlayUnit& unit);

// The unit's text: the frame of the function at `pc` (Thumb when `thumb`,
// its main range ending at `end`) around `body`.
std::string overlay_unit_text(u32 pc, bool thumb, u32 end, const std::string& body);

// What every function of a unit reads at its entry before its body: the
// callback table and the members each instruction uses, as locals the
// runtime's names stand for from there on.
const char* overlay_function_locals();

// Finds the function starting at `pc` (Thumb when `thumb`) in the `size`
// bytes at `image`, guest address `base`, and writes its unit with `body`.
// An exception of `body` passes out; the finder is released on every path.
OverlayUnit build_overlay_unit(u32 pc, bool thumb, const u8* image, u64 size, u32 base,
                               const OverlayBodyWriter& body);

// Writes the unit of the function at `pc` from a code image, as
// build_overlay_unit does; `work_ram_immediates` are the ARM instructions of
// work-RAM code whose immediate field the body reads when they run.
using OverlayUnitWriter = std::function<OverlayUnit(u32 pc, bool thumb, const u8* image, u64 size, u32 base,
                                                    const std::vector<u32>& work_ram_immediates)>;

// build_overlay_unit with the code generator's body, written only when
// overlay_unit_source asks for it (the unit keeps `image`, not a copy).
OverlayUnit overlay_unit(u32 pc, bool thumb, const u8* image, u64 size, u32 base,
                         const std::vector<u32>& work_ram_immediates = {});

// The unit's text with the code generator's body, or "" when no function of
// the requested set starts at `pc`. The function's end goes to `*end` (when
// given) only when one was found.
std::string emit_overlay_c(u32 pc, bool thumb, const u8* image, u64 size, u32 base, u32* end);

}  // namespace korvane
