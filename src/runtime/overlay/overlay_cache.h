// The overlay cache: compiled overlay libraries kept on disk, one folder per
// ROM, compiler, platform and contract version:
//   <root>/<ROM SHA-1>/<"gcc" or "tcc">/linux-x64/abi7-ram3
// The root is KORVANE_HEAL_CACHE when set and not empty, else the user's
// cache folder ($XDG_CACHE_HOME, else ~/.cache) joined with
// "sunvault/recomp_cache". The cache holds native code that the program runs,
// so folders it makes are owner-only, and a folder from the root down that
// group or others may write is refused.
//
// At start the service loads every library of both compilers' folders that
// still matches the current guest code (the warm load).
#pragma once

#include <string>
#include <unordered_set>

#include "src/platform/types.h"
#include "src/runtime/overlay/overlay_backend.h"
#include "src/runtime/overlay/overlay_service.h"

namespace korvane {

// $XDG_CACHE_HOME (when absolute) or $HOME/.cache, joined with
// "sunvault/recomp_cache"; empty when neither is known.
std::string default_overlay_cache_root();

// KORVANE_HEAL_CACHE when set and not empty, else `default_root`.
std::string overlay_cache_root(const std::string& default_root);

// <base>/<compiler>/linux-x64/abi7-ram3, `base` being root/digest.
std::string overlay_cache_dir(const std::string& base, HealBackend backend);

// The folder of `backend` below the service's current root and ROM.
std::string cache_dir_for(HealBackend backend);

// Creates `folder` (below `root`, or `root` itself) with every missing
// folder from the root down owner-only. Returns "" when the root and every
// folder below it down to `folder` are writable only by their owner, else
// the first one group or others may write (or that cannot be had).
std::string prepare_overlay_cache_dir(const std::string& root, const std::string& folder);

// A library's file name: exactly "%08X_%08X_%c.so" with "a" or "t" (22
// characters; the hex digits are not checked). The entry address and Thumb
// flag go to `*pc` and `*thumb`, the checksum to `*checksum` when given.
bool overlay_library_name(const std::string& name, u32* pc, bool* thumb, u32* checksum = nullptr);

// Loads every library in `dir` (the folder of `backend`) that matches the
// current code of its ROM or BIOS function, and makes it active; keys are
// added to `seen` whether or not they load, and keys already seen are
// skipped. Returns how many became active.
int warm_load_cache_dir(const std::string& dir, HealBackend backend, std::unordered_set<OverlayKey>& seen);

}  // namespace korvane
