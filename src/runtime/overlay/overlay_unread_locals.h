// Unread locals taken out of an overlay body.
//
// The code generator writes every instruction with the same locals (the
// cycle accumulator, the shifter's carry out, ...) whether or not anything
// reads them, and leaves them for the compiler to drop. tcc, the overlays'
// default compiler, keeps every local in memory and drops nothing, so an
// overlay body loses them before it is compiled: an assignment or
// declaration of a generated local (a name ending in the instruction's eight
// hex digits) that nothing else in the body names, whose value has no effect
// (no call other than the flag readers cpsr_n/z/c/v, no assignment inside).
// Whatever else the body holds stays as it was, byte for byte.
#pragma once

#include <string>

namespace korvane {

std::string drop_unread_locals(const std::string& body);

}  // namespace korvane
