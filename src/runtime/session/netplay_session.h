// The netplay host's session as the launch record carries it. A netplay host
// outside this program fills it; the program reads only what is declared
// here.
#pragma once

#include "src/platform/types.h"

namespace korvane {

struct NetplaySession {
    // Non-zero: the host starts the game itself, so the launcher is skipped.
    u8 direct_start = 0;
};

}  // namespace korvane
