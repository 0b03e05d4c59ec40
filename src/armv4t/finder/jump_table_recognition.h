// The pending patterns of a function walk's jump-table recognition: a Thumb
// load of a byte or halfword offset about to be added to pc, and a load of a
// code address from a word table about to be branched to.
//
// Not recognised yet: no pattern is ever armed and every dispatch test
// declines, so a computed branch simply ends its block.
#pragma once

namespace korvane {

struct TablePatterns {};

}  // namespace korvane
