// Contextual callback propagation: Thumb code followed with some argument
// registers known, queueing the code pointers it stores or calls through.
//
// Not analysed yet: it does nothing, as with the callback window empty.
#include "src/armv4t/finder/function_finder.h"

namespace korvane {

void FunctionFinder::harvest_contextual_callbacks(u32 /*address*/, u8 /*known_mask*/,
                                                  const std::array<u32, 4>& /*regs*/, u32 /*depth*/,
                                                  bool /*branch_mode*/, CallbackFlow /*flow*/) {}

}  // namespace korvane
