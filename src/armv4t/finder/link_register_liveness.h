// Whether guest code certainly overwrites the link register before reading
// it. The translator asks this about the target of a call in code that runs
// where it lies: when r14 is dead there, the callee never returns through the
// address the call leaves in it, and the call can become a plain jump.
#pragma once

namespace korvane {

// Scans the code at `pc` (bit 0 ignored) in the image of `size` bytes whose
// first byte is at guest address `base`, following both ways of every
// conditional branch. True only when every path writes r14 unconditionally
// (a BL, a load or data operation into it under AL) before anything reads it,
// or loops back onto code already scanned. Every doubt answers false: code
// outside the BIOS and the cartridge ROM or outside the image, undefined
// instructions, indirect or exception-raising control flow, instructions
// that may change the processor mode (and with it the bank r14 belongs to),
// user-bank block transfers, and more than 256 decoded instructions.
bool link_register_dead_at(const unsigned char* image, unsigned long long size, unsigned base, unsigned pc,
                           bool thumb);

}  // namespace korvane
