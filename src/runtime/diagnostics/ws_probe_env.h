// What the wide-view probes share: their address and offset variables
// (numbers in decimal, "0x" hex or leading-0 octal, an unset or empty
// variable 0) and the line formatter of their reports.
#pragma once

#include <string>

#include "src/platform/types.h"

namespace korvane {

// An address variable. False, with one "<tag>ignoring NAME='text' (expected a
// number)" line on stderr, for a text that is not a whole number of 32 bits.
bool read_probe_address(const char* tag, const char* name, u32* out);

// A tile offset variable, which may carry a sign; the same refusal for a text
// that is no whole number in the range of int.
bool read_probe_offset(const char* tag, const char* name, int* out);

// Appends the printf-formatted text to `out` (at most 511 bytes of it).
void probe_appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace korvane
