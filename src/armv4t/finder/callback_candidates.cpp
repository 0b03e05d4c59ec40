// Callback candidates: stored words offered as Thumb code pointers, tiny
// callback leaves, and the work-RAM bases a routine stores through.
//
// Not analysed yet: each routine answers as it does with the callback window
// empty, so discovery finds what it finds without callbacks.
#include "src/armv4t/finder/function_finder.h"

namespace korvane {

void FunctionFinder::harvest_stored_callback(u32 /*word*/) {}

bool FunctionFinder::is_thumb_callback_leaf(u32 /*address*/) const { return false; }

std::vector<u32> FunctionFinder::thumb_ram_store_roots(u32 /*start*/) const { return {}; }

}  // namespace korvane
