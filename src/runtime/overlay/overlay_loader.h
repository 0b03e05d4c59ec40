// The run-time translation overlay service: its start and stop, and the
// answers to what dispatch and the miss path ask of it (overlay_requests.h).
#pragma once

#include "src/platform/types.h"
#include "src/runtime/core/overlay_requests.h"

namespace gba {
struct GbaBios;
}  // namespace gba

namespace korvane {

// Starts the overlay service for the ROM of this digest, its cache below
// KORVANE_HEAL_CACHE or else `cache_folder` (see overlay_cache.h), and loads
// the cached overlays that match; stops it: the worker finishes its current
// compile, whose result is adopted, and the service answers no dispatch from
// then on. Stop is safe to call on every exit path.
void overlay_loader_init(const char* cache_folder, const char* rom_sha1, const gba::GbaBios* bios);
void overlay_loader_shutdown();

}  // namespace korvane
