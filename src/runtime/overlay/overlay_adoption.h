// When finished overlays become active: at once, when a replay recording
// adopts them, or as a replay playback decides. Every call runs on the game
// thread and takes no lock.
//
// Overlays live in one of three places: parked (finished, not yet active),
// active (run by dispatch), or pooled (taken out by replay control, still
// loaded, call count kept). Nothing here unloads a library.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace korvane {

enum class OverlayAdoptionMode : int {
    immediate = 0,          // a drained result becomes active at once
    parked = 1,             // a drained result, and hot RAM code, waits until adopted
    replay_controlled = 2,  // no background compiles; the active set is given
};

// Sets the mode; leaving `parked` adopts everything parked first.
void overlay_set_adoption_mode(OverlayAdoptionMode mode);

// Makes every parked result active (call count 0, replacing an active entry
// of its key), and the RAM code that became hot while parked (compiled from
// the RAM there is now), and answers their keys, sorted ascending. The mode
// stays.
std::vector<u64> overlay_adopt_parked();

// The keys of the active overlays, sorted ascending.
std::vector<u64> overlay_active_keys();

// Makes exactly `wanted` active: other active overlays go to the pool, pooled
// ones come back with their call counts, and the rest are compiled here, now,
// from the ROM, the BIOS copy or a snapshot of RAM. False when some key could
// not be made active, with "cannot make native here: " and the list of them
// ("0x%08X(arm)" or "(thumb)", one space apart) in *error; the others are
// active all the same. A key that fails here is not marked failed.
bool overlay_replay_set_active(const std::vector<u64>& wanted, std::string* error);

}  // namespace korvane
