// Jump-table recognition of a function walk: Thumb tables of offsets added
// to pc, walked as blocks of the function, and word tables of code
// addresses, whose entries become functions of their own.
//
// Not recognised yet: no pattern is armed and every dispatch test declines.
#include "src/armv4t/finder/function_walk.h"

namespace korvane {

void FunctionWalk::reset_table_patterns() { tables = {}; }

void FunctionWalk::observe_tables(const armv4t::Instr& /*in*/) {}

void FunctionWalk::drop_relative_pattern() {}

bool FunctionWalk::relative_table_dispatch(const armv4t::Instr& /*in*/) { return false; }

bool FunctionWalk::pointer_table_dispatch(const armv4t::Instr& /*in*/) { return false; }

}  // namespace korvane
