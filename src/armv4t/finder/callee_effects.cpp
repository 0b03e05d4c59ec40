// Callee register effects: what a call leaves of its caller's registers and
// stack, memoised per callee.
//
// Not analysed yet: every callee answers with a summary that is not valid,
// as a callee the analysis cannot follow does.
#include "src/armv4t/finder/function_finder.h"

namespace korvane {

FunctionFinder::ThumbCallEffects FunctionFinder::thumb_call_effects(u32 /*callee*/, CpuMode /*mode*/,
                                                                     u32 /*depth*/) {
    return {};
}

}  // namespace korvane
