// IPS, IPS32 and BPS ROM patches applied to an image held in memory.
//
// Each apply function takes the source image, the patch and two out
// pointers. On success *out is a new buffer from calloc holding *out_size
// bytes; the caller releases it with free. On failure they return false,
// set *out to null and *out_size to 0 (when the pointers are given) and
// leave nothing allocated. No state: safe on any thread.
#pragma once

#include <cstddef>

#include "src/platform/types.h"

// The largest image a patch may produce: the session's ROM limit. A record or
// a target size beyond it fails before anything is allocated.
inline constexpr u64 kRomPatchMaxImageSize = u64{64} << 20;

extern "C" {

// The format named by the patch's first bytes: 1 IPS ("PATCH"), 2 IPS32
// ("IPS32"), 3 BPS ("BPS1"), 0 anything else, a null patch or fewer than 4
// bytes.
int ips_detect_format(const u8* patch, size_t patch_size);

// Applies a patch of any of the three formats, chosen by its signature; an
// unknown one fails.
bool rom_patch_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
                     size_t* out_size);

// IPS and IPS32: records of (offset, size, data) or (offset, 0, run, byte)
// written over a copy of the source, which grows (zero-filled) to take writes
// past its end. The end marker is optional: a patch cut exactly after a
// record applies as far as it goes.
bool ips_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
               size_t* out_size);

// BPS: the patch, source and target CRC-32s must all match.
bool bps_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
               size_t* out_size);

// Whether an IPS or IPS32 patch's records run whole up to its end marker
// ("EOF", "EEOF"). False for a patch that stops without one (which
// ips_apply still accepts), a cut record, or another format.
bool ips_has_end_marker(const u8* patch, size_t patch_size);

}  // extern "C"
