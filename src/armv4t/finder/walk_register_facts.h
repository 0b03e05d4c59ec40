// What a function walk knows about register values while it follows the
// code: constants, aliases, bounds, table bases and remembered stack slots,
// each dated by the walk's generation counter.
//
// Not tracked yet: the state is empty and every question about a register
// answers "unknown", so the walk resolves no computed target and harvests
// no code pointer from register values.
#pragma once

namespace korvane {

struct RegisterFacts {};

}  // namespace korvane
