// An overlay body made lean for a compiler that optimises nothing.
//
// The code generator writes every instruction with the same locals (the
// operand, the shifter's result and carry out, the cycle accumulator, ...)
// whether or not anything reads them, and copies values from one to the
// next, leaving the rest to the compiler. tcc, the overlays' default
// compiler, keeps every local in memory and drops and merges nothing, so an
// overlay body is made lean before it is compiled. The passes touch only
// the generated locals of an instruction (a name ending in its eight hex
// digits) and only whole-line statements whose values have no effect (no
// call other than the flag readers cpsr_n/z/c/v, no assignment inside), the
// one flag call that writes the carry back as it found it, and flag calls
// whose flags the next one writes again; whatever else
// the body holds stays as it was, byte for byte.
#pragma once

#include <string>

namespace korvane {

// Takes out each assignment and declaration of a local that nothing in its
// block reads.
std::string drop_unread_locals(const std::string& body);

// Writes the value of a local that is set once and read once, later in the
// same straight-line stretch of its block by a plain assignment, into that
// read, when the value names only locals that nothing assigns in between;
// the local's own lines go.
std::string forward_single_use_locals(const std::string& body);

// Writes what a local is set to, a number or another local, into its later
// mentions in its block when nothing else sets it (nor, for a copy, the local
// it copies) and no label lies between; the local's own lines go.
std::string forward_plain_locals(const std::string& body);

// Makes "cpsr_set_nzc_logic(R, C)" "cpsr_set_nz(R)" where C is the carry
// as it stands: cpsr_c(), or a local set to it with nothing between that may
// change the flags.
std::string keep_carry_flags(const std::string& body);

// Writes the straight runs' context in place, field by field
// ("RuntimeRunContext _sr; runtime_run_context_set(_sr);" and
// "runtime_run_context_set(_sr);"), where the body sets it from
// runtime_run_context() as a whole: tcc copies a struct through memmove.
// A store's "runtime_run_in_ram(ADDR, _sr.store_regions)" becomes
// "runtime_run_in_ram_of(ADDR, _sr)", which reads the running code's span
// from the context.
std::string set_run_context_in_place(const std::string& body);

// All: drop_unread_locals, forward_plain_locals, keep_carry_flags,
// forward_single_use_locals, then a local only ever set loses its settings
// inside lines of several statements too, drop_unread_locals again, and
// set_run_context_in_place.
std::string lean_overlay_body(const std::string& body);

}  // namespace korvane
