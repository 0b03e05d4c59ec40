// Asset resolution: finding a user-supplied file (the game ROM, the BIOS, a
// file a mod needs), reading it whole, checking its size and digests against
// what the caller expects, and remembering the accepted path for the next run.
// Its records and calls are declared where the mods and the session reach
// them: src/runtime/mods/asset_spec.h.
#pragma once

#include "src/runtime/mods/asset_spec.h"
