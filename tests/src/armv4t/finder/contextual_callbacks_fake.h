// A recording stand-in for the contextual callback analysis: the walk's
// call-site pass is checked by what it asks, not by what the analysis does.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "src/armv4t/finder/function_finder.h"

namespace contextual_callbacks_fake {

struct Call {
    u32 target = 0;
    u8 known_mask = 0;
    std::array<u32, 4> regs{};
    u32 depth = 0;
    bool branch_mode = false;
    korvane::FunctionFinder::CallbackFlow flow = korvane::FunctionFinder::CallbackFlow::CallSite;
};

// Every call since the last `clear`, in order.
std::vector<Call>& calls();

// What the stand-in analysis does for a call after recording it (nothing
// while empty): a test lets it queue seeds as the real analysis would.
std::function<void(korvane::FunctionFinder&, const Call&)>& reply();

}  // namespace contextual_callbacks_fake
