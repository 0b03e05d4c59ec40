// The address and offset variables of the wide-view probes: numbers in
// decimal, "0x" hex or leading-0 octal, an unset or empty variable 0.
#pragma once

#include "src/platform/types.h"

namespace korvane {

// An address variable. False, with one "<tag>ignoring NAME='text' (expected a
// number)" line on stderr, for a text that is not a whole number of 32 bits.
bool read_probe_address(const char* tag, const char* name, u32* out);

// A tile offset variable, which may carry a sign; the same refusal for a text
// that is no whole number in the range of int.
bool read_probe_offset(const char* tag, const char* name, int* out);

}  // namespace korvane
